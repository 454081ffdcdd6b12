// Times of day with their zone: zone offsets, second arithmetic with day
// carries, zone conversion and the six-digit texts.
#include <cstdlib>

#include "common/text/ArgListC.h"
#include "common/time/Clock.h"
#include "common/time/DateTimeC.h"
#include "common/time/DateTimeFields.h"

using datetime_detail::FirstNonDigit;
using datetime_detail::FloorMod;
using datetime_detail::IsDigit;
using datetime_detail::Post;
using datetime_detail::ReadDigits;

namespace {

constexpr const char* kTextTimeInvalidToText = StatusDefaultText(kStatusTimeInvalidToText);
constexpr const char* kTextTimeLength = StatusDefaultText(kStatusTimeTextLength);
constexpr const char* kTextTimeNotNumeric = StatusDefaultText(kStatusTimeTextNotNumeric);
constexpr const char* kTextTimeZone = StatusDefaultText(kStatusTimeTextZone);
constexpr const char* kTextTimeInvalid = StatusDefaultText(kStatusTimeTextInvalid);

}  // namespace

bool IsValidZoneOffset(int32_t hhmm) {
  // Must come before the range test, which would reject -9999 for its 99 minutes.
  if (hhmm == kZoneLocal) return true;
  // Widened first, since the magnitude of the lowest 32-bit value does not fit 32 bits.
  int64_t magnitude = std::llabs(static_cast<int64_t>(hhmm));
  return magnitude / 100 <= 23 && magnitude % 100 < 60;
}

TimeC::TimeC() { SetZone(kZoneKindLocal, kZoneLocal); }

TimeC::TimeC(int32_t hour, int32_t minute, int32_t second, int32_t kind, int32_t hhmm,
             int32_t* status)
    : hour_(hour), minute_(minute), second_(second) {
  if (status != nullptr) *status = 0;
  // A rejected zone leaves the member defaults, local kind with offset 0. Hour, minute and second
  // are not checked here but in IsValid.
  invalid_ = !SetZone(kind, hhmm);
}

// Unlike the copy constructor, this drops the daylight-saving state, also when DateTimeC values
// are assigned. A zone time then gives tm_isdst -1 in ToTm until its state is settled again.
TimeC& TimeC::operator=(const TimeC& other) {
  hour_ = other.hour_;
  minute_ = other.minute_;
  second_ = other.second_;
  zoneKind_ = other.zoneKind_;
  zoneOffset_ = other.zoneOffset_;
  daylightSaving_ = false;
  daylightSavingKnown_ = false;
  invalid_ = other.invalid_;
  return *this;
}

bool TimeC::SetZone(int32_t kind, int32_t hhmm) {
  if (kind != kZoneKindLocal && kind != kZoneKindUtc) return false;
  if (hhmm == kZoneLocal) {
    // This is the zone state of the present moment, while the value may lie in another season, so
    // the flag counts as not known and DateTimeC::Normalize can settle it.
    LocalZoneNow(&zoneOffset_, &daylightSaving_);
    daylightSavingKnown_ = false;
  } else if (kind == kZoneKindUtc && hhmm == 0) {
    bool unused = false;
    // The local offset is kept although the time is UTC, so that ConvertZone can later turn it
    // into local time.
    LocalZoneNow(&zoneOffset_, &unused);
    daylightSaving_ = false;
    daylightSavingKnown_ = true;
  } else {
    // Checked before any member is written, so a rejected offset leaves the zone as it was.
    if (!IsValidZoneOffset(hhmm)) return false;
    // Hours and minutes are split on the magnitude and the sign is put back afterwards: -330
    // becomes 3 * 60 + 30 = 210, stored as -210 minutes.
    int32_t magnitude = hhmm < 0 ? -hhmm : hhmm;
    int32_t minutes = magnitude / 100 * 60 + magnitude % 100;
    zoneOffset_ = hhmm < 0 ? -minutes : minutes;
    daylightSaving_ = false;
    daylightSavingKnown_ = true;
  }
  zoneKind_ = kind;
  return true;
}

