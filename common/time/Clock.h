// The wall clock and the local time zone, as the date, time and time-stamp
// classes read them.
//
// Every "current time" of those classes comes from ClockNow, so a test can
// fix the clock with SetClockForTest and get repeatable dates. The local
// zone is the C library's (TZ and the zone database), read per instant with
// localtime_r, so an instant in summer gets the summer offset whatever the
// season is today. A program that changes TZ calls tzset afterwards, as
// localtime_r does not read it again.
#pragma once

#include <cstdint>
#include <ctime>

// A point in time: seconds since 1970-01-01 00:00:00 UTC and the
// nanoseconds of that second (0 to 999,999,999).
struct ClockTimeT {
  int64_t seconds;
  int32_t nanoseconds;
};

// The real time (CLOCK_REALTIME), or the time set by SetClockForTest.
ClockTimeT ClockNow();

// Fixes the clock for every thread until ResetClockForTest; nanoseconds is
// reduced into its range.
void SetClockForTest(int64_t seconds, int32_t nanoseconds = 0);
void ResetClockForTest();

// The local zone at an instant: minutes east of UTC in force then
// (daylight saving included) and whether daylight saving was in force.
// False when the C library cannot represent the instant; the outputs are
// then 0 and false.
bool LocalZoneAt(int64_t seconds, int32_t* offsetMinutes, bool* daylightSaving);

// The local zone now (ClockNow), in the shape the zone fields of TimeC
// expect: the standard offset in minutes east of UTC (the offset in force
// less one hour while daylight saving is in force) and the daylight-saving
// flag.
void LocalZoneNow(int32_t* standardOffsetMinutes, bool* daylightSaving);

// mktime with a fixed rule for the hours that daylight saving makes
// ambiguous. With tm_isdst 0 or 1 the flag decides, as in mktime. With a
// negative tm_isdst: a wall-clock time that occurs twice (the hour repeated
// when daylight saving ends) is taken as the first of the two, the
// daylight-saving one; a wall-clock time that does not occur (the hour
// skipped when it begins) is read with the standard offset, which moves it
// forward by the gap. *tm is normalised as mktime does. False when the
// time cannot be represented (*seconds is then 0).
bool LocalMakeTime(struct tm* tm, int64_t* seconds);

// The time of day in the trace lines' form. seconds: since 1970-01-01
// 00:00 UTC; microseconds: the milliseconds of the current second times
// 1000. Either may be null. Returns 0.
[[nodiscard]] int32_t GetTimeOfDay(uint32_t* seconds, uint32_t* microseconds);
