// The NTLM server's challenge message (the second of the exchange): first
// through the check every challenge meets before the security package
// reads it and the reader of its flags and target-information length, then
// as the NTLM authoriser takes it, after its first message.
#include "tests/fuzz/HandshakeFuzz.h"
#include "uploader/net/auth/NTLMAuthoriserC.h"
#include "uploader/net/auth/NtlmChallenge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  (void)NtlmVerdictText(CheckNtlmChallenge(data, size));
  (void)ReadNtlmChallengeFields(data, size);
  UseFuzzNtlmUser();
  NTLMAuthoriserC ntlm(nullptr);
  RunHandshake(&ntlm, "NTLM", kCredNTLM, kCredNTLMToken, data, size);
  return 0;
}
