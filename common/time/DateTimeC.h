// Calendar values: DateC (a date), TimeC (a time of day with its zone) and
// DateTimeC (both), built on the C library's broken-down time and 64-bit
// time_t. Dates are held within 1970-01-01 .. 2038-01-01: a value outside is
// clamped when it is normalised, which is not an error.
//
// Texts: dates as eight digits (yyyymmdd, or yyyy-mm-dd when separated),
// times as six digits with an optional zone ("Z", or a sign and hhmm), both
// joined by "T"; WMI's CIM date-time texts are read as well. A text that
// cannot be read posts a status of the date-and-time set (0xE0D700xx) to the
// calling thread's error buffer and marks the value invalid.
//
// Zones are given as a kind (kZoneKindLocal: wall-clock time in a zone;
// kZoneKindUtc) and an offset written as a signed hhmm number, where
// kZoneLocal names the local zone of the C library.
#pragma once

#include <cstdint>
#include <ctime>

#include "common/text/StringC.h"
#include "os/status/StatusCodes.h"

constexpr int32_t kZoneKindLocal = 0;
constexpr int32_t kZoneKindUtc = 1;
constexpr int32_t kZoneLocal = -9999;

// The text conversions post the kStatusTime... and kStatusDate... codes of
// the status table.

// True for kZoneLocal, or for hhmm with hours (|hhmm| / 100) at most 23 and
// minutes (|hhmm| % 100) below 60.
bool IsValidZoneOffset(int32_t hhmm);

bool IsLeapYear(int32_t year);
// 28 to 31; 0 for a month outside 1 to 12.
int32_t DaysInMonth(int32_t month, int32_t year);
int32_t DaysInYear(int32_t year);

class TimeC {
 public:
  // 00:00:00 in the local zone.
  TimeC();
  // *status (when given) receives 0; the time is invalid when SetZone
  // rejects the zone.
  TimeC(int32_t hour, int32_t minute, int32_t second, int32_t kind, int32_t hhmm,
        int32_t* status = nullptr);
  TimeC(const TimeC& other) = default;
  // Copies everything except the two daylight-saving flags, which are
  // cleared: the target learns its daylight-saving state when normalised.
  TimeC& operator=(const TimeC& other);

  // kZoneLocal takes the local standard offset and the daylight-saving flag
  // of the moment, with the state not known; kind UTC with hhmm 0 takes the
  // local standard offset; any other hhmm must pass IsValidZoneOffset and
  // gives that offset with daylight saving off and known. False (nothing
  // changed) for a rejected offset or a kind other than local or UTC.
  bool SetZone(int32_t kind, int32_t hhmm);

  // Adds the amounts and carries until every field is in range; returns the
  // whole days carried (negative backwards).
  int32_t AddSeconds(int32_t hours, int32_t minutes, int32_t seconds);
  // Converts between zone time and UTC with the offset (and one hour while
  // daylight saving is in force); returns the days carried.
  int32_t ConvertZone(int32_t kind);

  void FromTm(const struct tm* tm, int32_t kind, int32_t hhmm);
  void ToTm(struct tm* tm) const;

  bool IsValid() const;
  // Appends hhmmss, then "Z" for UTC or, when withZone, the sign and hhmm
  // of the offset in force. Returns 0, or posts and returns
  // kStatusTimeInvalidToText for an invalid time.
  int32_t Format(StringC* text, bool withZone) const;
  // Reads hhmmss[Z|+hhmm|-hhmm] (hh:mm[:ss][Z|+hh:mm|...] when separated).
  // Returns 0 or the posted status (0xE0D70065 to 0xE0D70068).
  int32_t Parse(const StringC& text, bool separated);

  int32_t GetHour() const { return hour_; }
  int32_t GetMinute() const { return minute_; }
  int32_t GetSecond() const { return second_; }
  int32_t GetZoneKind() const { return zoneKind_; }
  // Minutes east of UTC, without the daylight-saving hour.
  int32_t GetZoneOffset() const { return zoneOffset_; }
  bool IsDaylightSaving() const { return daylightSaving_; }
  bool IsDaylightSavingKnown() const { return daylightSavingKnown_; }

 private:
  friend class DateTimeC;

