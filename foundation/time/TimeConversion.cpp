// Conversions between seconds since 1970 and broken-down times.

#include "foundation/time/TimeConversion.h"

// Each conversion checks for null, then lets the C library fill or normalise the caller's own
// record.
std::tm* LocalTimeCopy(int64_t time, std::tm* out) {
  if (out == nullptr) return nullptr;
  const auto value = static_cast<time_t>(time);
  return localtime_r(&value, out);
}

std::tm* UtcTimeCopy(int64_t time, std::tm* out) {
  if (out == nullptr) return nullptr;
  const auto value = static_cast<time_t>(time);
  return gmtime_r(&value, out);
}

int64_t MakeTime(std::tm* time) {
  if (time == nullptr) return -1;
  // -1 is also the true result for one second before 1970.
  return static_cast<int64_t>(std::mktime(time));
}
