// Checks of the challenges the libcurl upload path lets libcurl answer.
#include "uploader/UplCurlChallenge.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/Base64.h"
#include "uploader/net/auth/CredentialC.h"

namespace {

// The NTLM flag of extended session security (NTLMSSP_NEGOTIATE_EXTENDED_
// SESSIONSECURITY): without it libcurl answers with NTLMv1.
constexpr uint32_t kExtendedSessionSecurity = 0x00080000u;
// The flag that says the challenge carries target information: libcurl
// repeats it in its answer only then.
constexpr uint32_t kTargetInfoFlag = 0x00800000u;

// libcurl's NTLM answer: its buffer, and what it holds beside the names
// and the target information (the fixed fields, the LMv2 response, the
// NTLMv2 response's proof and blob header, and the blob's end).
constexpr size_t kCurlAnswerBuffer = 1024;
constexpr size_t kCurlAnswerFixed = 64 + 24 + 16 + 28 + 4;

CurlChallengeT Malformed(NtlmVerdictE verdict, bool ntlm) {
  return CurlChallengeT{CurlChallengeE::kMalformed, verdict, ntlm};
}

// One challenge with a token, of kind kCredNTLMToken or kCredNegotiateToken.
CurlChallengeT CheckToken(const std::string& challenge, int32_t kind, size_t maxTargetInfo) {
  const bool ntlm = kind == kCredNTLMToken;
  const char* token = challenge.c_str() + std::strlen(CredentialKindName(kind));
  while (*token == ' ' || *token == '\t') ++token;
  if (!IsBase64Token(token)) return Malformed(NtlmVerdictE::kBadSignature, ntlm);
  int length = 0;
  const std::unique_ptr<uint8_t[]> bytes(Base64Decode(token, &length));
  if (bytes == nullptr || length <= 0) return Malformed(NtlmVerdictE::kTooShort, ntlm);
  const auto size = static_cast<size_t>(length);
  const NtlmVerdictE verdict =
      ntlm ? CheckNtlmChallenge(bytes.get(), size) : CheckNegotiateChallenge(bytes.get(), size);
  if (verdict != NtlmVerdictE::kWellFormed) return Malformed(verdict, ntlm);
  if (ntlm) {
    const NtlmChallengeFieldsT fields = ReadNtlmChallengeFields(bytes.get(), size);
    if ((fields.flags & kExtendedSessionSecurity) == 0) {
      return CurlChallengeT{CurlChallengeE::kNtlmVersionOne, NtlmVerdictE::kWellFormed, true};
    }
    if ((fields.flags & kTargetInfoFlag) != 0 && fields.targetInfoLength > maxTargetInfo) {
      return CurlChallengeT{CurlChallengeE::kNtlmOversized, NtlmVerdictE::kWellFormed, true};
    }
  }
  return CurlChallengeT{CurlChallengeE::kAnswerable, NtlmVerdictE::kWellFormed, ntlm};
}

}  // namespace

CurlChallengeT CheckCurlChallenge(const char* value, size_t maxTargetInfo) {
  CurlChallengeT found;
  for (const std::string& challenge : SplitChallenges(value)) {
    const int32_t kind = CredentialKind(challenge.c_str());
    if (kind != kCredNTLMToken && kind != kCredNegotiateToken) continue;
    const CurlChallengeT checked = CheckToken(challenge, kind, maxTargetInfo);
    if (checked.kind != CurlChallengeE::kAnswerable) return checked;
    found.kind = CurlChallengeE::kAnswerable;
    found.ntlm = found.ntlm || checked.ntlm;
  }
  return found;
}

size_t CurlNtlmTargetInfoRoom(const std::string& user, const std::string& host) {
  const size_t used = kCurlAnswerFixed + 2 * (user.size() + host.size());
  return used < kCurlAnswerBuffer ? kCurlAnswerBuffer - used : 0;
}
