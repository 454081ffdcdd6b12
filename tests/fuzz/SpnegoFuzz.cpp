// The Negotiate server's answer token (SPNEGO) as the Negotiate
// authoriser takes it, after its first token.
#include "tests/fuzz/HandshakeFuzz.h"
#include "uploader/net/auth/HTTPKerberosAuthoriserC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  UseFuzzNtlmUser();
  HTTPKerberosAuthoriserC negotiate(nullptr);
  RunHandshake(&negotiate, "Negotiate", kCredNegotiate, kCredNegotiateToken, data, size);
  return 0;
}
