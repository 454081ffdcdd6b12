// The NTLM server's challenge message (the second of the exchange) as the
// NTLM authoriser takes it, after its first message.
#include "tests/fuzz/HandshakeFuzz.h"
#include "uploader/net/auth/NTLMAuthoriserC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  UseFuzzNtlmUser();
  NTLMAuthoriserC ntlm(nullptr);
  RunHandshake(&ntlm, "NTLM", kCredNTLM, kCredNTLMToken, data, size);
  return 0;
}
