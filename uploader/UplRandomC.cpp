#include "uploader/UplRandomC.h"

#include <cmath>
#include <ctime>

#include "os/status/IgnoreStatus.h"

namespace {
UplRandomC* g_random = nullptr;
}

void UplRandomC::Seed(int32_t seed) {
  state_ = static_cast<uint32_t>(seed);
  (void)Next(0, 32767);
}

int32_t UplRandomC::Next(int32_t low, int32_t high) {
  state_ = state_ * 214013u + 2531011u;
  const int32_t v = static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
  if (low == 0 && high == 32767) return v;
  return static_cast<int32_t>(
      std::floor(v / 32768.0 * (static_cast<double>(high) - low + 1) + low));
}

UplRandomC* UplRandom() {
  if (g_random == nullptr) {
    g_random = new UplRandomC();
    timespec boot{};
    IgnoreStatus(clock_gettime(CLOCK_MONOTONIC, &boot),
                 "the monotonic clock reads on every Linux machine");
    const uint64_t ticks =
        static_cast<uint64_t>(boot.tv_sec) * 1000u + static_cast<uint64_t>(boot.tv_nsec) / 1000000u;
    g_random->Seed(
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(time(nullptr)) + ticks)));
  }
  return g_random;
}

void UplReleaseRandom() {
  delete g_random;
  g_random = nullptr;
}
