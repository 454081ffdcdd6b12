// Helpers shared by the date and time sources: reading fixed-width digit
// fields of a text, posting a status of the date-and-time set, and the
// range that dates are clamped into. Internal to those sources.
#pragma once

#include <cstdint>

#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"
#include "common/text/StringC.h"

namespace datetime_detail {

constexpr int32_t kFirstYear = 1970;
constexpr int32_t kEndYear = 2038;

// Posts code with its default text and returns it as a status.
inline int32_t Post(int32_t code, const char* text, const ArgListC& args) {
  return static_cast<int32_t>(PostError(static_cast<uint32_t>(code), text, args));
}

inline bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// The number of count decimal digits at start; false when one is missing
// or is not a digit.
inline bool ReadDigits(const StringC& text, int32_t start, int32_t count, int32_t* value) {
  int32_t result = 0;
  for (int32_t i = start; i < start + count; ++i) {
    uint32_t c = i < text.Length() ? text.CharAt(i) : 0;
    if (!IsDigit(c)) return false;
    result = result * 10 + static_cast<int32_t>(c - '0');
  }
  *value = result;
  return true;
}

// 1-based position of the first non-digit among count characters at
// start, or 0 when all are digits.
inline int32_t FirstNonDigit(const StringC& text, int32_t start, int32_t count) {
  for (int32_t i = start; i < start + count; ++i) {
    if (!IsDigit(text.CharAt(i))) return i + 1;
  }
  return 0;
}

inline int64_t FloorMod(int64_t a, int64_t b) {
  int64_t r = a % b;
  return r < 0 ? r + b : r;
}

}  // namespace datetime_detail
