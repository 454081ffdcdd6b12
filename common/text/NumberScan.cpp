// The integer scan shared by the 32-bit and the 64-bit string parsers.
#include "common/text/NumberScan.h"

#include "base/CodePoint.h"
#include "common/text/StringC.h"

namespace {

bool IsBlank(uint32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == 0xA0; }

}  // namespace

int32_t ScanInteger(const StringC& text, int32_t base, uint64_t largest, uint64_t* magnitude,
                    bool* negative, uint32_t* end) {
  *magnitude = 0;
  *negative = false;
  *end = 0;
  if (base < 0 || base > 36) return kStatusNumberBadBase;
  const int32_t length = text.Length();
  int32_t i = 0;
  auto at = [&](int32_t index) { return index < length ? text.CharAt(index) : 0u; };
  auto skipBlanks = [&]() {
    while (i < length && IsBlank(at(i))) ++i;
  };
  auto fail = [&](int32_t status) {
    *end = static_cast<uint32_t>(i);
    return status;
  };
  skipBlanks();
  if (i >= length) return fail(kStatusNumberMissing);
  if (at(i) == '+' || at(i) == '-') {
    *negative = at(i) == '-';
    ++i;
    skipBlanks();
    if (i >= length) return fail(kStatusNumberMissing);
  }
  if (CodePointDigitValue(at(i)) == 0 && i + 1 < length) {
    uint32_t next = at(i + 1);
    bool prefix = false;
    if ((next == 'b' || next == 'B') && (base == 0 || base == 2)) {
      base = 2;
      prefix = true;
    } else if ((next == 'x' || next == 'X') && (base == 0 || base == 16)) {
      base = 16;
      prefix = true;
    } else if (base == 0) {
      base = 8;
    }
    if (prefix) {
      i += 2;
      if (i >= length) return fail(kStatusNumberMissing);
    }
  } else if (base == 0) {
    base = 10;
  }
  auto digitOf = [&](uint32_t c) -> int32_t {
    int32_t v = CodePointDigitValue(c);
    if (v < 0 && base > 10) {
      if (c >= 'a' && c <= 'z') v = static_cast<int32_t>(c - 'a') + 10;
      if (c >= 'A' && c <= 'Z') v = static_cast<int32_t>(c - 'A') + 10;
    }
    if (v < 0) return -1;
    if (v < base || (base == 1 && v == 1)) return v;
    return -1;
  };
  if (digitOf(at(i)) < 0) return fail(kStatusNumberNoDigit);
  const auto ubase = static_cast<uint64_t>(base);
  uint64_t value = 0;
  while (i < length) {
    int32_t d = digitOf(at(i));
    if (d < 0) break;
    const auto digit = static_cast<uint64_t>(d);
    if (value > (largest - digit) / ubase) {
      ++i;
      return fail(kStatusNumberOverflow);
    }
    value = value * ubase + digit;
    ++i;
  }
  skipBlanks();
  *magnitude = value;
  *end = static_cast<uint32_t>(i);
  return i >= length ? 0 : kStatusNumberTrailingText;
}
