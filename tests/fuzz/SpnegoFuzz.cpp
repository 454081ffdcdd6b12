// The Negotiate server's answer token (SPNEGO): first through the check
// of the NTLM challenge it may carry, then as the Negotiate authoriser
// takes it, after its first token.
#include "tests/fuzz/HandshakeFuzz.h"
#include "uploader/net/auth/HTTPKerberosAuthoriserC.h"
#include "uploader/net/auth/NtlmChallenge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  (void)NtlmVerdictText(CheckNegotiateChallenge(data, size));
  UseFuzzNtlmUser();
  HTTPKerberosAuthoriserC negotiate(nullptr);
  RunHandshake(&negotiate, "Negotiate", kCredNegotiate, kCredNegotiateToken, data, size);
  return 0;
}
