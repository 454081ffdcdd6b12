// Growth and shrinking of a plain array buffer.

#include "foundation/containers/ArrayGrowth.h"

#include <cstdlib>
#include <cstring>

void* ResizeArrayBuffer(void* data, int32_t count, int32_t added, int32_t* capacity,
                        size_t elementSize, int32_t minSlack, int32_t growthPercent) {
  if (capacity == nullptr) return nullptr;
  const int64_t needed = int64_t{count} + added;
  if (needed <= 0) {
    std::free(data);
    *capacity = 0;
    return nullptr;
  }
  const int64_t slack = minSlack > 0 ? minSlack : 0;
  const int64_t growth = growthPercent > 0 ? growthPercent : 0;
  const int64_t current = *capacity > 0 ? *capacity : 0;
  int64_t candidate = needed * (100 + growth) / 100;
  if (candidate < needed + slack) candidate = needed + slack;

  const bool grow = current < needed;
  const bool shrink = candidate < current - slack && candidate < current * 100 / (100 + growth);
  if (!grow && !shrink) return data;

  if (candidate > INT32_MAX || elementSize == 0 ||
      static_cast<uint64_t>(candidate) > SIZE_MAX / elementSize) {
    return nullptr;
  }
  void* fresh = std::malloc(static_cast<size_t>(candidate) * elementSize);
  if (fresh == nullptr) return nullptr;
  int64_t keep = count < needed ? count : needed;
  if (keep > current) keep = current;  // never read past the old buffer
  if (keep > 0 && data != nullptr) {
    std::memcpy(fresh, data, static_cast<size_t>(keep) * elementSize);
  }
  std::free(data);
  *capacity = static_cast<int32_t>(candidate);
  return fresh;
}
