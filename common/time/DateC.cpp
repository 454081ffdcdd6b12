// Dates: calendar rules, day arithmetic, clamping into 1970 .. 2038 and
// the eight-digit texts.
#include <cstring>

#include "common/text/ArgListC.h"
#include "common/time/Clock.h"
#include "common/time/DateTimeC.h"
#include "common/time/DateTimeFields.h"
#include "common/time/TimeStampC.h"

using datetime_detail::FirstNonDigit;
using datetime_detail::FloorMod;
using datetime_detail::kEndYear;
using datetime_detail::kFirstYear;
using datetime_detail::Post;
using datetime_detail::ReadDigits;

namespace {

// Each text is fixed at compile time and goes to Post together with the status code it was looked
// up from, so the two must stay paired.
constexpr const char* kTextDateInvalidToText = StatusDefaultText(kStatusDateInvalidToText);
constexpr const char* kTextDateLength = StatusDefaultText(kStatusDateTextLength);
constexpr const char* kTextDateNotNumeric = StatusDefaultText(kStatusDateTextNotNumeric);
constexpr const char* kTextDateInvalid = StatusDefaultText(kStatusDateTextInvalid);

}  // namespace

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month check also keeps the table index within 0 to 11.
int32_t DaysInMonth(int32_t month, int32_t year) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int32_t DaysInYear(int32_t year) { return IsLeapYear(year) ? 366 : 365; }

DateC::DateC() : year_(2000), month_(1), day_(1) {}

DateC::DateC(int32_t year, int32_t month, int32_t day) : year_(year), month_(month), day_(day) {}

// The year only has to be positive; the 1970 to 2038 range is kept by clamping, not here. With
// invalid_ set the date is invalid even if its fields are plausible.
bool DateC::IsValid() const {
  return year_ > 0 && month_ >= 1 && month_ <= 12 && day_ >= 1 &&
         day_ <= DaysInMonth(month_, year_) && !invalid_;
}

// The first differing field decides, from year down to day. Validity is not looked at, and for
// equal dates both this and IsBefore are false.
bool DateC::IsAfter(const DateC& other) const {
  if (year_ != other.year_) return year_ > other.year_;
  if (month_ != other.month_) return month_ > other.month_;
  return day_ > other.day_;
}

bool DateC::IsBefore(const DateC& other) const {
  if (year_ != other.year_) return year_ < other.year_;
  if (month_ != other.month_) return month_ < other.month_;
  return day_ < other.day_;
}

int32_t DateC::GetDayOfYear() const {
  // The stored value is 0-based and wins when known. Otherwise the lengths of the earlier months
  // are added to the day: 2024-03-01 gives 1 + 31 + 29 = 61.
  if (dayOfYear_ >= 0) return dayOfYear_ + 1;
  int32_t days = day_;
  for (int32_t month = 1; month < month_ && month <= 12; ++month) {
    days += DaysInMonth(month, year_);
  }
  return days;
}

bool DateC::SetDayOfYear(int32_t n) {
  if (n < 1 || n > DaysInYear(year_)) return false;
  const int32_t year = year_;
  int32_t month = 1;
  int32_t day = n;
  // Takes off whole months until the rest fits: n = 60 in 2023 leaves 29 after January and 1 after
  // February, so March 1. The range check above ends the loop by December.
  while (day > DaysInMonth(month, year)) {
    day -= DaysInMonth(month, year);
    ++month;
  }
  month_ = month;
  day_ = day;
  UpdateDerived();
  // UpdateDerived may have clamped, and the year alone does not show it: in 2038, n = 2 falls back
  // to January 1 with the year unchanged but dayOfYear_ 0 instead of 1. A date marked invalid has
  // dayOfYear_ -1 and so returns false too.
  return year_ == year && dayOfYear_ == n - 1;
}

// Zero days succeed even for an invalid date, as nothing has to be computed.
bool DateC::AddDays(int32_t n) {
  if (n == 0) return true;
  if (!IsValid()) return false;
  // Day numbers in 64 bits: any 32-bit n lands on a year that fits 32 bits,
  // and clamping then brings it back into range.
  int64_t dayNumber = TimeStampC::DaysFromCivil(year_, month_, day_) + n;
  int64_t year = 0;
  TimeStampC::CivilFromDays(dayNumber, &year, nullptr, nullptr);
  // The year must be stored first, because SetDayOfYear places the day within year_. One day after
  // 2023-12-31 gives year 2024 and day of year 1.
  year_ = static_cast<int32_t>(year);
  int64_t dayOfYear = dayNumber - TimeStampC::DaysFromCivil(year, 1, 1) + 1;
  return SetDayOfYear(static_cast<int32_t>(dayOfYear));
}

