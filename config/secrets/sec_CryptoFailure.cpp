// Reporting failed calls into the cryptography layer.
#include "config/secrets/sec_CryptoFailure.h"

#include "common/errors/ErrCatalog.h"
#include "config/secrets/sec_Trace.h"
#include "os/errors/Win32Error.h"
#include "os/status/StatusCodes.h"

namespace {

void TraceAndPostError(const char* traceFormat, ArgListC traceArgs, uint32_t error) {
  traceArgs.Add(static_cast<unsigned long>(error));
  sec_traceCryptoApi.Print(traceFormat, traceArgs);
  // A Windows error number becomes its 0x8007xxxx status; a status stays.
  const uint32_t code = static_cast<uint32_t>(HresultFromWin32(error));
  PostError(code, StatusDefaultText(code));
}

}  // namespace

void sec_ReportCryptoFailure(const char* traceFormat, ArgListC traceArgs, uint32_t error,
                             const char* function) {
  TraceAndPostError(traceFormat, traceArgs, error);
  PostError(kErrCryptFunctionFailed, StatusDefaultText(kErrCryptFunctionFailed), Args(function));
}

void sec_ReportCryptoFailure(const char* traceFormat, ArgListC traceArgs, uint32_t error,
                             const char* function, uint32_t argument) {
  TraceAndPostError(traceFormat, traceArgs, error);
  PostError(kErrCryptFunctionArgFailed, StatusDefaultText(kErrCryptFunctionArgFailed),
            Args(function).Add(static_cast<unsigned long>(argument)));
}
