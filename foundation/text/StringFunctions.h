// The agent's additions to the common library's strings and string arrays.
//
// The common StringC carries what every deliverable shares; the agent adds
// a 64-bit number parser, a truth test for option values, Latin-1 and
// automation-string conversions, escaping, replacing, translating,
// trimming, splitting and joining. They are free functions over StringC
// (the string they work on comes first) and never change their arguments,
// except TrimLeft, which trims in place.
//
// Indexes are code-point indexes. An "after" index of -1 starts a forward
// search at the first character.
#pragma once

#include <cstdint>
#include <memory>

#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"

class BstrHolderC;

// The characters the splitting functions trim from pieces: blank and tab.
const StringC& BlankCharacters();
// Frees the text BlankCharacters made, for a module that unloads; the next
// call makes it again.
void ReleaseBlankCharacters();

// Parses a signed 64-bit number with the rules of StringC::ToLong: leading
// blanks, one sign, base 0 choosing by a "0b"/"0x"/"0" prefix, Unicode
// decimal digits and the letters as digits 10 to 35, trailing blanks.
// *status: 0; kStatusNumberBadBase (base outside 0..36); kStatusNumberMissing
// (no number after blanks, sign or prefix); kStatusNumberNoDigit;
// kStatusNumberOverflow (beyond 64 bits, where 0 is returned, or beyond the
// signed range, where the value is returned as the 64-bit type wraps it);
// kStatusNumberTrailingText (the value read is still returned). *end
// receives the index where reading stopped. status and end may be null.
int64_t ToInt64(const StringC& text, int32_t* status = nullptr, int32_t base = 10,
                uint32_t* end = nullptr);

// True exactly for "TRUE", "T", "1", "YES", "ON", "OK", "ENABLED" and
// "ACTIVE" in any case, without blanks around them.
bool IsTrue(const StringC& text);

// The text as NUL-terminated "iso-8859-1" bytes (characters outside Latin-1
// become "~"); give them back with FreeLatin1 on the same string.
char* ToLatin1(const StringC& text);
void FreeLatin1(const StringC& text, char* bytes);
// Byte count of the Latin-1 form without the terminator.
int32_t Latin1Length(const StringC& text);

// The text as a new automation string in a holder that carries one
// reference for the caller (*holder). Returns 0, or E_OUTOFMEMORY
// (0x8007000E) with *holder null when memory runs out.
[[nodiscard]] int32_t ToBstr(const StringC& text, BstrHolderC** holder);

// Removes, in place, the leading characters that occur in set.
void TrimLeft(StringC& text, const StringC& set);
// A copy of text without the leading and trailing characters in set.
StringC TrimString(const StringC& text, const StringC& set);

// A copy with the first (or, with all, every) occurrence of what after
// index after replaced by with. Text that a replacement inserted is not
// searched again. An empty what replaces nothing.
StringC Replace(const StringC& text, const StringC& what, const StringC& with, bool all = true,
                int32_t after = -1, bool ignoreCase = false);

// A copy in which the first (or, with all, every) character after index
// after that occurs in from becomes the character at the same index in to.
// A from longer than to is cut to the length of to.
StringC Translate(const StringC& text, const StringC& from, const StringC& to, bool all = true,
                  int32_t after = -1);

// A copy in which every character of set, and the escape character itself,
// is preceded by the escape character.
StringC Escape(const StringC& text, const StringC& set, uint32_t escape);
// Undoes Escape: each escape character is dropped and the character after
// it kept as it is; an escape character at the very end is dropped.
StringC Unescape(const StringC& text, uint32_t escape);

// The pieces of text between separator characters, as a new array. With
// trim each piece loses leading and trailing blanks and tabs; empty pieces
// are kept only with keepEmpty. An empty text gives no piece. Null only
// when memory runs out.
std::unique_ptr<StringArrayC> SplitString(const StringC& text, const StringC& separators,
                                          bool trim = false, bool keepEmpty = false);
// The same, except that a separator right after the escape character does
// not split; the escape characters stay in the pieces.
std::unique_ptr<StringArrayC> SplitStringEscaped(const StringC& text, const StringC& separators,
                                                 bool trim, bool keepEmpty, uint32_t escape);
// SplitString when the low 16 bits of escape are 0xFFFE or 0xFFFF (no
// escape character), SplitStringEscaped otherwise.
constexpr uint32_t kNoEscape = 0xFFFE;
std::unique_ptr<StringArrayC> Split(const StringC& text, const StringC& separators, bool trim,
                                    bool keepEmpty, uint32_t escape = kNoEscape);

// The elements in order with separator between neighbours.
StringC JoinStrings(const StringArrayC& array, const StringC& separator);

// Appends copies of every element of other to array, in order. False when
// memory ran out (the elements copied so far stay).
bool StringArrayAppendAll(StringArrayC& array, const StringArrayC& other);
// Empties array, then appends copies of every element of other. Assigning
// an array to itself changes nothing.
bool StringArrayAssign(StringArrayC& array, const StringArrayC& other);
// A new array holding copies of every element of other; null when memory
// runs out.
std::unique_ptr<StringArrayC> StringArrayCopy(const StringArrayC& other);
