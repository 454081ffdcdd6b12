// Dates, times of day and the two together: calendar rules, text reading
// and writing with the statuses they post, day arithmetic and clamping,
// zone conversion across daylight-saving changes, time_t, strftime and the
// CIM date-time texts.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/tests/PostedForTest.h"
#include "common/tests/ZoneForTest.h"
#include "common/time/DateTimeC.h"

namespace {

// Posted codes compare as the unsigned values the buffer keeps.
uint32_t U(int32_t status) { return static_cast<uint32_t>(status); }

std::string DateText(const DateC& date) {
  StringC text;
  if (date.Format(&text) != 0) return "<invalid>";
  return text.ToStdString();
}

std::string TimeText(const TimeC& time, bool withZone = true) {
  StringC text;
  if (time.Format(&text, withZone) != 0) return "<invalid>";
  return text.ToStdString();
}

std::string DateTimeText(const DateTimeC& value, bool withZone = true) {
  StringC text;
  if (value.Format(&text, withZone) != 0) return "<invalid>";
  return text.ToStdString();
}

TEST(CalendarRules, LeapYearsAndMonthLengths) {
  struct CaseT {
    int year;
    bool leap;
  } const kYears[] = {{1900, false}, {2000, true}, {2004, true}, {2100, false}, {2023, false}};
  for (const CaseT& c : kYears) {
    EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(DaysInYear(c.year), c.leap ? 366 : 365) << c.year;
    EXPECT_EQ(DaysInMonth(2, c.year), c.leap ? 29 : 28) << c.year;
  }
  const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month)
    EXPECT_EQ(DaysInMonth(month, 2023), kLengths[month - 1]);
  EXPECT_EQ(DaysInMonth(0, 2023), 0);
  EXPECT_EQ(DaysInMonth(13, 2023), 0);
}

TEST(CalendarRules, ZoneOffsets) {
  struct CaseT {
    int32_t hhmm;
    bool valid;
  } const kCases[] = {{kZoneLocal, true}, {0, true},        {2359, true},    {-2359, true},
                      {130, true},        {-530, true},     {2400, false},   {60, false},
                      {-2360, false},     {INT_MIN, false}, {INT_MAX, false}};
  for (const CaseT& c : kCases) EXPECT_EQ(IsValidZoneOffset(c.hhmm), c.valid) << c.hhmm;
}

TEST(DateText, ParseTable) {
  struct CaseT {
    const char* text;
    bool separated;
    int32_t status;
    int year, month, day;
    const char* message;  // the posted text, when one is expected
  } const kCases[] = {
      {"20040229", false, 0, 2004, 2, 29, nullptr},
      {"2004-02-29", true, 0, 2004, 2, 29, nullptr},
      {"2004/02/29", true, 0, 2004, 2, 29, nullptr},
      {"20040230", false, kStatusDateTextInvalid, 0, 0, 0, "Date '20040230' is not valid."},
      {"2004023", false, kStatusDateTextLength, 0, 0, 0,
       "Date '2004023' is formatted incorrectly, 7 characters but must be 8 characters"},
      {"20a40229", false, kStatusDateTextNotNumeric, 0, 0, 0,
       "Date '20a40229' formatted incorrectly, not numeric at character 3"},
      {"2004-02-29", false, kStatusDateTextLength, 0, 0, 0, nullptr},
      {"", false, kStatusDateTextLength, 0, 0, 0, nullptr},
      {"00000101", false, kStatusDateTextInvalid, 0, 0, 0, nullptr},  // year 0
      {"20041301", false, kStatusDateTextInvalid, 0, 0, 0, nullptr},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.text);
    PostedWatchC posted;
    DateC date;
    EXPECT_EQ(date.Parse(StringC(c.text), c.separated), c.status);
    if (c.status == 0) {
      EXPECT_TRUE(date.IsValid());
      EXPECT_EQ(date.GetYear(), c.year);
      EXPECT_EQ(date.GetMonth(), c.month);
      EXPECT_EQ(date.GetDay(), c.day);
      EXPECT_TRUE(posted.Codes().empty());
    } else {
      EXPECT_FALSE(date.IsValid());
      EXPECT_EQ(posted.Codes(), std::vector<uint32_t>{U(c.status)});
      if (c.message != nullptr) {
        EXPECT_EQ(posted.LastText(), c.message);
      }
    }
  }
}

