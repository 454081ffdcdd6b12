// UplRandomC: the upload library's random numbers (the delay before an
// upload): a linear congruential generator, one per process, seeded on
// first use.
#pragma once

#include <cstdint>

class UplRandomC {
 public:
  // state = seed, then one value is drawn and dropped.
  void Seed(int32_t seed);
  // A number in low .. high: state = state * 214013 + 2531011, v = the
  // state's bits 16..30; (0, 32767) gives v itself, any other range
  // floor(v / 32768.0 * (high - low + 1) + low).
  int32_t Next(int32_t low, int32_t high);

  int32_t State() const { return static_cast<int32_t>(state_); }

 private:
  uint32_t state_ = 0;
};

// The process's generator, seeded on first use from the clock (seconds
// since 1970 plus the milliseconds since boot).
UplRandomC* UplRandom();
// Deletes the process's generator (the library unloads).
void UplReleaseRandom();
