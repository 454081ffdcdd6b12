// The time of day of the trace lines.
#include <gtest/gtest.h>

#include <ctime>

#include "common/time/Clock.h"

namespace {

TEST(GetTimeOfDay, GivesSecondsAndWholeMillisecondsInMicroseconds) {
  uint32_t seconds = 0;
  uint32_t micros = 1;
  // The precise real-time clock: time() reads a coarse clock that can lag a
  // tick behind it across a second's boundary.
  auto now = [] {
    timespec at{};
    clock_gettime(CLOCK_REALTIME, &at);
    return at.tv_sec;
  };
  time_t before = now();
  EXPECT_EQ(GetTimeOfDay(&seconds, &micros), 0);
  time_t after = now();
  EXPECT_GE(seconds, static_cast<uint32_t>(before));
  EXPECT_LE(seconds, static_cast<uint32_t>(after));
  EXPECT_LT(micros, 1000000u);
  EXPECT_EQ(micros % 1000, 0u);
  EXPECT_EQ(GetTimeOfDay(nullptr, nullptr), 0);
}

}  // namespace
