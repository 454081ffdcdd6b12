#include "uploader/net/url/HTTPDate.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/errors/ErrCatalog.h"
#include "os/status/StatusCodes.h"

namespace {
constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr char kWeekdays[] = "SunMonTueWedThuFriSat";
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

// Floor division and remainder, so that a field below its range borrows
// from the next larger one.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

TimeStampC MakeTimeStamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                         int32_t second, bool local) {
  // Months outside 1..12 carry into the year; days, hours, minutes and
  // seconds outside their range carry through the day count.
  int64_t monthIndex = static_cast<int64_t>(month) - 1;
  int64_t carryYears = FloorDiv(monthIndex, 12);
  int32_t normMonth = static_cast<int32_t>(monthIndex - carryYears * 12) + 1;
  int64_t days = TimeStampC::DaysFromCivil(year + carryYears, normMonth, 1) + day - 1;
  int64_t seconds = static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
  // A count past what 64 bits hold (beyond the year 2922) stops at the
  // last one, as the time stamp's own arithmetic does; the fields then
  // differ and the date is reported invalid.
  const __int128 exact = static_cast<__int128>(days) * TimeStampC::kUnitsPerDay +
                         static_cast<__int128>(seconds) * TimeStampC::kUnitsPerSecond;
  const int64_t units = exact > INT64_MAX   ? INT64_MAX
                        : exact < INT64_MIN ? INT64_MIN
                                            : static_cast<int64_t>(exact);
  TimeStampC stamp(units, local);
  if (stamp.GetYear() != year || stamp.GetMonth() != month || stamp.GetDay() != day ||
      stamp.GetHour() != hour || stamp.GetMinute() != minute || stamp.GetSecond() != second) {
    (void)PostError(kErrInvalidDateTime, "Invalid date/time %04d/%02d/%02d %02d:%02d:%02d",
                    ArgListC().Add(year).Add(month).Add(day).Add(hour).Add(minute).Add(second));
  }
  return stamp;
}

int64_t TimeStampToUnix(TimeStampC& stamp) {
  return FloorDiv(stamp.GetTicks(), TimeStampC::kUnitsPerSecond) -
         TimeStampC::kUnixEpochDay * 86400;
}

TimeStampC TimeStampFromUnix(int64_t seconds) {
  return TimeStampC((seconds + TimeStampC::kUnixEpochDay * 86400) * TimeStampC::kUnitsPerSecond,
                    false);
}

TimeStampC* ParseHTTPDate(const char* text) {
  if (text == nullptr) return nullptr;
  char weekday[4] = {};
  char month[4] = {};
  int day = 0;
  int year = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (sscanf(text, "%3s, %d %3s %d %d:%d:%d", weekday, &day, month, &year, &hour, &minute,
             &second) < 7) {
    return nullptr;
  }
  if (strlen(month) != 3) return nullptr;
  month[0] = static_cast<char>(toupper(static_cast<unsigned char>(month[0])));
  month[1] = static_cast<char>(tolower(static_cast<unsigned char>(month[1])));
  month[2] = static_cast<char>(tolower(static_cast<unsigned char>(month[2])));
  for (int i = 0; i < 12; ++i) {
    if (strncmp(kMonths + i * 3, month, 3) == 0) {
      // Years a file time can hold; any other is no date to keep.
      if (year < kFirstYear || year > kLastYear) {
        (void)PostError(kErrInvalidDateTime, "Invalid date/time %04d/%02d/%02d %02d:%02d:%02d",
                        ArgListC().Add(year).Add(i + 1).Add(day).Add(hour).Add(minute).Add(second));
        return nullptr;
      }
      return new TimeStampC(MakeTimeStamp(year, i + 1, day, hour, minute, second, false));
    }
  }
  return nullptr;
}

std::optional<std::string> FormatHTTPDate(TimeStampC* stamp) {
  if (stamp == nullptr) return std::nullopt;
  char text[32];
  int month = stamp->GetMonth();
  int weekday = stamp->GetWeekday();
  snprintf(text, sizeof text, "%.3s, %02d %.3s %04d %02d:%02d:%02d GMT", kWeekdays + weekday * 3,
           stamp->GetDay(), kMonths + (month - 1) * 3, stamp->GetYear(), stamp->GetHour(),
           stamp->GetMinute(), stamp->GetSecond());
  return text;
}
