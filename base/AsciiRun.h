// Scans for plain ASCII text, eight bytes at a time: the string, cleaning
// and comparing code passes over such runs without decoding them one code
// point at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The length of the run at the start of bytes[0, length) whose every byte
// lies in [lowest, 0x7F]. lowest is at most 0x80.
inline size_t AsciiRunLength(const char* bytes, size_t length, unsigned char lowest) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const uint64_t below = kOnes * lowest;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    // A byte of 0x80 or more sets its own high bit; with all bytes below
    // 0x80, the lowest byte under lowest sets the high bit of its
    // difference (borrows only flow upward from such a byte).
    if (((word | ((word - below) & ~word)) & kHighs) != 0) break;
  }
  while (i < length) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < lowest || byte >= 0x80) break;
    ++i;
  }
  return i;
}
