// Code-point functions: UTF-8 sequences, decimal digit values and case
// mapping over small tables of code-point ranges.
#include "base/CodePoint.h"

#include <cstddef>

namespace {

struct DigitRowC {
  uint16_t first;
  uint16_t last;  // has the value 9; the code points before it count down
};

// Decimal digit ranges in ascending order. Rows of nine code points are
// scripts whose zero is not a digit of their own (or lies elsewhere).
const DigitRowC kDigitRows[] = {
    {0x0030, 0x0039},  // ASCII
    {0x0660, 0x0669},  // Arabic-Indic
    {0x06F0, 0x06F9},  // extended Arabic-Indic
    {0x0966, 0x096F},  // Devanagari
    {0x09E6, 0x09EF},  // Bengali
    {0x0A66, 0x0A6F},  // Gurmukhi
    {0x0AE6, 0x0AEF},  // Gujarati
    {0x0B66, 0x0B6F},  // Oriya
    {0x0BE7, 0x0BEF},  // Tamil, 1 to 9
    {0x0C66, 0x0C6F},  // Telugu
    {0x0CE6, 0x0CEF},  // Kannada
    {0x0D66, 0x0D6F},  // Malayalam
    {0x0E50, 0x0E59},  // Thai
    {0x0ED0, 0x0ED9},  // Lao
    {0x0F20, 0x0F29},  // Tibetan
    {0x1040, 0x1049},  // Myanmar
    {0x1369, 0x1371},  // Ethiopic, 1 to 9
    {0x17E0, 0x17E9},  // Khmer
    {0x1810, 0x1819},  // Mongolian
    {0x3021, 0x3029},  // Hangzhou numerals, 1 to 9
    {0xFF10, 0xFF19},  // fullwidth
};

constexpr uint32_t kIdeographicZero = 0x3007;

using CaseRowC = CodePointCaseRowT;

#include "base/CodePointCaseTables.inc"

template <size_t N>
uint32_t MapCase(const CaseRowC (&rows)[N], uint32_t c) {
  // Probing row 1 first settles the ASCII and Latin-1 rows at the start of
  // the tables, which most text hits, in one or two steps.
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(N) - 1;
  int32_t probe = high >= 1 ? 1 : 0;
  while (low <= high) {
    const CaseRowC& row = rows[probe];
    if (c < row.first) {
      high = probe - 1;
    } else if (c > row.last) {
      low = probe + 1;
    } else {
      return static_cast<uint32_t>(static_cast<int64_t>(c) + row.delta);
    }
    probe = (low + high) / 2;
  }
  return c;
}

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

bool CodePointIsValid(uint32_t c) { return c < 0x110000; }

int32_t CodePointDigitValue(uint32_t c) {
  for (const DigitRowC& row : kDigitRows) {
    if (c < row.first) break;
    if (c <= row.last) return 9 - static_cast<int32_t>(row.last - c);
  }
  return c == kIdeographicZero ? 0 : -1;
}

bool CodePointIsDigit(uint32_t c) { return CodePointDigitValue(c) != -1; }

uint32_t CodePointToUpper(uint32_t c) { return MapCase(kUpperCaseRows, c); }

uint32_t CodePointToLower(uint32_t c) { return MapCase(kLowerCaseRows, c); }

std::span<const CodePointCaseRowT> CodePointUpperCaseRows() { return kUpperCaseRows; }

std::span<const CodePointCaseRowT> CodePointLowerCaseRows() { return kLowerCaseRows; }

int32_t Utf8LeadingOnes(const char* p) {
  unsigned b = static_cast<unsigned char>(*p);
  int32_t n = 0;
  while (n < 8 && (b & (0x80u >> n)) != 0) ++n;
  return n;
}

int32_t Utf8SequenceSize(const char* p) {
  int32_t n = Utf8LeadingOnes(p);
  return (n >= 2 && n <= 6) ? n : 1;
}

uint32_t Utf8Decode(const char** cursor) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
  int32_t ones = Utf8LeadingOnes(*cursor);
  if (ones == 0) {
    *cursor += 1;
    return p[0];
  }
  if (ones == 1 || ones > 6) {
    *cursor += 1;
    return kReplacementCodePoint;
  }
  // Payload bits of the lead byte: 5 for a 2-byte sequence down to 1 for 6.
  uint32_t value = p[0] & (0x7Fu >> ones);
  for (int32_t i = 1; i < ones; ++i) {
    if (!IsContinuation(p[i])) {
      // A 2-byte lead followed by a non-continuation byte leaves the cursor
      // just past the lead; longer forms skip the continuation bytes seen.
      *cursor += i;
      return kReplacementCodePoint;
    }
    value = (value << 6) | (p[i] & 0x3Fu);
  }
  *cursor += ones;
  return value;
}

int32_t Utf8EncodedSize(uint32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  if (c < 0x200000) return 4;
  if (c < 0x4000000) return 5;
  if (c < 0x80000000) return 6;
  return 0;
}

void Utf8Encode(char** cursor, uint32_t c) {
  static const unsigned char kLeadMarks[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  int32_t size = Utf8EncodedSize(c);
  if (size == 0) return;
  unsigned char* out = reinterpret_cast<unsigned char*>(*cursor);
  if (size == 1) {
    out[0] = static_cast<unsigned char>(c);
  } else {
    for (int32_t i = size - 1; i > 0; --i) {
      out[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      c >>= 6;
    }
    out[0] = static_cast<unsigned char>(kLeadMarks[size] | c);
  }
  *cursor += size;
}
