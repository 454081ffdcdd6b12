// Array growth, the windowless message box, time wrappers and the module
// object count.

#include "foundation/GeneralHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/system/Atomic.h"

namespace {

int32_t g_moduleLocks = 0;

}  // namespace

int ShowMessageBox(void* /*window*/, const char* text, const char* caption, uint32_t style) {
  std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  static const int kButtons[][3] = {
      {kIdOk, 0, 0},                         // kMbOk
      {kIdOk, kIdCancel, 0},                 // kMbOkCancel
      {kIdAbort, kIdRetry, kIdIgnore},       // kMbAbortRetryIgnore
      {kIdYes, kIdNo, kIdCancel},            // kMbYesNoCancel
      {kIdYes, kIdNo, 0},                    // kMbYesNo
      {kIdRetry, kIdCancel, 0},              // kMbRetryCancel
      {kIdCancel, kIdTryAgain, kIdContinue}  // kMbCancelTryContinue
  };
  const uint32_t kind = style & 0xF;
  if (kind >= sizeof kButtons / sizeof kButtons[0]) return kIdOk;
  const uint32_t button = (style >> 8) & 0xF;
  if (button < 3 && kButtons[kind][button] != 0) return kButtons[kind][button];
  return kButtons[kind][0];
}

void FreeObject(void* pointer) { ::operator delete(pointer); }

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
  return static_cast<int64_t>(std::mktime(time));
}

int32_t LockModule() { return AtomicIncrement(&g_moduleLocks); }

int32_t UnlockModule() { return AtomicDecrement(&g_moduleLocks); }

int32_t ModuleLockCount() { return __atomic_load_n(&g_moduleLocks, __ATOMIC_SEQ_CST); }
