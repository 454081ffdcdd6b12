// Date and time together: normalising the daylight-saving state, time_t,
// strftime, the joined texts and WMI's CIM date-time texts.
#include "common/time/DateTimeC.h"

#include <cstring>
#include <vector>

#include "common/text/ArgListC.h"
#include "common/time/Clock.h"
#include "common/time/DateTimeFields.h"

using datetime_detail::kEndYear;
using datetime_detail::kFirstYear;
using datetime_detail::Post;
using datetime_detail::ReadDigits;

namespace {

constexpr const char* kTextDateTimeSeparator = StatusDefaultText(kStatusDateTimeTextSeparator);

// strftime's first buffer, and the most a result may grow to.
constexpr size_t kStrftimeFirstSize = 80;
constexpr size_t kStrftimeMaxSize = 65536;

}  // namespace

DateTimeC::DateTimeC() : date_(2000, 1, 1), time_(0, 0, 0, kZoneKindLocal, kZoneLocal) {
  Normalize(true);
}

void DateTimeC::FromTm(const struct tm* tm, int32_t kind, int32_t hhmm) {
  date_.FromTm(tm);
  time_.FromTm(tm, kind, hhmm);
  Normalize(true);
}

void DateTimeC::ToTm(struct tm* tm) const {
  if (tm == nullptr) return;
  std::memset(tm, 0, sizeof(*tm));
  date_.ToTm(tm);
  time_.ToTm(tm);
}

void DateTimeC::SetFromTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm utc {};
  FromTm(gmtime_r(&t, &utc), kZoneKindUtc, kZoneLocal);
}

void DateTimeC::SetToNow(int32_t kind) {
  SetFromTime(ClockNow().seconds);
  ConvertZone(kind);
}

void DateTimeC::ConvertZone(int32_t kind) {
  int32_t days = time_.ConvertZone(kind);
  if (days != 0) date_.AddDays(days);
}

void DateTimeC::ClampToTimeRange() {
  if (date_.year_ >= kFirstYear && date_.year_ < kEndYear) return;
  // The replacement keeps the invalid marks: clamping moves a value, it
  // does not make a bad one good.
  const bool dateInvalid = date_.invalid_;
  const bool timeInvalid = time_.invalid_;
  date_ = DateC(date_.year_ < kFirstYear ? kFirstYear : kEndYear, 1, 1);
  time_ = TimeC(0, 0, 0, kZoneKindLocal, kZoneLocal);
  date_.invalid_ = dateInvalid;
  time_.invalid_ = timeInvalid;
  date_.UpdateDerived();
}

bool DateTimeC::IsValid() const { return date_.IsValid() && time_.IsValid(); }

void DateTimeC::Normalize(bool recheck) {
  date_.UpdateDerived();
  ClampToTimeRange();
  // An invalid value keeps its mark; reading it through the C library
  // would hand back some valid neighbour instead.
  if (!IsValid()) return;
  struct tm tm {};
  ToTm(&tm);
  if (time_.zoneKind_ == kZoneKindUtc) {
    // A UTC value carries the local zone's daylight-saving state at its
    // instant, so that converting it to zone time lands on local time.
    time_t t = timegm(&tm);
    struct tm local {};
    if (localtime_r(&t, &local) != nullptr) {
      time_.daylightSaving_ = local.tm_isdst > 0;
      time_.daylightSavingKnown_ = local.tm_isdst >= 0;
    }
    return;
  }
  const int32_t hour = tm.tm_hour;
  const int32_t minute = tm.tm_min;
  const bool stateUnknown = tm.tm_isdst < 0;
  int64_t seconds = 0;
  if (!LocalMakeTime(&tm, &seconds)) return;
  bool daylight = tm.tm_isdst > 0;
  // Without a known state, a wall-clock time in the hour skipped when
  // daylight saving begins is read with the standard offset (and comes back
  // an hour later); the value keeps its fields, so it keeps that reading.
  if (stateUnknown && (tm.tm_hour != hour || tm.tm_min != minute)) daylight = false;
  if (recheck) {
    if (!time_.daylightSavingKnown_ || time_.daylightSaving_ != daylight) {
      date_.FromTm(&tm);
      time_.FromTm(&tm, kZoneKindLocal, kZoneLocal);
      date_.UpdateDerived();
    }
  } else if (!time_.daylightSavingKnown_) {
    time_.daylightSaving_ = daylight;
    time_.daylightSavingKnown_ = tm.tm_isdst >= 0;
  }
}

