// The conversion parser shared by the formatter and ArgListC::FromVaList.
#include "common/text/FormatConversion.h"

#include "base/CodePoint.h"

namespace {

// The code point at p without moving past the terminator; *after receives
// the position after it.
uint32_t Peek(const char* p, const char** after) {
  if (*p == 0) {
    *after = p;
    return 0;
  }
  const char* q = p;
  uint32_t c = Utf8Decode(&q);
  *after = q;
  return c;
}

int DigitValue(uint32_t c) { return c == 0 ? -1 : CodePointDigitValue(c); }

bool IsZeroDigit(uint32_t c) { return DigitValue(c) == 0; }

// Reads a run of decimal digits of any script, saturating at the ceiling.
int32_t ReadNumber(const char** cursor) {
  int64_t value = 0;
  for (;;) {
    const char* after;
    int digit = DigitValue(Peek(*cursor, &after));
    if (digit < 0) break;
    value = value * 10 + digit;
    if (value > kFormatNumberCeiling) value = kFormatNumberCeiling;
    *cursor = after;
  }
  return static_cast<int32_t>(value);
}

// After a "*": a single digit and "$" name the argument's position.
void ReadStarPosition(const char** cursor, int32_t* position) {
  const char* afterDigit;
  int digit = DigitValue(Peek(*cursor, &afterDigit));
  if (digit < 0) return;
  const char* afterDollar;
  if (Peek(afterDigit, &afterDollar) != '$') return;
  *position = digit;
  *cursor = afterDollar;
}

}  // namespace

void ParseFormatConversion(const char** cursor, FormatConversionT* conversion) {
  FormatConversionT& conv = *conversion;
  conv = FormatConversionT();
  const char* p = *cursor;
  const char* next;
  uint32_t c = Peek(p, &next);

  if (IsZeroDigit(c)) {
    conv.padChar = c;
    p = next;
    c = Peek(p, &next);
  }

  // Digits here are a position when "$" follows, else already the width.
  bool widthRead = false;
  if (DigitValue(c) >= 0) {
    const char* end = p;
    int32_t number = ReadNumber(&end);
    const char* afterDollar;
    if (Peek(end, &afterDollar) == '$') {
      conv.position = number;
      p = afterDollar;
    } else {
      conv.width = number;
      p = end;
      widthRead = true;
    }
    c = Peek(p, &next);
  }

  if (!widthRead) {
    for (;; p = next, c = Peek(p, &next)) {
      if (c == '-') {
        conv.leftAlign = true;
      } else if (c == '+') {
        conv.plusSign = true;
      } else if (c == ' ') {
        conv.blankSign = true;
      } else if (c == '#') {
        conv.alternate = true;
      } else {
        break;
      }
    }
    if (!conv.leftAlign && IsZeroDigit(c)) {
      conv.padChar = c;
      p = next;
      c = Peek(p, &next);
    }
    if (c == '*') {
      conv.widthStar = true;
      p = next;
      ReadStarPosition(&p, &conv.widthPosition);
    } else if (DigitValue(c) >= 0) {
      conv.width = ReadNumber(&p);
    }
    c = Peek(p, &next);
  }

  if (c == '.') {
    conv.hasPrecision = true;
    p = next;
    c = Peek(p, &next);
    if (c == '*') {
      conv.precisionStar = true;
      p = next;
      ReadStarPosition(&p, &conv.precisionPosition);
    } else if (DigitValue(c) >= 0) {
      conv.precision = ReadNumber(&p);
      conv.padChar = 0x20;
    }
    c = Peek(p, &next);
  }

  for (;; p = next, c = Peek(p, &next)) {
    if (c == 'h') {
      if (conv.hCount < 2) ++conv.hCount;  // "hh" is the most that means anything
    } else if (c == 'l') {
      if (conv.lCount < 2) ++conv.lCount;
    } else if (c == 'j' || c == 'z' || c == 'q' || c == 'L') {
      conv.wide64 = true;
    } else {
      break;
    }
  }

  conv.conversion = c;
  *cursor = next;  // equals p when the format ended
}

bool FormatConversionTakesArgument(uint32_t conversion) {
  switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'b':
    case 'p':
    case 'c':
    case 'C':
    case 's':
    case 'S':
    case 't':
      return true;
    default:
      return false;
  }
}
