// Time stamps: day numbers, calendar fields, the ISO 8601 texts, file times
// and the shift to local time across daylight-saving changes.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/tests/ZoneForTest.h"
#include "common/time/TimeStampC.h"

namespace {

constexpr int64_t kSecond = TimeStampC::kUnitsPerSecond;
constexpr int64_t kDay = TimeStampC::kUnitsPerDay;

int64_t Units(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
              int64_t fraction = 0) {
  return TimeStampC::DaysFromCivil(year, month, day) * kDay +
         (hour * 3600 + minute * 60 + second) * kSecond + fraction;
}

// The expected text with the calling thread's decimal separator in place
// of ".", since the fraction follows the thread's locale.
std::string WithSeparator(std::string text) {
  const std::string separator = TimeStampDecimalSeparator().ToStdString();
  size_t dot = text.find('.');
  if (dot != std::string::npos) text.replace(dot, 1, separator);
  return text;
}

int64_t FileTimeOf(int64_t unixSeconds) { return (unixSeconds + 11644473600LL) * 10000000LL; }

TEST(TimeStampDays, KnownDayNumbersAndWeekdays) {
  struct CaseT {
    int year, month, day;
    int64_t number;
    int weekday;
  } const kCases[] = {
      {1, 1, 1, 1, 1},           // Monday
      {0, 12, 31, 0, 0},         // the day before: value 0
      {1601, 1, 1, 584389, 1},   // file-time epoch, a Monday
      {1970, 1, 1, 719163, 4},   // Thursday
      {2000, 2, 29, 730179, 2},  // Tuesday
      {2024, 1, 31, 738916, 3},  // Wednesday
      {1900, 3, 1, 693655, 4},   // 1900 is not a leap year
      {-1, 12, 31, -366, 5},     // before year 1 (year 0 is a leap year)
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(TimeStampC::DaysFromCivil(c.year, c.month, c.day), c.number);
    int64_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    EXPECT_EQ(TimeStampC::CivilFromDays(c.number, &year, &month, &day), c.weekday);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
}

TEST(TimeStampDays, CivilFromDaysInvertsDaysFromCivilEverywhere) {
  const int64_t last = INT64_MAX / kDay;
  for (int64_t n = -last; n <= last; n += 997) {
    int64_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t weekday = TimeStampC::CivilFromDays(n, &year, &month, &day);
    ASSERT_EQ(TimeStampC::DaysFromCivil(year, month, day), n);
    ASSERT_GE(weekday, 0);
    ASSERT_LE(weekday, 6);
    ASSERT_GE(day, 1);
    ASSERT_LE(month, 12);
  }
}

TEST(TimeStampFormat, FlagTable) {
  const int64_t sample = Units(2024, 1, 31, 12, 34, 56, 12345000);
  struct CaseT {
    int64_t value;
    bool local;
    unsigned flags;
    const char* text;
  } const kCases[] = {
      {sample, false, 4, "20240131T123456.1235Z"},
      {sample, false, 8 | 3, "2024-01-31T12:34:56.123Z"},
      {sample, false, 0x10 | 8, "2024-01-31"},
      {sample, false, 0x10 | 7, "20240131"},  // no fraction with a date alone
      {sample, false, 8 | 0x20, "2024-01-31 12:34:56Z"},
      {sample, false, 0, "20240131T123456Z"},
      {sample, false, 7, "20240131T123456.1234500Z"},
      {sample, true, 8 | 1, "2024-01-31T12:34:56.1"},  // local: no zone letter
      {90 * kSecond, false, 8, "00:01:30"},            // a duration
      {90 * kSecond + 5000000, false, 2, "000130.05"},
      {kDay - 1, false, 8, "23:59:59"},
      {kDay, false, 8, "0001-01-01T00:00:00Z"},  // one day or more prints a date
      // Rounding reaches the next second: it carries, never a fifth digit.
      {Units(2024, 1, 31, 12, 34, 56, 99996000), false, 4, "20240131T123457.0000Z"},
      {Units(2023, 12, 31, 23, 59, 59, 99999999), false, 8 | 7, "2024-01-01T00:00:00.0000000Z"},
  };
  for (const CaseT& c : kCases) {
    TimeStampC stamp(c.value, c.local);
    EXPECT_EQ(stamp.Format(c.flags).ToStdString(), WithSeparator(c.text)) << "flags " << c.flags;
  }
}

TEST(TimeStampFields, ComputedOnceFromTheCount) {
  TimeStampC stamp(Units(2024, 2, 29, 23, 5, 9, 7), false);
  EXPECT_EQ(stamp.GetYear(), 2024);
  EXPECT_EQ(stamp.GetMonth(), 2);
  EXPECT_EQ(stamp.GetDay(), 29);
  EXPECT_EQ(stamp.GetHour(), 23);
  EXPECT_EQ(stamp.GetMinute(), 5);
  EXPECT_EQ(stamp.GetSecond(), 9);
  EXPECT_EQ(stamp.GetWeekday(), 4);  // Thursday
  TimeStampC copy = stamp;
  EXPECT_EQ(copy.GetTicks(), stamp.GetTicks());
  EXPECT_EQ(copy.Format(8).ToStdString(), "2024-02-29T23:05:09Z");
}

TEST(TimeStampFileTime, EpochRoundTripAndLimits) {
  TimeStampC epoch = TimeStampC::FromFileTime(0);
  EXPECT_EQ(epoch.GetTicks(), 5049120960000000000LL);
  EXPECT_EQ(epoch.Format(0x10 | 8).ToStdString(), "1601-01-01");
  EXPECT_EQ(epoch.GetWeekday(), 1);
  EXPECT_EQ(epoch.ToFileTime(), 0u);
  EXPECT_FALSE(epoch.IsLocal());

  const uint64_t fileTime = static_cast<uint64_t>(FileTimeOf(UtcSeconds(2024, 1, 31, 12, 34, 56)));
  TimeStampC stamp = TimeStampC::FromFileTime(fileTime + 1234567);
  EXPECT_EQ(stamp.Format(8 | 7).ToStdString(), WithSeparator("2024-01-31T12:34:56.1234567Z"));
  EXPECT_EQ(stamp.ToFileTime(), fileTime + 1234567);

  // Beyond the last count: held there, not wrapped into the past.
  TimeStampC far = TimeStampC::FromFileTime(UINT64_MAX);
  EXPECT_GT(far.GetTicks(), stamp.GetTicks());
  EXPECT_EQ(TimeStampC::FromFileTime(far.ToFileTime()).GetTicks(), far.GetTicks());
  EXPECT_GT(far.GetYear(), 2900);
  // Before the file-time epoch there is no file time.
  TimeStampC early(Units(1600, 12, 31), false);
  EXPECT_EQ(early.ToFileTime(), 0u);
}

TEST(TimeStampDifference, SignedAndHeldAtTheLimits) {
  TimeStampC a(Units(2024, 1, 1), false);
  TimeStampC b(Units(2024, 1, 2, 0, 0, 1), false);
  EXPECT_EQ(b.Difference(a), kDay + kSecond);
  EXPECT_EQ(a.Difference(b), -(kDay + kSecond));
  TimeStampC top(INT64_MAX, false);
  TimeStampC bottom(INT64_MIN, false);
  EXPECT_EQ(top.Difference(bottom), INT64_MAX);
  EXPECT_EQ(bottom.Difference(top), INT64_MIN);
}

// The offset comes from the instant itself, so a winter and a summer time
// stamp converted on the same day get their own offsets.
TEST(TimeStampLocal, OffsetOfTheInstantAcrossDaylightSavingChanges) {
  struct CaseT {
    const char* zone;
    int64_t utc;
    const char* local;
  } const kCases[] = {
      {"Europe/Berlin", UtcSeconds(2024, 1, 15, 12), "2024-01-15T13:00:00"},
      {"Europe/Berlin", UtcSeconds(2024, 7, 15, 12), "2024-07-15T14:00:00"},
      {"Europe/Berlin", UtcSeconds(2024, 3, 31, 0, 59, 59), "2024-03-31T01:59:59"},
      {"Europe/Berlin", UtcSeconds(2024, 3, 31, 1), "2024-03-31T03:00:00"},
      {"Europe/Berlin", UtcSeconds(2024, 10, 27, 0, 30), "2024-10-27T02:30:00"},
      {"Europe/Berlin", UtcSeconds(2024, 10, 27, 1, 30), "2024-10-27T02:30:00"},
      {"America/New_York", UtcSeconds(2024, 1, 15, 12), "2024-01-15T07:00:00"},
      {"America/New_York", UtcSeconds(2024, 7, 15, 12), "2024-07-15T08:00:00"},
      {"America/New_York", UtcSeconds(2024, 1, 1, 3), "2023-12-31T22:00:00"},
      {"UTC", UtcSeconds(2024, 7, 15, 12), "2024-07-15T12:00:00"},
  };
  ScopedClockC winter(UtcSeconds(2024, 1, 10, 9));  // "today" is in winter
  for (const CaseT& c : kCases) {
    ScopedZoneC zone(c.zone);
    TimeStampC utc = TimeStampC::FromFileTime(static_cast<uint64_t>(FileTimeOf(c.utc)));
    TimeStampC local = utc.ToLocal();
    EXPECT_TRUE(local.IsLocal());
    EXPECT_EQ(local.Format(8).ToStdString(), c.local) << c.zone;
    // Converting again changes nothing.
    EXPECT_EQ(local.ToLocal().GetTicks(), local.GetTicks());
  }
}

TEST(TimeStampNow, ReadsTheClockSeam) {
  ScopedZoneC zone("America/New_York");
  ScopedClockC clock(UtcSeconds(2024, 7, 4, 16, 0, 0), 250000000);
  EXPECT_EQ(TimeStampC::Now(false).Format(8 | 3).ToStdString(),
            WithSeparator("2024-07-04T16:00:00.250Z"));
  EXPECT_EQ(TimeStampC::Now(true).Format(8 | 3).ToStdString(),
            WithSeparator("2024-07-04T12:00:00.250"));
}

}  // namespace