TEST(DateText, LongTextIsMeasuredNotRead) {
  PostedWatchC posted;
  DateC date;
  std::string huge(100000, '7');
  EXPECT_EQ(date.Parse(StringC(huge.c_str()), true), kStatusDateTextLength);
  EXPECT_EQ(posted.Codes(), std::vector<uint32_t>{U(kStatusDateTextLength)});
}

TEST(DateText, FormatWritesEightDigitsOrPosts) {
  EXPECT_EQ(DateText(DateC(2024, 1, 31)), "20240131");
  PostedWatchC posted;
  StringC text("keep");
  EXPECT_EQ(DateC(2023, 2, 29).Format(&text), kStatusDateInvalidToText);
  EXPECT_EQ(text.ToStdString(), "keep");
  EXPECT_EQ(posted.Codes(), std::vector<uint32_t>{U(kStatusDateInvalidToText)});
  EXPECT_EQ(posted.LastText(), "Cannot convert invalid date 2023/02/29 to string");
}

TEST(TimeText, ParseTable) {
  ScopedZoneC zone("UTC");
  struct CaseT {
    const char* text;
    bool separated;
    int32_t status;
    int hour, minute, second, kind, offset;
  } const kCases[] = {
      {"123456Z", false, 0, 12, 34, 56, kZoneKindUtc, 0},
      {"123456z", false, 0, 12, 34, 56, kZoneKindUtc, 0},
      {"123456+0130", false, 0, 12, 34, 56, kZoneKindLocal, 90},
      {"123456-0530", false, 0, 12, 34, 56, kZoneKindLocal, -330},
      {"123456", false, 0, 12, 34, 56, kZoneKindLocal, 0},  // the local zone (UTC here)
      {"12:34", true, 0, 12, 34, 0, kZoneKindLocal, 0},
      {"12:34:56", true, 0, 12, 34, 56, kZoneKindLocal, 0},
      {"12:34:56+01:30", true, 0, 12, 34, 56, kZoneKindLocal, 90},
      {"12:34:56Z", true, 0, 12, 34, 56, kZoneKindUtc, 0},
      {"123456+2500", false, kStatusTimeTextInvalid, 0, 0, 0, 0, 0},  // offset rejected
      {"246000", false, kStatusTimeTextInvalid, 0, 0, 0, 0, 0},
      {"123456Y", false, kStatusTimeTextZone, 0, 0, 0, 0, 0},
      {"123456+01", false, kStatusTimeTextLength, 0, 0, 0, 0, 0},
      {"1234567", false, kStatusTimeTextZone, 0, 0, 0, 0, 0},
      {"123456Z0000", false, kStatusTimeTextZone, 0, 0, 0, 0, 0},
      {"12345a", false, kStatusTimeTextNotNumeric, 0, 0, 0, 0, 0},
      {"123456+01a0", false, kStatusTimeTextNotNumeric, 0, 0, 0, 0, 0},
      {"", false, kStatusTimeTextLength, 0, 0, 0, 0, 0},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.text);
    PostedWatchC posted;
    TimeC time;
    EXPECT_EQ(time.Parse(StringC(c.text), c.separated), c.status);
    if (c.status == 0) {
      EXPECT_TRUE(time.IsValid());
      EXPECT_EQ(time.GetHour(), c.hour);
      EXPECT_EQ(time.GetMinute(), c.minute);
      EXPECT_EQ(time.GetSecond(), c.second);
      EXPECT_EQ(time.GetZoneKind(), c.kind);
      EXPECT_EQ(time.GetZoneOffset(), c.offset);
      EXPECT_TRUE(posted.Codes().empty());
    } else {
      EXPECT_FALSE(time.IsValid());
      EXPECT_EQ(posted.Codes(), std::vector<uint32_t>{U(c.status)});
    }
  }
}

