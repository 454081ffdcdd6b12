// Time stamps: day-number arithmetic, file-time and local-time conversion
// and the ISO 8601 texts.
#include "common/time/TimeStampC.h"

#include <climits>

#include "common/text/ArgListC.h"
#include "common/text/LocaleI.h"
#include "common/time/Clock.h"
#include "common/vrdcmn/Vrdcmn.h"

namespace {

// Rounds the quotient down, where "/" rounds toward zero: -1 by 86400 gives -1, not 0. Counts and
// years before the epoch need this, so that a moment just before midnight of day 0 falls on day
// -1. The divisor must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Never overflows, as a - FloorDiv(a, b) * b would near the 64-bit limits.
int64_t FloorMod(int64_t a, int64_t b) {
  // The remainder has the sign of a, so one more b brings a negative one into 0 to b - 1 for a
  // positive b: -1 mod 7 is -1 + 7 = 6.
  const int64_t r = a % b;
  return (r != 0 && (r < 0) != (b < 0)) ? r + b : r;
}

// Adds with the result held at the 64-bit limits.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both operands have the same sign, so the sign of b alone tells which
  // limit was passed.
  return b > 0 ? INT64_MAX : INT64_MIN;
}

// Indexed by digit counts in Format: entry 8 - digits is the size of the last shown digit in 10-ns
// units, entry digits is the first value that no longer fits.
constexpr int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

}  // namespace

// Falls back to "." when there is no locale, no number data or an empty separator, so Format never
// joins seconds and fraction without a mark.
StringC TimeStampDecimalSeparator() {
  LocaleI* locale = getLocale(-1);
  LocaleNumbersI* numbers = locale != nullptr ? locale->GetNumbers(1) : nullptr;
  StringC separator = numbers != nullptr ? numbers->GetDecimalSeparator() : StringC();
  return separator.IsEmpty() ? StringC(".", "ascii") : separator;
}

TimeStampC::TimeStampC() : value_(0), local_(0) {}

TimeStampC::TimeStampC(int64_t units, bool local) : value_(units), local_(local ? 1 : 0) {}

TimeStampC TimeStampC::Now(bool local) {
  ClockTimeT now = ClockNow();
  // The same path as a file time read from the system, so both agree.
  int64_t sinceFileEpoch = (now.seconds + (kUnixEpochDay - kFileTimeEpochDay) * 86400) * 10000000 +
                           now.nanoseconds / 100;
  // A clock before 1601 would turn into a huge number in the unsigned cast, so it is held at file
  // time 0.
  TimeStampC stamp = FromFileTime(sinceFileEpoch < 0 ? 0 : static_cast<uint64_t>(sinceFileEpoch));
  return local ? stamp.ToLocal() : stamp;
}

TimeStampC TimeStampC::FromFileTime(uint64_t fileTime) {
  // The largest file time for which times 10 plus the epoch still fits in 63 bits. The limit is
  // applied before the multiplication, which could otherwise overflow.
  constexpr uint64_t kLargest = static_cast<uint64_t>((INT64_MAX - kFileTimeEpoch) / 10);
  if (fileTime > kLargest) fileTime = kLargest;
  return TimeStampC(static_cast<int64_t>(fileTime) * 10 + kFileTimeEpoch, false);
}

TimeStampC TimeStampC::ToLocal() const {
  // Without this test a second call would add the zone offset again.
  if (local_ != 0) return *this;
  // LocalZoneAt takes seconds since 1970, so the count is cut to whole seconds, rounding down, and
  // moved from day 0 to day 719163.
  int64_t seconds = FloorDiv(value_, kUnitsPerSecond) - kUnixEpochDay * 86400;
  int32_t offset = 0;
  bool daylight = false;
  if (!LocalZoneAt(seconds, &offset, &daylight)) {
    // An instant the C library cannot place: today's offset is the best
    // there is.
    int32_t standard = 0;
    LocalZoneNow(&standard, &daylight);
    // Offsets are in minutes, and daylight time counts as one hour on top of the standard offset.
    offset = standard + (daylight ? 60 : 0);
  }
  // The shifted count is marked local, which makes Format leave out the "Z" and a further ToLocal
  // do nothing.
  return TimeStampC(SaturatingAdd(value_, static_cast<int64_t>(offset) * 60 * kUnitsPerSecond),
                    true);
}

