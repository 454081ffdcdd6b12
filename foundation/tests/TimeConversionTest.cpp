// Conversions into the caller's broken-down time record.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "foundation/time/TimeConversion.h"

namespace {

TEST(TimeHelpersTest, ConversionsCopyIntoTheCallersRecord) {
  std::tm utc{};
  ASSERT_EQ(UtcTimeCopy(86400 + 3661, &utc), &utc);
  EXPECT_EQ(utc.tm_year, 70);
  EXPECT_EQ(utc.tm_mday, 2);
  EXPECT_EQ(utc.tm_hour, 1);
  EXPECT_EQ(utc.tm_min, 1);
  std::tm local{};
  const int64_t when = 1700000000;
  ASSERT_EQ(LocalTimeCopy(when, &local), &local);
  EXPECT_EQ(MakeTime(&local), when);
  EXPECT_EQ(LocalTimeCopy(when, nullptr), nullptr);
}

}  // namespace