TEST(TimeText, PostedTextsNameTheTextAndPosition) {
  PostedWatchC posted;
  TimeC time;
  EXPECT_EQ(time.Parse(StringC("123456+01a0"), false), kStatusTimeTextNotNumeric);
  EXPECT_EQ(posted.LastText(),
            "Time '123456+01a0' formatted incorrectly, not numeric at character 10");
  EXPECT_EQ(time.Parse(StringC("12345"), false), kStatusTimeTextLength);
  EXPECT_EQ(
      posted.LastText(),
      "Time '12345' is formatted incorrectly, 5 characters but must be 6, 7 or 11 characters");
  EXPECT_EQ(time.Parse(StringC("123456Y"), false), kStatusTimeTextZone);
  EXPECT_EQ(posted.LastText(), "Time '123456Y' formatted incorrectly, timezone is invalid");
}

TEST(TimeText, FormatTable) {
  auto withDst = [](int32_t hhmm, bool dst) {
    struct tm tm {};
    tm.tm_hour = 12;
    tm.tm_min = 34;
    tm.tm_sec = 56;
    tm.tm_isdst = dst ? 1 : 0;
    TimeC time;
    time.FromTm(&tm, kZoneKindLocal, hhmm);
    return time;
  };
  struct CaseT {
    TimeC time;
    bool withZone;
    const char* text;
  } const kCases[] = {
      {TimeC(12, 34, 56, kZoneKindUtc, 0), true, "123456Z"},
      {TimeC(12, 34, 56, kZoneKindUtc, 0), false, "123456Z"},
      {withDst(-530, false), true, "123456-0530"},
      {withDst(-530, false), false, "123456"},
      {withDst(-500, true), true, "123456-0400"},
      {withDst(100, true), true, "123456+0200"},
      {withDst(-30, true), true, "123456+0030"},  // the hour crosses UTC
      {withDst(0, false), true, "123456+0000"},
      {TimeC(0, 0, 0, kZoneKindLocal, 2359), true, "000000+2359"},
  };
  for (const CaseT& c : kCases) EXPECT_EQ(TimeText(c.time, c.withZone), c.text);

  PostedWatchC posted;
  StringC text;
  EXPECT_EQ(TimeC(24, 0, 5, kZoneKindUtc, 0).Format(&text, true), kStatusTimeInvalidToText);
  EXPECT_EQ(posted.LastText(), "Cannot convert invalid time 24:00: 5 to string");
  EXPECT_TRUE(text.IsEmpty());
  // A rejected zone makes the time invalid.
  EXPECT_FALSE(TimeC(12, 0, 0, kZoneKindLocal, 2400).IsValid());
  EXPECT_FALSE(TimeC(12, 0, 0, 7, 0).IsValid());
}

TEST(TimeArithmetic, AddSecondsCarriesDays) {
  struct CaseT {
    int h, m, s;
    int addH, addM, addS;
    int outH, outM, outS, days;
  } const kCases[] = {
      {0, 0, 0, 0, 0, -1, 23, 59, 59, -1},
      {23, 59, 59, 0, 0, 1, 0, 0, 0, 1},
      {10, 0, 0, 49, 0, 0, 11, 0, 0, 2},
      {1, 0, 0, 0, -1500, 0, 0, 0, 0, -1},
      {12, 0, 0, -36, 0, 0, 0, 0, 0, -1},
      {12, 0, 0, -37, 0, 0, 23, 0, 0, -2},
      {0, 0, 0, 0, 0, 86400 * 3 + 61, 0, 1, 1, 3},
      // Extreme amounts: no overflow, fields in range.
      {23, 59, 59, INT_MAX, INT_MAX, INT_MAX, 12, 21, 6, 90994649},
      {0, 0, 0, INT_MIN, INT_MIN, INT_MIN, 10, 37, 52, -90994649},
  };
  for (const CaseT& c : kCases) {
    TimeC time(c.h, c.m, c.s, kZoneKindUtc, 0);
    EXPECT_EQ(time.AddSeconds(c.addH, c.addM, c.addS), c.days)
        << c.addH << " " << c.addM << " " << c.addS;
    EXPECT_EQ(time.GetHour(), c.outH);
    EXPECT_EQ(time.GetMinute(), c.outM);
    EXPECT_EQ(time.GetSecond(), c.outS);
  }
}

