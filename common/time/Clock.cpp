// The wall clock with its test seam, and the local-zone reads built on the
// C library's zone database.
#include "common/time/Clock.h"

#include <atomic>

namespace {

std::atomic<bool> g_fixed{false};
std::atomic<int64_t> g_fixedSeconds{0};
std::atomic<int32_t> g_fixedNanoseconds{0};

// mktime that tells failure apart from the valid result -1 (one second
// before 1970): mktime leaves tm_wday alone only when it fails.
bool MakeTime(struct tm* tm, time_t* result) {
  tm->tm_wday = -1;
  *result = mktime(tm);
  return !(*result == static_cast<time_t>(-1) && tm->tm_wday == -1);
}

bool SameWallClock(const struct tm& a, const struct tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// Whether wall, read with the daylight-saving flag isdst, names an instant
// whose local time is that wall-clock time with that flag.
bool ReadsAs(const struct tm& wall, int isdst, time_t* result, struct tm* normalised) {
  *normalised = wall;
  normalised->tm_isdst = isdst;
  if (!MakeTime(normalised, result)) return false;
  struct tm back {};
  if (localtime_r(result, &back) == nullptr) return false;
  return back.tm_isdst == isdst && SameWallClock(back, wall);
}

}  // namespace

ClockTimeT ClockNow() {
  if (g_fixed.load(std::memory_order_acquire)) {
    return ClockTimeT{g_fixedSeconds.load(std::memory_order_relaxed),
                      g_fixedNanoseconds.load(std::memory_order_relaxed)};
  }
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ClockTimeT{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
}

void SetClockForTest(int64_t seconds, int32_t nanoseconds) {
  constexpr int32_t kBillion = 1000000000;
  seconds += nanoseconds / kBillion;
  nanoseconds %= kBillion;
  if (nanoseconds < 0) {
    nanoseconds += kBillion;
    seconds -= 1;
  }
  g_fixedSeconds.store(seconds, std::memory_order_relaxed);
  g_fixedNanoseconds.store(nanoseconds, std::memory_order_relaxed);
  g_fixed.store(true, std::memory_order_release);
}

void ResetClockForTest() { g_fixed.store(false, std::memory_order_release); }

bool LocalZoneAt(int64_t seconds, int32_t* offsetMinutes, bool* daylightSaving) {
  *offsetMinutes = 0;
  *daylightSaving = false;
  time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return false;
  *offsetMinutes = static_cast<int32_t>(local.tm_gmtoff / 60);
  *daylightSaving = local.tm_isdst > 0;
  return true;
}

void LocalZoneNow(int32_t* standardOffsetMinutes, bool* daylightSaving) {
  int32_t offset = 0;
  LocalZoneAt(ClockNow().seconds, &offset, daylightSaving);
  *standardOffsetMinutes = offset - (*daylightSaving ? 60 : 0);
}

bool LocalMakeTime(struct tm* tm, int64_t* seconds) {
  *seconds = 0;
  time_t result = 0;
  if (tm->tm_isdst >= 0) {
    if (!MakeTime(tm, &result)) return false;
    *seconds = result;
    return true;
  }
  // Normalise the fields first (hour 24, day 32 and the like), without any
  // zone, so that the wall-clock comparisons below see plain values.
  struct tm wall = *tm;
  wall.tm_wday = -1;
  if (timegm(&wall) == static_cast<time_t>(-1) && wall.tm_wday == -1) return false;
  struct tm asDaylight {};
  struct tm asStandard {};
  time_t daylight = 0;
  time_t standard = 0;
  if (ReadsAs(wall, 1, &daylight, &asDaylight)) {
    *tm = asDaylight;
    *seconds = daylight;
    return true;
  }
  if (ReadsAs(wall, 0, &standard, &asStandard)) {
    *tm = asStandard;
    *seconds = standard;
    return true;
  }
  // No reading gives back the same wall clock: a skipped hour. The
  // standard offset moves it forward; a zone that changed its standard
  // offset is left to the C library.
  struct tm fallback = wall;
  fallback.tm_isdst = 0;
  if (!MakeTime(&fallback, &result)) {
    fallback = wall;
    fallback.tm_isdst = -1;
    if (!MakeTime(&fallback, &result)) return false;
  }
  *tm = fallback;
  *seconds = result;
  return true;
}

int32_t GetTimeOfDay(uint32_t* seconds, uint32_t* microseconds) {
  // The clock seam, so tests move time instead of sleeping.
  ClockTimeT now = ClockNow();
  if (seconds != nullptr) *seconds = static_cast<uint32_t>(now.seconds);
  if (microseconds != nullptr)
    *microseconds = static_cast<uint32_t>(now.nanoseconds / 1000000) * 1000;
  return 0;
}
