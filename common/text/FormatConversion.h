// The grammar of one conversion of a format ("%-08.3ld", "%2$s", "%*1$x").
//
// The formatter and ArgListC::FromVaList both read conversions through this
// one parser, so the arguments a C variable list is scanned for are exactly
// the ones the formatter later consumes.
//
// A conversion is: "%"; an optional zero digit (any script's digit of value
// 0, which becomes the padding character); an optional position "n$";
// flags "-", "+", " ", "#"; when not left-aligned an optional zero digit
// again; a width (digits, or "*" with an optional single digit and "$");
// a precision ("." then digits or "*"; digits reset the padding character
// to the blank); length letters h, l, j, z, q, L; the conversion character.
#pragma once

#include <cstdint>

// Numbers in a format are read with this ceiling, so a long run of digits
// cannot overflow.
constexpr int32_t kFormatNumberCeiling = 1 << 30;

struct FormatConversionT {
  uint32_t padChar = 0x20;
  int32_t position = -1;  // n of "n$"; -1 when none
  bool leftAlign = false;
  bool plusSign = false;
  bool blankSign = false;
  bool alternate = false;
  int32_t width = -1;  // digits of the width; -1 when none
  // "*": the width comes from an argument, the next one or, with "*n$", the
  // one at position n (-1 when no position was named).
  bool widthStar = false;
  int32_t widthPosition = -1;
  bool hasPrecision = false;
  int32_t precision = 0;  // digits after "."; 0 when there were none
  bool precisionStar = false;
  int32_t precisionPosition = -1;
  int32_t hCount = 0;       // "h" letters, counted up to 2
  int32_t lCount = 0;       // "l" letters, counted up to 2
  bool wide64 = false;      // "j", "z", "q" or "L": a 64-bit integer
  uint32_t conversion = 0;  // 0 when the format ended inside the conversion
};

// Reads one conversion from NUL-terminated UTF-8 text; *cursor points just
// after the "%" and is left after the conversion character (or at the
// terminator).
void ParseFormatConversion(const char** cursor, FormatConversionT* conversion);

// True for the conversion characters that consume an argument.
bool FormatConversionTakesArgument(uint32_t conversion);
