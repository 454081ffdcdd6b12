// TimeStampC: a point in time, or below one day a duration, held as one
// signed 64-bit count of 10-nanosecond units over the proleptic Gregorian
// day number (0001-01-01 is day 1, so the count 0 is the start of the day
// before it). Calendar fields are computed on demand; a flag tells UTC from
// local time. It converts from and to file times (100-ns units since
// 1601-01-01 UTC), shifts UTC to local time and formats itself as compact or
// separated ISO 8601 text. The tracer stamps its lines with it; the agent
// uses it for file times and durations.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"

// Format flags of TimeStampC::Format.
constexpr unsigned kTimeStampFractionMask = 0x07;  // 0 to 7 fraction digits
constexpr unsigned kTimeStampSeparated = 0x08;     // "-" in dates, ":" in times
constexpr unsigned kTimeStampDateOnly = 0x10;      // the date without time or fraction
constexpr unsigned kTimeStampBlankBetween = 0x20;  // " " between date and time, not "T"

class TimeStampC {
 public:
  static constexpr int64_t kUnitsPerSecond = 100000000;
  static constexpr int64_t kUnitsPerDay = 86400 * kUnitsPerSecond;
  // Day number of 1601-01-01, the file-time epoch, and of 1970-01-01.
  static constexpr int64_t kFileTimeEpochDay = 584389;
  static constexpr int64_t kUnixEpochDay = 719163;
  // The count at 1601-01-01 00:00:00 (5049120960000000000).
  static constexpr int64_t kFileTimeEpoch = kFileTimeEpochDay * kUnitsPerDay;

  // The count 0 in UTC.
  TimeStampC();
  TimeStampC(int64_t units, bool local);

  // The current time (ClockNow) in UTC, converted by ToLocal when local.
  static TimeStampC Now(bool local);
  // A UTC time stamp of a file time. File times beyond the last
  // representable count (past the year 2900) give that last count.
  static TimeStampC FromFileTime(uint64_t fileTime);

  // The same instant in local time, with the zone offset in force at that
  // instant; a local time stamp comes back unchanged.
  TimeStampC ToLocal() const;

  // Fills the calendar fields from the count, once.
  void UpdateFields();
  // Folds the calendar fields into the count when the count is marked not
  // valid; every operation of this class keeps it valid.
  void UpdateValue();

  // ISO 8601 text; flags as the kTimeStamp* constants above.
  StringC Format(unsigned flags);

  // The count (after UpdateValue).
  int64_t GetTicks();
  // The file time of the count; counts before 1601-01-01 give 0.
  uint64_t ToFileTime();
  // This count minus other's, held at the 64-bit limits.
  int64_t Difference(TimeStampC& other);

  bool IsLocal() const { return local_ != 0; }
  // Calendar fields; each computes the fields first.
  int32_t GetYear();
  int32_t GetMonth();
  int32_t GetDay();
  int32_t GetHour();
  int32_t GetMinute();
  int32_t GetSecond();
  int32_t GetWeekday();  // 0 = Sunday

  // Day number of a proleptic Gregorian date (0001-01-01 is 1, 1970-01-01
  // 719163); correct for every year, months 1 to 12.
  static int64_t DaysFromCivil(int64_t year, int32_t month, int32_t day);
  // The inverse; returns the weekday (0 = Sunday). Any output may be null.
  static int32_t CivilFromDays(int64_t dayNumber, int64_t* year, int32_t* month, int32_t* day);

 private:
  int64_t value_;
  int16_t year_ = 0;
  int16_t month_ = 0;
  int16_t day_ = 0;
  int16_t hour_ = 0;
  int16_t minute_ = 0;
  int16_t second_ = 0;
  uint8_t local_;
  uint8_t valueValid_ = 1;
  uint8_t fieldsComputed_ = 0;
  uint8_t weekday_ = 0;
};

// The decimal separator that Format puts before the fraction: the calling
// thread's locale's, "." when the locale gives none.
StringC TimeStampDecimalSeparator();
