// Checks of the challenges the libcurl upload path lets libcurl answer.
#include "uploader/UplCurlChallenge.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/Base64.h"
#include "uploader/net/auth/CredentialC.h"

namespace {

// The NTLM flag of extended session security (NTLMSSP_NEGOTIATE_EXTENDED_
// SESSIONSECURITY), in the challenge's flags at byte 20.
constexpr uint32_t kExtendedSessionSecurity = 0x00080000u;
// The flag that says the challenge carries target information, whose
// length is at byte 40 of a challenge of at least 48 bytes.
constexpr uint32_t kTargetInfoFlag = 0x00800000u;
constexpr size_t kFlagsAt = 20;
constexpr size_t kTargetInfoAt = 40;
constexpr size_t kTargetInfoFieldsEnd = 48;

// libcurl's NTLM answer: its buffer, and what it holds beside the names
// and the target information (the fixed fields, the LMv2 response, the
// NTLMv2 response's proof and blob header, and the blob's end).
constexpr size_t kCurlAnswerBuffer = 1024;
constexpr size_t kCurlAnswerFixed = 64 + 24 + 16 + 28 + 4;

uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The target information's length as libcurl takes it: 0 without its flag.
size_t TargetInfoLength(const uint8_t* challenge, size_t size) {
  if ((Read32(challenge + kFlagsAt) & kTargetInfoFlag) == 0 || size < kTargetInfoFieldsEnd)
    return 0;
  return static_cast<size_t>(challenge[kTargetInfoAt] | (challenge[kTargetInfoAt + 1] << 8));
}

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
  // A well-formed challenge has its flags: its fixed part is whole.
  if (ntlm && (Read32(bytes.get() + kFlagsAt) & kExtendedSessionSecurity) == 0) {
    return CurlChallengeT{CurlChallengeE::kNtlmVersionOne, NtlmVerdictE::kWellFormed, true};
  }
  if (ntlm && TargetInfoLength(bytes.get(), size) > maxTargetInfo) {
    return CurlChallengeT{CurlChallengeE::kNtlmOversized, NtlmVerdictE::kWellFormed, true};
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
