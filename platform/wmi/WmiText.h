// WMI values and statuses as text: the text of a property value (and of
// an array value, its elements joined with ","), the symbolic name of a
// WMI status and the error text the WMI client posts with each failure.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/StringC.h"
#include "os/wmi/WmiValue.h"

class StringArrayC;

// A value as text into out (which starts empty): integers "%d"/"%u",
// reals right-aligned "%10.4f", texts as they are, booleans "TRUE" or
// "FALSE", empty and null values empty; an array's elements joined with
// ",". False (out empty) for a type without a text form.
bool VariantToText(int32_t cimType, const WmiValueT* value, StringC& out);
// Appends each element of a one-dimensional array value to list as text.
// False for a value that is not an array or has elements without a text.
bool SafeArrayToList(int32_t cimType, const WmiValueT* value, StringArrayC* list);

// The symbolic name of a WMI status ("WBEM_E_NOT_FOUND"), or "0x" and the
// value in lower-case hex for a status without one.
std::u16string WbemStatusName(int32_t status);
// The message text of status, or its symbolic name when there is none.
StringC WmiErrorText(int32_t status);

// UTF-16 text of a string and back.
std::u16string WmiWideText(const StringC& text);
StringC WmiString(std::u16string_view text);
