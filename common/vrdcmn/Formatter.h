// The formatter: the one printf-style engine behind StringC::Format and the
// string factory's Format and FormatToString.
//
// The format is a string of code points, the arguments an ArgListC of typed
// values, so conversions may name their argument by position ("%2$s").
// Besides the C conversions (d i u x X o p c s and "%%") it formats binary
// numbers (b), code points (C), StringC values and GUIDs (S), time values
// (t), the current date (D) and time (T) and the text of the C library's
// error number saved on entry (!). Any other conversion character prints
// itself. Missing arguments format as 0, a blank or the empty text.
//
// Widths are limited to kFormatMaxWidth code points of padding, so neither a
// format nor an argument can make the output arbitrarily long.
#pragma once

#include <cstdint>

#include "common/text/StringImplI.h"

class ArgListC;

constexpr int64_t kFormatMaxWidth = 65536;

// Formats, calling output with context and each code point in turn.
// Returns false when the text could not be produced whole (output threw,
// memory ran out); what was handed to output by then stands.
bool FormatWithCallback(FormatOutputFn output, void* context, StringImplI* format,
                        const ArgListC& args);

// A new string implementation (no reference added yet) holding the
// formatted text; null when it could not be produced whole (never a text
// cut short).
StringImplI* FormatToStringImpl(StringImplI* format, const ArgListC& args);
