// Scoped settings for the date and time tests: the time zone (TZ, with
// tzset so localtime_r sees it) and a fixed clock. Both are restored when
// the scope ends.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "common/time/Clock.h"

class ScopedZoneC {
 public:
  explicit ScopedZoneC(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZoneC() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedZoneC(const ScopedZoneC&) = delete;
  ScopedZoneC& operator=(const ScopedZoneC&) = delete;

 private:
  std::optional<std::string> saved_;
};

class ScopedClockC {
 public:
  explicit ScopedClockC(int64_t seconds, int32_t nanoseconds = 0) {
    SetClockForTest(seconds, nanoseconds);
  }
  ~ScopedClockC() { ResetClockForTest(); }
  ScopedClockC(const ScopedClockC&) = delete;
  ScopedClockC& operator=(const ScopedClockC&) = delete;
};

// Seconds since 1970 of a UTC date and time.
inline int64_t UtcSeconds(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm));
}
