// GuidT: the 16-byte globally unique identifier of class ids, interface ids
// and the formatter's GUID values.
//
// The layout is the one every GUID travels in: a 32-bit part, two 16-bit
// parts and eight single bytes, in that order and without padding, so a
// GUID read from a file or a registry value maps onto it byte for byte.
#pragma once

#include <cstdint>

struct GuidT {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend constexpr bool operator==(const GuidT& a, const GuidT& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
  }
};

static_assert(sizeof(GuidT) == 16, "a GUID is 16 bytes without padding");