TEST(TimeArithmetic, AssignmentForgetsTheDaylightSavingState) {
  struct tm tm {};
  tm.tm_hour = 8;
  tm.tm_isdst = 1;
  TimeC source;
  source.FromTm(&tm, kZoneKindLocal, 100);
  ASSERT_TRUE(source.IsDaylightSaving());
  ASSERT_TRUE(source.IsDaylightSavingKnown());
  TimeC copy;
  copy = source;
  EXPECT_EQ(copy.GetHour(), 8);
  EXPECT_EQ(copy.GetZoneOffset(), 60);
  EXPECT_FALSE(copy.IsDaylightSaving());
  EXPECT_FALSE(copy.IsDaylightSavingKnown());
}

TEST(DateArithmetic, AddDaysTable) {
  struct CaseT {
    int y, m, d;
    int32_t days;
    bool result;
    int outY, outM, outD, weekday;
  } const kCases[] = {
      {2024, 2, 28, 1, true, 2024, 2, 29, 4},
      {2023, 2, 28, 1, true, 2023, 3, 1, 3},
      {2024, 1, 1, 366, true, 2025, 1, 1, 3},
      {2024, 3, 1, -1, true, 2024, 2, 29, 4},
      {2000, 1, 1, 0, true, 2000, 1, 1, -1},  // nothing changes, nothing derived
      {2037, 12, 31, 1, true, 2038, 1, 1, 5},
      {2037, 12, 31, 30, false, 2038, 1, 1, 5},  // clamped
      {1970, 1, 2, -2, false, 1970, 1, 1, 4},
      {2000, 1, 1, INT_MAX, false, 2038, 1, 1, 5},
      {2000, 1, 1, INT_MIN, false, 1970, 1, 1, 4},
      {2023, 2, 30, 1, false, 2023, 2, 30, -1},  // invalid: unchanged
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d << " + " << c.days);
    DateC date(c.y, c.m, c.d);
    EXPECT_EQ(date.AddDays(c.days), c.result);
    EXPECT_EQ(date.GetYear(), c.outY);
    EXPECT_EQ(date.GetMonth(), c.outM);
    EXPECT_EQ(date.GetDay(), c.outD);
    EXPECT_EQ(date.GetWeekday(), c.weekday);
  }
}

TEST(DateArithmetic, DayOfYearAndComparison) {
  EXPECT_EQ(DateC(2024, 12, 31).GetDayOfYear(), 366);
  EXPECT_EQ(DateC(2023, 3, 1).GetDayOfYear(), 60);
  DateC date(2024, 7, 1);
  EXPECT_TRUE(date.SetDayOfYear(60));
  EXPECT_EQ(DateText(date), "20240229");
  EXPECT_EQ(date.GetDayOfYear(), 60);
  EXPECT_FALSE(date.SetDayOfYear(0));
  EXPECT_FALSE(date.SetDayOfYear(367));
  DateC common(2023, 1, 1);
  EXPECT_FALSE(common.SetDayOfYear(366));
  EXPECT_TRUE(common.SetDayOfYear(365));
  EXPECT_EQ(DateText(common), "20231231");

  EXPECT_TRUE(DateC(2024, 2, 1).IsAfter(DateC(2024, 1, 31)));
  EXPECT_TRUE(DateC(2023, 12, 31).IsBefore(DateC(2024, 1, 1)));
  EXPECT_FALSE(DateC(2024, 1, 1).IsBefore(DateC(2024, 1, 1)));
  EXPECT_FALSE(DateC(2024, 1, 1).IsAfter(DateC(2024, 1, 1)));
}

