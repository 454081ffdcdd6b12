// Common words of the configuration code: the boolean texts, the empty text,
// the backslash and the suffixes that mark an option as fixed.
//
// "True" and "False" exist twice, as two pairs of separate objects with equal
// text: the first pair for the tracker's own comparisons, the second (with
// the empty text, "Yes" and "No") for the boolean parser of the environment
// and for the default builder, whose tables use BoolTrue, BoolFalse and
// EmptyText as defaults. Either pair compares equal to a value read from a
// preference.
#pragma once

#include "common/text/StringC.h"

namespace env_word {

// The first pair.
extern const StringC True;
extern const StringC False;

// One backslash, for building Windows-shaped paths.
extern const StringC Backslash;

// Appended to an option's name to form the names of its markers: the option
// X is fixed while XFixed or XFxd holds a true value.
extern const StringC Fixed;
extern const StringC Fxd;

// The second pair and the other words of the boolean parser.
extern const StringC BoolTrue;
extern const StringC BoolFalse;
extern const StringC EmptyText;
extern const StringC Yes;
extern const StringC No;

}  // namespace env_word