void TimeStampC::UpdateFields() {
  if (fieldsComputed_ != 0) return;
  // The day number is rounded down and the time of day below comes from FloorMod, so the two agree
  // for negative counts: -1 unit is day -1 at 23:59:59.
  int64_t dayNumber = FloorDiv(value_, kUnitsPerDay);
  int64_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  weekday_ = static_cast<uint8_t>(CivilFromDays(dayNumber, &year, &month, &day));
  int64_t seconds = FloorMod(value_, kUnitsPerDay) / kUnitsPerSecond;
  // The count's range keeps the year within a few thousand either way.
  year_ = static_cast<int16_t>(year);
  month_ = static_cast<int16_t>(month);
  day_ = static_cast<int16_t>(day);
  hour_ = static_cast<int16_t>(seconds / 3600);
  minute_ = static_cast<int16_t>(seconds / 60 % 60);
  second_ = static_cast<int16_t>(seconds % 60);
  fieldsComputed_ = 1;
}

// The fields are added to what value_ already holds, not put in its place. The valid flag is set
// at the end so the same fields are not added twice.
void TimeStampC::UpdateValue() {
  if (valueValid_ != 0) return;
  int64_t seconds =
      DaysFromCivil(year_, month_, day_) * 86400 + hour_ * 3600 + minute_ * 60 + second_;
  int64_t units = 0;
  if (__builtin_mul_overflow(seconds, kUnitsPerSecond, &units)) {
    units = seconds > 0 ? INT64_MAX : INT64_MIN;
  }
  value_ = SaturatingAdd(value_, units);
  valueValid_ = 1;
}

StringC TimeStampC::Format(unsigned flags) {
  // The order matters: the fields are derived from value_, so the count has to be complete first.
  UpdateValue();
  UpdateFields();
  const bool dateOnly = (flags & kTimeStampDateOnly) != 0;
  const int32_t digits = dateOnly ? 0 : static_cast<int32_t>(flags & kTimeStampFractionMask);
  const char* dateSeparator = (flags & kTimeStampSeparated) != 0 ? "-" : "";
  const char* timeSeparator = (flags & kTimeStampSeparated) != 0 ? ":" : "";

  // Rounding to the last digit may reach the next whole second; the text
  // then shows that second with a zero fraction, never an extra digit.
  TimeStampC shown = *this;
  unsigned long fraction = 0;
  if (digits > 0) {
    // With 3 digits the unit is 100000. A fraction of 12345678 units gives (12345678 + 50000) /
    // 100000 = 123, while 99960000 gives 1000, which needs a fourth digit and so carries into the
    // next second.
    int64_t unit = kPowersOfTen[8 - digits];
    int64_t within = FloorMod(value_, kUnitsPerSecond);
    int64_t rounded = (within + unit / 2) / unit;
    if (rounded >= kPowersOfTen[digits]) {
      int64_t next = 0;
      if (!__builtin_add_overflow(value_ - within, kUnitsPerSecond, &next)) {
        // A new stamp is built from the next whole second, so the carry runs through minute, hour,
        // day and year: 23:59:59.9996 with 3 digits becomes 00:00:00.000 of the next day. The
        // object's own count is untouched.
        shown = TimeStampC(next, local_ != 0);
        shown.UpdateFields();
        rounded = 0;
      } else {
        rounded = kPowersOfTen[digits] - 1;
      }
    }
    fraction = static_cast<unsigned long>(rounded);
  }

  ArgListC args;
  const char* format = nullptr;
  // A count from 0 to just under one day lies on day number 0, which is 0000-12-31. Year 0
  // therefore marks a duration, and only the time is written.
  if (shown.year_ != 0) {
    args.Add(shown.year_).Add(dateSeparator).Add(shown.month_).Add(dateSeparator).Add(shown.day_);
    if (dateOnly) {
      format = "%04d%s%02d%s%02d";
    } else {
      args.Add((flags & kTimeStampBlankBetween) != 0 ? " " : "T")
          .Add(shown.hour_)
          .Add(timeSeparator)
          .Add(shown.minute_)
          .Add(timeSeparator)
          .Add(shown.second_);
      if (digits > 0) {
        args.Add(TimeStampDecimalSeparator()).Add(digits).Add(fraction);
        // The digit count is passed as the precision, which pads the fraction with zeros on the
        // left: 7 with 3 digits prints as 007.
        format = "%04d%s%02d%s%02d%s%02d%s%02d%s%02d%S%0.*lu";
      } else {
        format = "%04d%s%02d%s%02d%s%02d%s%02d%s%02d";
      }
    }
  } else {
    args.Add(shown.hour_)
        .Add(timeSeparator)
        .Add(shown.minute_)
        .Add(timeSeparator)
        .Add(shown.second_);
    if (digits > 0) {
      args.Add(TimeStampDecimalSeparator()).Add(digits).Add(fraction);
      format = "%02d%s%02d%s%02d%S%0.*lu";
    } else {
      format = "%02d%s%02d%s%02d";
    }
  }
  StringC text = StringC::Format(StringC(format, "ascii"), args);
  // "Z" marks UTC and belongs to a time of day, so durations, dates alone and local times go
  // without it.
  if (shown.year_ != 0 && !dateOnly && shown.local_ == 0) text.Append(static_cast<uint32_t>('Z'));
  return text;
}