int32_t TimeC::AddSeconds(int32_t hours, int32_t minutes, int32_t seconds) {
  // In 64 bits the sum of any three 32-bit amounts and the current time
  // cannot overflow, and the days carried fit 32 bits.
  int64_t total = static_cast<int64_t>(hour_) * 3600 + static_cast<int64_t>(minute_) * 60 +
                  second_ + static_cast<int64_t>(hours) * 3600 +
                  static_cast<int64_t>(minutes) * 60 + seconds;
  // The floor remainder is never negative, so going backwards borrows a day: 00:30:00 less 60
  // minutes totals -1800, which leaves 84600 (23:30:00) and -1 day. The caller has to apply the
  // days to its date.
  int64_t within = FloorMod(total, 86400);
  int64_t days = (total - within) / 86400;
  hour_ = static_cast<int32_t>(within / 3600);
  minute_ = static_cast<int32_t>(within / 60 % 60);
  second_ = static_cast<int32_t>(within % 60);
  return static_cast<int32_t>(days);
}

int32_t TimeC::ConvertZone(int32_t kind) {
  if (kind == zoneKind_ || (kind != kZoneKindLocal && kind != kZoneKindUtc)) return 0;
  // Offsets count east of UTC, so going to UTC subtracts the shift. With offset 60 and daylight
  // saving, 01:00 becomes 23:00 and -1 day is returned. Offset and flag are kept, so converting
  // back adds the same 120 minutes.
  int32_t shift = zoneOffset_ + (daylightSaving_ ? 60 : 0);
  int32_t days = AddSeconds(0, kind == kZoneKindUtc ? -shift : shift, 0);
  zoneKind_ = kind;
  return days;
}

void TimeC::FromTm(const struct tm* tm, int32_t kind, int32_t hhmm) {
  if (tm != nullptr) {
    hour_ = tm->tm_hour;
    minute_ = tm->tm_min;
    second_ = tm->tm_sec;
  }
  // Runs before the flags are set below, because SetZone overwrites them and the state in tm has
  // to win.
  bool zoneTaken = SetZone(kind, hhmm);
  invalid_ = tm == nullptr || !zoneTaken;
  if (tm != nullptr) {
    daylightSaving_ = tm->tm_isdst > 0;
    // For UTC the state stays not known here; DateTimeC::Normalize fills it in from the local zone
    // at that instant.
    daylightSavingKnown_ = kind != kZoneKindUtc && tm->tm_isdst >= 0;
  }
}

// Writes only the time fields and tm_isdst, leaving the date fields already in tm alone.
void TimeC::ToTm(struct tm* tm) const {
  if (tm == nullptr) return;
  tm->tm_hour = hour_;
  tm->tm_min = minute_;
  tm->tm_sec = second_;
  if (zoneKind_ == kZoneKindUtc) {
    tm->tm_isdst = 0;
  } else {
    // An unknown state becomes -1, which makes LocalMakeTime apply its own rule for repeated and
    // skipped hours.
    tm->tm_isdst = daylightSavingKnown_ ? (daylightSaving_ ? 1 : 0) : -1;
  }
}

// A leap second, which struct tm can hold as 60, counts as invalid.
bool TimeC::IsValid() const {
  return hour_ >= 0 && hour_ <= 23 && minute_ >= 0 && minute_ <= 59 && second_ >= 0 &&
         second_ <= 59 && !invalid_;
}