// Touches neither invalid_ nor the weekday and day of year, so a caller that needs those two
// refreshes them, as UpdateDerived does.
void DateC::ClampToTimeRange() {
  if (year_ < kFirstYear) {
    year_ = kFirstYear;
    month_ = 1;
    day_ = 1;
  } else if (year_ >= kEndYear) {
    year_ = kEndYear;
    month_ = 1;
    day_ = 1;
  }
}

void DateC::UpdateDerived() {
  // Clamping comes first so that the derived fields describe the date that is kept.
  ClampToTimeRange();
  if (!IsValid()) {
    weekday_ = -1;
    dayOfYear_ = -1;
    return;
  }
  int64_t dayNumber = TimeStampC::DaysFromCivil(year_, month_, day_);
  weekday_ = static_cast<int32_t>(FloorMod(dayNumber, 7));
  dayOfYear_ = static_cast<int32_t>(dayNumber - TimeStampC::DaysFromCivil(year_, 1, 1));
}

void DateC::SetToday() {
  time_t now = static_cast<time_t>(ClockNow().seconds);
  struct tm local {};
  // localtime_r returns null when it cannot convert the time, which FromTm turns into an invalid
  // date.
  FromTm(localtime_r(&now, &local));
  UpdateDerived();
}

void DateC::FromTm(const struct tm* tm) {
  if (tm == nullptr) {
    // Only the mark changes; the old fields stay.
    invalid_ = true;
    return;
  }
  day_ = tm->tm_mday;
  month_ = tm->tm_mon + 1;
  year_ = tm->tm_year + 1900;
  weekday_ = tm->tm_wday;
  dayOfYear_ = tm->tm_yday;
  // Clears the mark without checking the fields; IsValid still tests their ranges.
  invalid_ = false;
}

void DateC::ToTm(struct tm* tm) const {
  if (tm == nullptr) return;
  // Wipes the time fields as well, so a caller that wants both parts must write the time after the
  // date, as DateTimeC::ToTm does.
  std::memset(tm, 0, sizeof(*tm));
  tm->tm_mday = day_;
  tm->tm_mon = month_ - 1;
  tm->tm_year = year_ - 1900;
  tm->tm_wday = weekday_;
  tm->tm_yday = dayOfYear_;
  tm->tm_isdst = -1;
}

int32_t DateC::Format(StringC* text) const {
  if (!IsValid()) {
    return Post(kStatusDateInvalidToText, kTextDateInvalidToText,
                Args(year_).Add(month_).Add(day_));
  }
  // A null text still gets the validity check above, so the call can serve as a test.
  if (text != nullptr) {
    text->Append(
        StringC::Format(StringC("%02d%02d%02d", "ascii"), Args(year_).Add(month_).Add(day_)));
  }
  return 0;
}

int32_t DateC::Parse(const StringC& text, bool separated) {
  StringC work = text;
  if (separated) {
    if (work.Length() > 4) work.Erase(4, 1);
    // The second separator has moved from index 7 to 6 by now: 2024-03-05 became 202403-05 and now
    // becomes 20240305. The erased characters are not checked, so an unseparated date loses two
    // digits and fails the length test.
    if (work.Length() > 6) work.Erase(6, 1);
  }
  // Marked invalid up front so that each early return below leaves the date invalid, with its
  // former fields.
  invalid_ = true;
  const int32_t length = work.Length();
  if (length != 8) return Post(kStatusDateTextLength, kTextDateLength, Args(work).Add(length));
  if (int32_t at = FirstNonDigit(work, 0, 8); at != 0) {
    return Post(kStatusDateTextNotNumeric, kTextDateNotNumeric, Args(work).Add(at));
  }
  ReadDigits(work, 0, 4, &year_);
  ReadDigits(work, 4, 2, &month_);
  ReadDigits(work, 6, 2, &day_);
  // The derived fields belonged to the former date. They stay unknown until UpdateDerived, which
  // also does the clamping; Parse itself accepts 19000101.
  weekday_ = -1;
  dayOfYear_ = -1;
  // The mark has to be off here because IsValid reads it; it goes back on for a date such as
  // 20230229.
  invalid_ = false;
  if (!IsValid()) {
    invalid_ = true;
    return Post(kStatusDateTextInvalid, kTextDateInvalid, Args(work));
  }
  return 0;
}