TEST(DateArithmetic, ClampedIntoTheTimeRange) {
  struct CaseT {
    int y, m, d;
    const char* text;
    int weekday;
  } const kCases[] = {
      {1969, 12, 31, "19700101", 4}, {2038, 1, 19, "20380101", 5}, {2037, 12, 31, "20371231", 4},
      {1970, 1, 1, "19700101", 4},   {1, 1, 1, "19700101", 4},     {9999, 12, 31, "20380101", 5},
  };
  for (const CaseT& c : kCases) {
    DateC date(c.y, c.m, c.d);
    date.UpdateDerived();
    EXPECT_EQ(DateText(date), c.text);
    EXPECT_EQ(date.GetWeekday(), c.weekday) << c.text;
  }
}

TEST(DateArithmetic, TodayIsTheLocalDateOfTheClock) {
  ScopedClockC clock(UtcSeconds(2024, 7, 4, 23, 30));
  struct CaseT {
    const char* zone;
    const char* date;
  } const kCases[] = {
      {"UTC", "20240704"}, {"Europe/Berlin", "20240705"}, {"America/New_York", "20240704"}};
  for (const CaseT& c : kCases) {
    ScopedZoneC zone(c.zone);
    DateC date;
    date.SetToday();
    EXPECT_EQ(DateText(date), c.date) << c.zone;
  }
  ScopedClockC future(UtcSeconds(2040, 6, 1));
  DateC date;
  date.SetToday();
  EXPECT_EQ(DateText(date), "20380101");
}

TEST(DateTimeValue, DefaultIsMillenniumLocalMidnight) {
  ScopedZoneC zone("Europe/Berlin");
  DateTimeC value;
  EXPECT_TRUE(value.IsValid());
  EXPECT_EQ(DateTimeText(value), "20000101T000000+0100");
  EXPECT_EQ(value.Date().GetWeekday(), 6);
  EXPECT_TRUE(value.Time().IsDaylightSavingKnown());
}

TEST(DateTimeValue, ParseTable) {
  ScopedZoneC zone("Europe/Berlin");
  struct CaseT {
    const char* text;
    bool loose;
    int32_t status;
    const char* formatted;
  } const kCases[] = {
      {"20240131T123456Z", false, 0, "20240131T123456Z"},
      {"20240131T123456", false, 0, "20240131T123456+0100"},
      {"20240715T123456", false, 0, "20240715T123456+0200"},  // summer time
      {"20240715T123456-0530", false, 0, "20240715T123456-0530"},
      {"2024-07-15 12:34", true, 0, "20240715T123400+0200"},
      {"2024-07-15T12:34:56Z", true, 0, "20240715T123456Z"},
      {"2024-07-15 12:34", false, kStatusDateTimeTextSeparator, nullptr},
      {"20240131123456", true, kStatusDateTimeTextSeparator, nullptr},
      {"2024013T123456", false, kStatusDateTextLength, nullptr},
      {"20240131T12345", false, kStatusTimeTextLength, nullptr},
      {"20240230T123456", false, kStatusDateTextInvalid, nullptr},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.text);
    PostedWatchC posted;
    DateTimeC value;
    EXPECT_EQ(value.Parse(StringC(c.text), c.loose), c.status);
    if (c.status == 0) {
      EXPECT_TRUE(value.IsValid());
      EXPECT_EQ(DateTimeText(value), c.formatted);
      EXPECT_TRUE(posted.Codes().empty());
    } else {
      EXPECT_FALSE(value.IsValid());
      ASSERT_FALSE(posted.Codes().empty());
      EXPECT_EQ(posted.Codes().front(), U(c.status));
    }
  }
}

TEST(DateTimeValue, FormatReportsTheFirstFailureAfterWritingBothParts) {
  PostedWatchC posted;
  DateTimeC value;
  value.Date() = DateC(2023, 2, 29);
  StringC text;
  EXPECT_EQ(value.Format(&text, false), kStatusDateInvalidToText);
  EXPECT_EQ(text.ToStdString(), "T000000");
  EXPECT_EQ(posted.Codes(), std::vector<uint32_t>{U(kStatusDateInvalidToText)});
}

