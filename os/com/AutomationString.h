// Automation strings: length-prefixed UTF-16 text in char16_t units, laid
// out as on Windows (a 32-bit byte count just before the first unit and a
// terminating zero unit after the last), so both deliverables agree on it.
#pragma once

#include <cstdint>

using BSTR = char16_t*;

// A new automation string of length units copied from text (or zero-filled
// when text is null); null when memory runs out.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
// A new automation string of a NUL-terminated text; null for null.
BSTR SysAllocString(const char16_t* text);
void SysFreeString(BSTR text);
// Number of units; 0 for null.
uint32_t SysStringLen(BSTR text);
uint32_t SysStringByteLen(BSTR text);
