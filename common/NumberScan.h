// The integer scan shared by StringC::ToLong and ToInt64: both read blanks,
// a sign, a base prefix and digits by one rule and differ only in the width
// of the result, so the reading lives here once.
#pragma once

#include <cstdint>

class StringC;

// Reads an integer from text: blanks (tab, line feed, carriage return,
// space, no-break space), an optional sign with blanks after it, a prefix
// "0x"/"0b" (base 0 or the prefix's base) or, with base 0, a leading 0 for
// octal, then digits of base (letters from 10 up; base 1 takes 0 and 1),
// then blanks. *magnitude receives the digits' value and *negative the sign;
// the caller checks the value against its signed range.
// Returns 0; kStatusNumberBadBase (base outside 0..36, *end 0);
// kStatusNumberMissing (nothing after blanks, sign or prefix);
// kStatusNumberNoDigit; kStatusNumberOverflow (the digits passed largest:
// *end just past the digit that did); kStatusNumberTrailingText (the value
// read is still given). On the failures *magnitude is 0. *end receives the
// index where reading stopped.
[[nodiscard]] int32_t ScanInteger(const StringC& text, int32_t base, uint64_t largest,
                                  uint64_t* magnitude, bool* negative, uint32_t* end);