int64_t TimeStampC::GetTicks() {
  UpdateValue();
  return value_;
}

uint64_t TimeStampC::ToFileTime() {
  UpdateValue();
  // File times are unsigned and cannot express moments before 1601. From there on the division
  // drops the last 10-ns digit.
  if (value_ < kFileTimeEpoch) return 0;
  return static_cast<uint64_t>((value_ - kFileTimeEpoch) / 10);
}

int64_t TimeStampC::Difference(TimeStampC& other) {
  UpdateValue();
  other.UpdateValue();
  int64_t difference = 0;
  if (!__builtin_sub_overflow(value_, other.value_, &difference)) return difference;
  // A difference overflows only when the operands have opposite signs, so the larger one decides
  // the limit.
  return value_ > other.value_ ? INT64_MAX : INT64_MIN;
}

int32_t TimeStampC::GetYear() {
  UpdateFields();
  return year_;
}
int32_t TimeStampC::GetMonth() {
  UpdateFields();
  return month_;
}
int32_t TimeStampC::GetDay() {
  UpdateFields();
  return day_;
}
int32_t TimeStampC::GetHour() {
  UpdateFields();
  return hour_;
}
int32_t TimeStampC::GetMinute() {
  UpdateFields();
  return minute_;
}
int32_t TimeStampC::GetSecond() {
  UpdateFields();
  return second_;
}
int32_t TimeStampC::GetWeekday() {
  UpdateFields();
  return weekday_;
}

// A March-based count in 400-year eras, with floor division so that years
// before 1 come out right as well; shifted so that 0001-01-01 is day 1.
int64_t TimeStampC::DaysFromCivil(int64_t year, int32_t month, int32_t day) {
  // January and February count as months 10 and 11 of the year before, which puts the leap day at
  // the very end of the counted year.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = FloorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  // The term with 153 gives the days before a month counted from March: 0 for March, 31 for April,
  // 61 for May, 306 for January.
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970-01-01 the year is 1969, era 4, year of era 369 and day of era 135080, so 584388 +
  // 135080 - 305 = 719163.
  return era * 146097 + dayOfEra - 305;
}

int32_t TimeStampC::CivilFromDays(int64_t dayNumber, int64_t* year, int32_t* month, int32_t* day) {
  const int64_t z = dayNumber + 305;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t dayOfEra = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. The last one matters only on
  // day 146096, the final day of an era, which would otherwise come out as year 400 instead of
  // 399.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int32_t d = static_cast<int32_t>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int32_t m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  if (year != nullptr) *year = yearOfEra + era * 400 + (m <= 2 ? 1 : 0);
  if (month != nullptr) *month = m;
  if (day != nullptr) *day = d;
  // Day 1, 0001-01-01, was a Monday, so the remainder by 7 is the weekday itself: 719163 gives 4,
  // a Thursday.
  return static_cast<int32_t>(FloorMod(dayNumber, 7));
}