// UTC values carry the local daylight-saving state of their instant, so the
// conversion to zone time uses the offset in force then.
TEST(DateTimeZones, ConvertAcrossDaylightSavingChanges) {
  ScopedClockC winter(UtcSeconds(2024, 1, 10, 9));
  struct CaseT {
    const char* zone;
    int64_t utc;
    const char* local;
  } const kCases[] = {
      {"Europe/Berlin", UtcSeconds(2024, 3, 31, 0, 30), "20240331T013000+0100"},
      {"Europe/Berlin", UtcSeconds(2024, 3, 31, 1, 30), "20240331T033000+0200"},
      {"Europe/Berlin", UtcSeconds(2024, 10, 27, 0, 30), "20241027T023000+0200"},
      {"Europe/Berlin", UtcSeconds(2024, 10, 27, 1, 30), "20241027T023000+0100"},
      {"America/New_York", UtcSeconds(2024, 11, 3, 5, 30), "20241103T013000-0400"},
      {"America/New_York", UtcSeconds(2024, 11, 3, 6, 30), "20241103T013000-0500"},
      {"America/New_York", UtcSeconds(2024, 1, 1, 3), "20231231T220000-0500"},
      {"UTC", UtcSeconds(2024, 7, 1, 0, 15), "20240701T001500+0000"},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.local);
    ScopedZoneC zone(c.zone);
    DateTimeC value;
    value.SetFromTime(c.utc);
    EXPECT_EQ(value.Time().GetZoneKind(), kZoneKindUtc);
    value.ConvertZone(kZoneKindLocal);
    EXPECT_EQ(DateTimeText(value), c.local);
    int64_t back = 0;
    ASSERT_TRUE(value.ToTimeT(&back));
    EXPECT_EQ(back, c.utc);
    value.ConvertZone(kZoneKindUtc);
    EXPECT_TRUE(value.ToTimeT(&back));
    EXPECT_EQ(back, c.utc);
  }
}

TEST(DateTimeZones, LocalTextsToTimeT) {
  ScopedZoneC zone("Europe/Berlin");
  struct CaseT {
    const char* text;
    int64_t utc;
  } const kCases[] = {
      {"20240115T120000", UtcSeconds(2024, 1, 15, 11)},
      {"20240715T120000", UtcSeconds(2024, 7, 15, 10)},
      {"20240715T120000Z", UtcSeconds(2024, 7, 15, 12)},
      // An explicit offset decides, whatever zone the process runs in.
      {"20240715T120000+0530", UtcSeconds(2024, 7, 15, 6, 30)},
      // The repeated hour is the first (summer-time) one; the skipped hour
      // is read with the standard offset.
      {"20241027T023000", UtcSeconds(2024, 10, 27, 0, 30)},
      {"20240331T023000", UtcSeconds(2024, 3, 31, 1, 30)},
  };
  for (const CaseT& c : kCases) {
    DateTimeC value;
    ASSERT_EQ(value.Parse(StringC(c.text), false), 0) << c.text;
    int64_t seconds = 0;
    EXPECT_TRUE(value.ToTimeT(&seconds));
    EXPECT_EQ(seconds, c.utc) << c.text;
  }
  DateTimeC value;
  EXPECT_FALSE(value.ToTimeT(nullptr));
}

TEST(DateTimeZones, RecheckRebuildsAZoneTimeWithTheWrongState) {
  ScopedZoneC zone("Europe/Berlin");
  // 12:00 standard time on a summer day is 13:00 summer time.
  struct tm tm {};
  tm.tm_year = 124;
  tm.tm_mon = 6;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  tm.tm_isdst = 0;
  DateTimeC value;
  value.FromTm(&tm, kZoneKindLocal, kZoneLocal);
  EXPECT_EQ(DateTimeText(value), "20240715T130000+0200");
  EXPECT_TRUE(value.Time().IsDaylightSaving());
}

