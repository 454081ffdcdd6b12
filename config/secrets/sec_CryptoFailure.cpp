// Reporting failed calls into the cryptography layer.
#include "config/secrets/sec_CryptoFailure.h"

#include "common/errors/ErrCatalog.h"
#include "config/secrets/sec_Trace.h"
#include "os/crypto/CryptStatus.h"

namespace {

// A Windows error number becomes 0x8007xxxx; an HRESULT stays as it is.
uint32_t AsHresult(uint32_t error) {
  return static_cast<int32_t>(error) > 0 ? 0x80070000u | (error & 0xFFFFu) : error;
}

void TraceAndPostError(const char* traceFormat, ArgListC traceArgs, uint32_t error) {
  traceArgs.Add(static_cast<unsigned long>(error));
  sec_traceCryptoApi.Print(traceFormat, traceArgs);
  const uint32_t code = AsHresult(error);
  PostError(code, CryptStatusText(code));
}

}  // namespace

void sec_ReportCryptoFailure(const char* traceFormat, ArgListC traceArgs, uint32_t error,
                             const char* function) {
  TraceAndPostError(traceFormat, traceArgs, error);
  PostError(kErrCryptFunctionFailed, CryptStatusText(kErrCryptFunctionFailed), Args(function));
}

void sec_ReportCryptoFailure(const char* traceFormat, ArgListC traceArgs, uint32_t error,
                             const char* function, uint32_t argument) {
  TraceAndPostError(traceFormat, traceArgs, error);
  PostError(kErrCryptFunctionArgFailed, CryptStatusText(kErrCryptFunctionArgFailed),
            Args(function).Add(static_cast<unsigned long>(argument)));
}
