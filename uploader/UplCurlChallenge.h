// What the libcurl upload path makes of a server's or proxy's
// authentication challenge before libcurl answers it: libcurl forms the
// NTLM answer itself, trusting the challenge as it comes, and answers with
// NTLMv1 a challenge that does not ask for extended session security. Such
// a challenge, and one the own network stack's check refuses, is never
// answered. A pure function over the header's text, no state.
#pragma once

#include <cstddef>
#include <string>

#include "uploader/net/auth/NtlmChallenge.h"

enum class CurlChallengeE : int32_t {
  kNone = 0,        // no NTLM or Negotiate token: nothing libcurl forms an answer from
  kAnswerable,      // an NTLM or Negotiate token that may be answered
  kMalformed,       // a token the own stack's check refuses
  kNtlmVersionOne,  // a well-formed NTLM challenge libcurl would answer with NTLMv1
  kNtlmOversized,   // an NTLM challenge whose target information no answer could hold
};

struct CurlChallengeT {
  CurlChallengeE kind = CurlChallengeE::kNone;
  // What is wrong with a malformed token.
  NtlmVerdictE verdict = NtlmVerdictE::kWellFormed;
  // The token was an NTLM challenge (a bare one, not inside Negotiate).
  bool ntlm = false;
};

// Checks the value of one WWW-Authenticate or Proxy-Authenticate header
// (null reads as empty): each of its challenges with a token, "NTLM <token>"
// and "Negotiate <token>", is decoded and checked as the own stack checks
// it; an NTLM challenge must also ask for extended session security, the
// flag on which libcurl answers with NTLMv2, and carry no more than
// maxTargetInfo bytes of target information (which the answer repeats). The
// first challenge that fails decides; otherwise kAnswerable when a token
// was seen, else kNone.
CurlChallengeT CheckCurlChallenge(const char* value, size_t maxTargetInfo);

// The most target information libcurl's NTLM answer can repeat for user
// (as configured, "DOMAIN\\user" or "user") from this computer (host, its
// unqualified name): libcurl forms the answer in a buffer of 1,024 bytes,
// names in UTF-16.
size_t CurlNtlmTargetInfoRoom(const std::string& user, const std::string& host);
