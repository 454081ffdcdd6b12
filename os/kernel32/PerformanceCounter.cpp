// The performance counter over CLOCK_MONOTONIC.
#include "os/kernel32/PerformanceCounter.h"

#include <time.h>

int QueryPerformanceCounter(int64_t* count) {
  if (count == nullptr) return 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  *count = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  return 1;
}

int QueryPerformanceFrequency(int64_t* frequency) {
  if (frequency == nullptr) return 0;
  *frequency = 1000000;
  return 1;
}
