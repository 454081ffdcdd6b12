// Reporting failures from the agent's own code.
//
// The catalogue code (ErrCatalogC, ErrCatSwitchC, GetErrCatalog, PostError,
// FormatErrorMessage, the entry syntax) is the common library's, compiled
// into each deliverable, so GetErrCatalog here is this deliverable's own
// switch with its own module catalogue on "allcat.%L.cat". This file adds
// the agent's entry points around it: texts without arguments, C variable
// argument lists, and reading a catalogue text without posting it.
//
// Every posting function returns the code it was given, whatever happened,
// so a caller can write `return PostErrorText(code, text);`. An entry whose
// severity is 0 ("#") is never posted; without an error buffer nothing is
// posted either.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "common/errors/ErrCatalog.h"
#include "common/text/StringC.h"

// The catalogue text of code (module catalogue, process catalogue, then the
// default text read in the entry syntax) into *result, unformatted; its
// severity (0 to 5) into *severity. Either pointer may be null.
void GetCatalogText(StringC* result, int32_t* severity, uint32_t code, const char* defaultText);

// Posts the unformatted catalogue text of code with its severity.
uint32_t PostErrorText(uint32_t code, const char* defaultText);

// The catalogue text of code formatted with the values of args. The values
// are read from args by the conversions of the default text (never of the
// catalogue text), so a translation may reorder or drop arguments through
// positional conversions but cannot change how they are read. A null
// default text counts as empty (and so reads no value).
void FormatErrorMessageV(StringC* result, int32_t* severity, uint32_t code, const char* defaultText,
                         va_list args);

// FormatErrorMessageV, then posts the result.
uint32_t PostErrorV(uint32_t code, const char* defaultText, va_list args);

// The catalogue text of code (or the message part of the default text),
// unformatted and not posted: for texts that are shown or logged.
StringC GetErrorMessage(uint32_t code, const char* defaultText);