TEST(DateTimeZones, NowFromTheClockSeam) {
  ScopedZoneC zone("America/New_York");
  ScopedClockC clock(UtcSeconds(2024, 7, 4, 3, 15, 9));
  DateTimeC value;
  value.SetToNow(kZoneKindUtc);
  EXPECT_EQ(DateTimeText(value), "20240704T031509Z");
  value.SetToNow(kZoneKindLocal);
  EXPECT_EQ(DateTimeText(value), "20240703T231509-0400");
}

TEST(DateTimeRange, ClampedOnBothSides) {
  ScopedZoneC zone("UTC");
  DateTimeC early;
  early.SetFromTime(UtcSeconds(1969, 12, 31, 12));
  EXPECT_EQ(DateText(early.Date()), "19700101");
  DateTimeC late;
  late.SetFromTime(UtcSeconds(2040, 5, 6, 7, 8, 9));
  EXPECT_EQ(DateText(late.Date()), "20380101");

  // Clamping the whole value also resets the time to local midnight.
  DateTimeC value;
  value.Date() = DateC(1969, 5, 5);
  value.Time() = TimeC(13, 14, 15, kZoneKindUtc, 0);
  value.ClampToTimeRange();
  EXPECT_EQ(DateTimeText(value), "19700101T000000+0000");
  EXPECT_EQ(value.Time().GetZoneKind(), kZoneKindLocal);
  value.Date() = DateC(2038, 1, 19);
  value.ClampToTimeRange();
  EXPECT_EQ(DateText(value.Date()), "20380101");
}

TEST(DateTimeCim, TextTable) {
  ScopedZoneC zone("America/New_York");
  struct CaseT {
    const char* text;
    bool valid;
    int64_t utc;
  } const kCases[] = {
      {"20240131123456.000000+060", true, UtcSeconds(2024, 1, 31, 11, 34, 56)},
      {"20240131123456.123456-300", true, UtcSeconds(2024, 1, 31, 17, 34, 56)},
      {"20240131123456.000000+000", true, UtcSeconds(2024, 1, 31, 12, 34, 56)},
      {"20240131123456.000000+999", true, UtcSeconds(2024, 1, 30, 19, 55, 56)},
      {"20240131123456.000000+1440", false, 0},  // 24 hours: no zone
      {"20240131123456.000000+0600000", false, 0},
      {"20240131123456.000000", false, 0},
      {"2024013112345a.000000+000", false, 0},
      {"********123456.000000+000", false, 0},
      {"20240131123456.000000+", false, 0},
      {"", false, 0},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.text);
    DateTimeC value;
    value.SetFromCimDateTime(StringC(c.text));
    EXPECT_EQ(value.IsValid(), c.valid);
    int64_t seconds = 0;
    EXPECT_EQ(value.ToTimeT(&seconds), c.valid);
    if (c.valid) {
      EXPECT_EQ(seconds, c.utc);
    }
  }
}

TEST(DateTimeStrftime, FormatsWithoutAFixedBuffer) {
  ScopedZoneC zone("Europe/Berlin");
  DateTimeC value;
  ASSERT_EQ(value.Parse(StringC("20240715T123456"), false), 0);
  EXPECT_EQ(value.Strftime(StringC("%Y-%m-%d %H:%M:%S %z %Z %a")).ToStdString(),
            "2024-07-15 12:34:56 +0200 CEST Mon");
  std::string longFormat;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    longFormat += "%Y-%m-%d ";
    expected += "2024-07-15 ";
  }
  EXPECT_EQ(value.Strftime(StringC(longFormat.c_str())).ToStdString(), expected);
  EXPECT_EQ(value.Strftime(StringC("")).ToStdString(), "");

  DateTimeC utc;
  ASSERT_EQ(utc.Parse(StringC("20240715T123456Z"), false), 0);
  EXPECT_EQ(utc.Strftime(StringC("%H:%M %z %Z")).ToStdString(), "12:34 +0000 UTC");
}

}  // namespace