  int32_t hour_ = 0;
  int32_t minute_ = 0;
  int32_t second_ = 0;
  int32_t zoneKind_ = kZoneKindLocal;
  int32_t zoneOffset_ = 0;
  bool daylightSaving_ = false;
  bool daylightSavingKnown_ = false;
  bool invalid_ = false;
};

class DateC {
 public:
  // 2000-01-01.
  DateC();
  // Weekday and day of year unknown.
  DateC(int32_t year, int32_t month, int32_t day);

  bool IsValid() const;
  bool IsAfter(const DateC& other) const;
  bool IsBefore(const DateC& other) const;

  // 1-based day of the year.
  int32_t GetDayOfYear() const;
  // Sets month and day of the current year from the 1-based n and
  // refreshes the derived fields; false for n outside the year, or when
  // clamping moved the date.
  bool SetDayOfYear(int32_t n);
  // Moves by n days (either way). False when the date is invalid (nothing
  // changes) or the result was clamped.
  bool AddDays(int32_t n);

  // Before 1970 gives 1970-01-01, from 2038 on 2038-01-01.
  void ClampToTimeRange();
  // Clamps, then computes weekday and day of year; both stay unknown (-1)
  // for an invalid date.
  void UpdateDerived();
  // The current local date (ClockNow), clamped.
  void SetToday();

  // A null tm makes the date invalid.
  void FromTm(const struct tm* tm);
  // Date fields; time fields 0 and tm_isdst -1.
  void ToTm(struct tm* tm) const;

  // Appends yyyymmdd. Returns 0, or posts and returns
  // kStatusDateInvalidToText for an invalid date.
  int32_t Format(StringC* text) const;
  // Reads yyyymmdd (separated: yyyy?mm?dd with any separators). Returns 0
  // or the posted status (0xE0D700C9 to 0xE0D700CB).
  int32_t Parse(const StringC& text, bool separated);

  int32_t GetYear() const { return year_; }
  int32_t GetMonth() const { return month_; }
  int32_t GetDay() const { return day_; }
  // 0 = Sunday; -1 unknown.
  int32_t GetWeekday() const { return weekday_; }

 private:
  friend class DateTimeC;

  int32_t year_;
  int32_t month_;
  int32_t day_;
  int32_t weekday_ = -1;
  int32_t dayOfYear_ = -1;  // 0-based
  bool invalid_ = false;
};

class DateTimeC {
 public:
  // 2000-01-01 00:00:00 in the local zone, normalised.
  DateTimeC();

  void FromTm(const struct tm* tm, int32_t kind, int32_t hhmm);
  void ToTm(struct tm* tm) const;
  // A UTC value (its zone offset the local zone's) of a time_t.
  void SetFromTime(int64_t seconds);
  // The current time (ClockNow) in the given kind.
  void SetToNow(int32_t kind);
  void ConvertZone(int32_t kind);
  // Before 1970 gives 1970-01-01 00:00:00 local time, from 2038 on
  // 2038-01-01 00:00:00 local time.
  void ClampToTimeRange();
  bool IsValid() const;
  // Clamps the date, fills its derived fields and settles the
  // daylight-saving state; with recheck a zone time whose state was unknown
  // or wrong is rebuilt as local time from the C library's reading.
  void Normalize(bool recheck = true);

  // False for a null out pointer or a time the C library cannot place.
  bool ToTimeT(int64_t* seconds) const;
  // strftime of the value; format and result in the ANSI code page.
  StringC Strftime(const StringC& format) const;
  // Appends the date, "T" and the time; returns the first failing status.
  int32_t Format(StringC* text, bool withZone) const;
  // Date and time joined by "T" (loose: also by a blank, with separated
  // parts). Returns 0 or the first posted status.
  int32_t Parse(const StringC& text, bool loose);
  // WMI's yyyymmddHHMMSS.mmmmmmsUUU (UUU the offset in minutes). A text
  // that does not have that form leaves an invalid value.
  void SetFromCimDateTime(const StringC& text);

  DateC& Date() { return date_; }
  const DateC& Date() const { return date_; }
  TimeC& Time() { return time_; }
  const TimeC& Time() const { return time_; }

 private:
  DateC date_;
  TimeC time_;
};
