// A hash of a short run of bytes taken eight at a time, for the tables that
// hash every name or text a document or a hive repeats: a few multiplies a
// word instead of one a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint32_t WordHash(const char* bytes, size_t length) {
  uint64_t hash = length * 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 29;
  }
  if (i < length) {
    uint64_t word = 0;
    for (size_t k = 0; i + k < length; ++k) {
      word |= uint64_t{static_cast<uint8_t>(bytes[i + k])} << (8 * k);
    }
    hash = (hash ^ word) * 0xC4CEB9FE1A85EC53ull;
    hash ^= hash >> 29;
  }
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}
