// Code-point functions shared by the string implementations, the formatter,
// the number parser and the text encodings: reading and writing UTF-8
// sequences of one to six bytes, sequence sizes, decimal digit values of
// every script, and simple upper/lower case mapping.
//
// UTF-8 here follows the original six-byte form (31-bit values). Surrogates
// and values above U+10FFFF pass through like any other value; overlong
// forms are accepted as they come. Malformed input reads as U+FFFD. All
// functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <span>

inline constexpr uint32_t kReplacementCodePoint = 0xFFFD;

// True for c below 0x110000.
bool CodePointIsValid(uint32_t c);

// 0 to 9 for a decimal digit of any script the digit table knows (and for
// U+3007, the ideographic zero); -1 otherwise.
int32_t CodePointDigitValue(uint32_t c);
bool CodePointIsDigit(uint32_t c);

// The simple case mapping, or c itself when c has none.
uint32_t CodePointToUpper(uint32_t c);
uint32_t CodePointToLower(uint32_t c);

// The rows those mappings are made of, ascending and not overlapping: a
// code point in [first, last] maps to itself plus delta, one in no row to
// itself. All lie in the Basic Multilingual Plane. For callers that build a
// table of their own in one pass over the rows rather than one look-up per
// code point.
struct CodePointCaseRowT {
  uint16_t first;
  uint16_t last;
  int32_t delta;
};
std::span<const CodePointCaseRowT> CodePointUpperCaseRows();
std::span<const CodePointCaseRowT> CodePointLowerCaseRows();

// Reads the code point at *cursor and advances the cursor past the bytes
// used. A malformed sequence gives U+FFFD; the cursor then moves past the
// lead byte and the continuation bytes that follow it, never beyond the
// length the lead byte announced. Reads stop at the first byte that is not a
// continuation byte, so a NUL-terminated text is never overrun.
uint32_t Utf8Decode(const char** cursor);

// Number of leading 1 bits of the byte at p (0 to 8).
int32_t Utf8LeadingOnes(const char* p);

// 2 to 6 when the byte at p leads a sequence of that length, else 1.
int32_t Utf8SequenceSize(const char* p);

// Bytes needed to encode c: 1 to 6, or 0 for values with the top bit set.
int32_t Utf8EncodedSize(uint32_t c);

// Writes c's sequence at *cursor and advances the cursor by
// Utf8EncodedSize(c) bytes (nothing for a size of 0).
void Utf8Encode(char** cursor, uint32_t c);