bool DateTimeC::ToTimeT(int64_t* seconds) const {
  if (seconds == nullptr || !IsValid()) return false;
  struct tm tm {};
  ToTm(&tm);
  if (time_.zoneKind_ == kZoneKindUtc) {
    tm.tm_wday = -1;
    time_t t = timegm(&tm);
    if (t == static_cast<time_t>(-1) && tm.tm_wday == -1) return false;
    *seconds = t;
    return true;
  }
  if (!time_.daylightSavingKnown_) return LocalMakeTime(&tm, seconds);
  // A zone time with its offset known: the offset decides, not the zone
  // this process happens to run in.
  tm.tm_isdst = 0;
  tm.tm_wday = -1;
  time_t t = timegm(&tm);
  if (t == static_cast<time_t>(-1) && tm.tm_wday == -1) return false;
  *seconds = static_cast<int64_t>(t) -
             static_cast<int64_t>(time_.zoneOffset_ + (time_.daylightSaving_ ? 60 : 0)) * 60;
  return true;
}

StringC DateTimeC::Strftime(const StringC& format) const {
  if (format.IsEmpty()) return StringC();
  struct tm tm {};
  ToTm(&tm);
  if (time_.zoneKind_ == kZoneKindUtc) {
    tm.tm_gmtoff = 0;
    tm.tm_zone = "UTC";
  } else {
    tm.tm_gmtoff = static_cast<long>(time_.zoneOffset_ + (time_.daylightSaving_ ? 60 : 0)) * 60;
    tm.tm_zone = "";
    // The local zone's abbreviation when the value is local time.
    int64_t seconds = 0;
    if (ToTimeT(&seconds)) {
      time_t t = static_cast<time_t>(seconds);
      struct tm local {};
      if (localtime_r(&t, &local) != nullptr && local.tm_gmtoff == tm.tm_gmtoff &&
          local.tm_zone != nullptr) {
        tm.tm_zone = local.tm_zone;
      }
    }
  }
  char* pattern = format.ToSystem8();
  if (pattern == nullptr) return StringC();
  // strftime reports a full buffer by returning 0; the buffer grows until
  // the text fits, up to a bound no sensible format reaches.
  StringC result;
  for (size_t size = kStrftimeFirstSize; size <= kStrftimeMaxSize; size *= 4) {
    std::vector<char> buffer(size);
    // The caller's format is the point of this function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    size_t written = strftime(buffer.data(), size, pattern, &tm);
#pragma GCC diagnostic pop
    if (written > 0) {
      result = StringC(buffer.data(), static_cast<int32_t>(written), "system-8");
      break;
    }
  }
  format.FreeSystem8(pattern);
  return result;
}

int32_t DateTimeC::Format(StringC* text, bool withZone) const {
  int32_t dateStatus = date_.Format(text);
  if (text != nullptr) text->Append(static_cast<uint32_t>('T'));
  int32_t timeStatus = time_.Format(text, withZone);
  return dateStatus != 0 ? dateStatus : timeStatus;
}

int32_t DateTimeC::Parse(const StringC& text, bool loose) {
  int32_t at = text.Find(static_cast<uint32_t>('T'));
  if (at < 0 && loose) at = text.Find(static_cast<uint32_t>(' '));
  if (at < 0) {
    date_.invalid_ = true;
    time_.invalid_ = true;
    return Post(kStatusDateTimeTextSeparator, kTextDateTimeSeparator, Args(text));
  }
  int32_t dateStatus = date_.Parse(text.Left(at), loose);
  int32_t timeStatus = time_.Parse(text.Substring(at + 1), loose);
  if (dateStatus != 0) return dateStatus;
  if (timeStatus != 0) return timeStatus;
  Normalize(false);
  return 0;
}

void DateTimeC::SetFromCimDateTime(const StringC& text) {
  // yyyymmddHHMMSS.mmmmmm then the signed offset in minutes from index 21;
  // at most four digits of offset, so a long text is not read on and on.
  constexpr int32_t kZoneAt = 21;
  constexpr int32_t kZoneDigitsMax = 4;
  const int32_t length = text.Length();
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  bool ok = length > kZoneAt && ReadDigits(text, 0, 4, &year) && ReadDigits(text, 4, 2, &month) &&
            ReadDigits(text, 6, 2, &day) && ReadDigits(text, 8, 2, &hour) &&
            ReadDigits(text, 10, 2, &minute) && ReadDigits(text, 12, 2, &second);
  int32_t offset = 0;
  if (ok) {
    int32_t start = kZoneAt;
    uint32_t sign = text.CharAt(start);
    if (sign == '+' || sign == '-') ++start;
    int32_t digits = length - start;
    ok = digits >= 1 && digits <= kZoneDigitsMax && ReadDigits(text, start, digits, &offset);
    if (sign == '-') offset = -offset;
  }
  if (!ok) {
    FromTm(nullptr, kZoneKindLocal, kZoneLocal);
    return;
  }
  date_ = DateC(year, month, day);
  time_.hour_ = hour;
  time_.minute_ = minute;
  time_.second_ = second;
  time_.invalid_ = !time_.SetZone(kZoneKindLocal, offset / 60 * 100 + offset % 60);
  Normalize(false);
}