int32_t TimeC::Format(StringC* text, bool withZone) const {
  if (!IsValid()) {
    return Post(kStatusTimeInvalidToText, kTextTimeInvalidToText,
                Args(hour_).Add(minute_).Add(second_));
  }
  if (text == nullptr) return 0;
  text->Append(
      StringC::Format(StringC("%02d%02d%02d", "ascii"), Args(hour_).Add(minute_).Add(second_)));
  // UTC gets its Z whether or not withZone is set.
  if (zoneKind_ == kZoneKindUtc) {
    text->Append(static_cast<uint32_t>('Z'));
  } else if (withZone) {
    // The offset in force, daylight saving included, so that a zone just
    // west of UTC with daylight saving still reads as hours and minutes.
    int32_t minutes = zoneOffset_ + (daylightSaving_ ? 60 : 0);
    // Formatted without sign so that the padding works on digits alone: -210 minutes gives 3 * 100
    // + 30 = 330, written as -0330.
    int32_t magnitude = minutes < 0 ? -minutes : minutes;
    text->Append(static_cast<uint32_t>(minutes < 0 ? '-' : '+'));
    text->Append(
        StringC::Format(StringC("%04d", "ascii"), Args(magnitude / 60 * 100 + magnitude % 60)));
  }
  return 0;
}

int32_t TimeC::Parse(const StringC& text, bool separated) {
  StringC work = text;
  if (separated && work.Length() > 1) {
    if (work.CharAt(2) == ':') work.Erase(2, 1);
    if (work.CharAt(4) == ':') work.Erase(4, 1);
    // Fills in missing seconds before any zone: 09:30Z is 0930Z by now and becomes 093000Z.
    for (int32_t i = 2; i <= 5; ++i) {
      if (i >= work.Length() || !IsDigit(work.CharAt(i))) work.Insert(i, StringC("0", "ascii"));
    }
    // With six digits and a sign in front, the colon of the zone sits at index 9: 093000+02:00
    // becomes 093000+0200.
    if (work.CharAt(9) == ':') work.Erase(9, 1);
    // Completes a zone given in hours only, 093015+02 to 093015+0200. A text ending in Z has 7
    // characters and is not padded.
    if (work.Length() > 8) {
      while (work.Length() < 11) work.Append(static_cast<uint32_t>('0'));
    }
  }

  invalid_ = true;
  const int32_t length = work.Length();
  // Six digits alone, with Z, or with a sign and four digits.
  if (length != 6 && length != 7 && length != 11) {
    return Post(kStatusTimeTextLength, kTextTimeLength, Args(work).Add(length));
  }
  if (int32_t at = FirstNonDigit(work, 0, 6); at != 0) {
    return Post(kStatusTimeTextNotNumeric, kTextTimeNotNumeric, Args(work).Add(at));
  }

  int32_t kind = kZoneKindLocal;
  int32_t hhmm = kZoneLocal;
  if (length > 6) {
    uint32_t zone = work.CharAt(6);
    if (zone == '+' || zone == '-') {
      // A text of 7 characters may end in a bare sign, so the length is checked again for each
      // zone form.
      if (length != 11) return Post(kStatusTimeTextZone, kTextTimeZone, Args(work));
      if (int32_t at = FirstNonDigit(work, 7, 4); at != 0) {
        return Post(kStatusTimeTextNotNumeric, kTextTimeNotNumeric, Args(work).Add(at));
      }
      ReadDigits(work, 7, 4, &hhmm);
      if (zone == '-') hhmm = -hhmm;
    } else if (zone == 'Z' || zone == 'z') {
      if (length != 7) return Post(kStatusTimeTextZone, kTextTimeZone, Args(work));
      kind = kZoneKindUtc;
      hhmm = 0;
    } else {
      return Post(kStatusTimeTextZone, kTextTimeZone, Args(work));
    }
  }

  // The fields are written only once digits and zone form have passed; an earlier failure keeps
  // the former ones. These reads cannot fail after the digit check.
  ReadDigits(work, 0, 2, &hour_);
  ReadDigits(work, 2, 2, &minute_);
  ReadDigits(work, 4, 2, &second_);
  invalid_ = !SetZone(kind, hhmm);
  if (!IsValid()) {
    // Needed when the zone was accepted but a field is out of range, as in 250000, because the
    // mark was cleared just above.
    invalid_ = true;
    return Post(kStatusTimeTextInvalid, kTextTimeInvalid, Args(work));
  }
  return 0;
}
