// How the password encryption reports a failed call into the cryptography
// layer: a trace line naming the call and its error, then the error itself
// and the subsystem's entry naming the call in the calling thread's error
// buffer.
#pragma once

#include <cstdint>

#include "common/text/ArgListC.h"

// traceFormat ends with the error's conversion ("..., error %#lx"); the
// error is added to traceArgs for it. Posts the error as an HRESULT, then
// 0xE1B00004 with function.
void sec_ReportCryptoFailure(const char* traceFormat, ArgListC traceArgs, uint32_t error,
                             const char* function);
// The same with 0xE1B00005 and function's numeric argument.
void sec_ReportCryptoFailure(const char* traceFormat, ArgListC traceArgs, uint32_t error,
                             const char* function, uint32_t argument);
