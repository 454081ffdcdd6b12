// The shape of a server's NTLM challenge (the second message of the
// handshake), checked before the security package sees it: the package
// trusts the offsets and lengths in the message, and a hostile server can
// point them anywhere. Pure functions over bytes, no state.
#pragma once

#include <cstddef>
#include <cstdint>

enum class NtlmVerdictE : int32_t {
  kWellFormed = 0,
  kTooShort,             // fewer than the 32 bytes of the fixed part
  kBadSignature,         // not "NTLMSSP\0"
  kWrongType,            // a message other than the challenge (type 2)
  kLengthPastMax,        // a buffer's length above its maximum length
  kBufferOutside,        // a buffer reaching past the end of the message
  kNoTargetName,         // an empty target name (the system's package fails on it)
  kPairTruncated,        // a target-info pair running past its buffer
  kPairSize,             // a target-info pair of the wrong size for its id
  kPairsNotEnded,        // target-info pairs without the end-of-list pair
  kNegotiateUnreadable,  // a Negotiate answer whose structure cannot be read
};

// What is wrong with the message, in a few words ("well formed" when
// nothing is).
const char* NtlmVerdictText(NtlmVerdictE verdict);

// Checks the challenge message of length bytes at data (null reads as
// empty): signature, type 2, at least 32 bytes, a target name that is not
// empty, the target name and (when the message is long enough to hold its
// fields) the target information inside the message with lengths not above
// their maximum, and the
// target-information pairs whole and ended by the end-of-list pair.
NtlmVerdictE CheckNtlmChallenge(const uint8_t* data, size_t length);

// The flags of a challenge and the length of its target information (0
// when the message is too short to hold the target-information fields):
// read from a message CheckNtlmChallenge found well formed, all 0 from one
// shorter than the fixed part.
struct NtlmChallengeFieldsT {
  uint32_t flags = 0;
  size_t targetInfoLength = 0;
};
NtlmChallengeFieldsT ReadNtlmChallengeFields(const uint8_t* data, size_t length);

// Checks a server's Negotiate token: a bare NTLM message is checked as
// above; a SPNEGO answer (negTokenResp) is read, and its response token is
// checked as above when the chosen mechanism is NTLM or the token is an NTLM
// message. Tokens of other mechanisms are well formed here (their
// package reads them itself); a SPNEGO answer whose structure cannot be
// read is kNegotiateUnreadable.
NtlmVerdictE CheckNegotiateChallenge(const uint8_t* data, size_t length);
