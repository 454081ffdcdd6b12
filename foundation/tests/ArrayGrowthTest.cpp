// Array growth and shrinking.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/containers/ArrayGrowth.h"

namespace {

TEST(ResizeArrayBufferTest, GrowShrinkKeepAndFree) {
  const struct {
    const char* name;
    int32_t capacity;
    int32_t count;
    int32_t added;
    int32_t expectedCapacity;
  } kCases[] = {
      {"first allocation", 0, 0, 5, 21},   // 5 x 1.5 = 7, at least 5 + 16
      {"grow by percent", 40, 40, 1, 61},  // 41 x 1.5
      {"room left: kept", 40, 30, 5, 40}, {"shrink", 200, 10, 0, 26},  // 26 < 184 and 26 < 133
      {"near full: kept", 30, 20, 0, 30},                              // 36 is not below 30 - 16
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    int32_t capacity = tc.capacity;
    auto* data = static_cast<int32_t*>(tc.capacity > 0 ? std::malloc(tc.capacity * 4) : nullptr);
    for (int32_t i = 0; i < tc.count; ++i) data[i] = i * 7;
    auto* result = static_cast<int32_t*>(
        ResizeArrayBuffer(data, tc.count, tc.added, &capacity, sizeof(int32_t), 16, 50));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(capacity, tc.expectedCapacity);
    for (int32_t i = 0; i < tc.count; ++i) EXPECT_EQ(result[i], i * 7);
    std::free(result);
  }
}

TEST(ResizeArrayBufferTest, EmptyAndImpossibleSizes) {
  int32_t capacity = 4;
  void* data = std::malloc(16);
  EXPECT_EQ(ResizeArrayBuffer(data, 2, -2, &capacity, 4, 16, 50), nullptr);
  EXPECT_EQ(capacity, 0);

  // A count beyond the capacity never reads past the old buffer.
  capacity = 2;
  data = std::calloc(2, 4);
  void* grown = ResizeArrayBuffer(data, 10, 0, &capacity, 4, 0, 0);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(capacity, 10);
  // Too large: null, and the caller keeps its buffer and capacity.
  EXPECT_EQ(ResizeArrayBuffer(grown, 10, INT32_MAX - 10, &capacity, SIZE_MAX / 2, 0, 50), nullptr);
  EXPECT_EQ(capacity, 10);
  std::free(grown);
}

}  // namespace
