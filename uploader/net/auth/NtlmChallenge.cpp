// Checks of a server's NTLM challenge, bare or inside a SPNEGO answer.
#include "uploader/net/auth/NtlmChallenge.h"

#include <cstring>

namespace {

constexpr uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};
constexpr uint32_t kChallengeType = 2;
// The fixed part every challenge has: signature, type, target-name
// fields, flags, the server's nonce.
constexpr size_t kFixedPart = 32;
constexpr size_t kTargetNameFields = 12;
constexpr size_t kFlags = 20;
// The target-information fields follow eight reserved bytes; a message
// too short to hold them has none.
constexpr size_t kTargetInfoFields = 40;

// Target-information pair ids whose values have one size.
constexpr uint16_t kAvEol = 0;
constexpr uint16_t kAvFlags = 6;      // 4 bytes
constexpr uint16_t kAvTimestamp = 7;  // 8 bytes
// Ids 1 to 5 and 9 carry UTF-16 names: an even number of bytes.
bool IsNamePair(uint16_t id) { return (id >= 1 && id <= 5) || id == 9; }

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The security buffer whose fields (length, maximum length, offset) start
// at fields: its bytes in *start and *size when it lies inside the message.
NtlmVerdictE ReadBuffer(const uint8_t* data, size_t length, size_t fields, size_t* start,
                        size_t* size) {
  const uint16_t bufferLength = Read16(data + fields);
  const uint16_t maxLength = Read16(data + fields + 2);
  const uint32_t offset = Read32(data + fields + 4);
  if (bufferLength > maxLength) return NtlmVerdictE::kLengthPastMax;
  // An empty buffer's offset still points into the message (or just past
  // it): packages compute with it all the same.
  if (offset > length || bufferLength > length - offset) return NtlmVerdictE::kBufferOutside;
  *start = offset;
  *size = bufferLength;
  return NtlmVerdictE::kWellFormed;
}

NtlmVerdictE CheckPairs(const uint8_t* pairs, size_t size) {
  // An empty target information holds no pairs to end.
  if (size == 0) return NtlmVerdictE::kWellFormed;
  size_t pos = 0;
  while (size - pos >= 4) {
    const uint16_t id = Read16(pairs + pos);
    const uint16_t valueLength = Read16(pairs + pos + 2);
    pos += 4;
    if (valueLength > size - pos) return NtlmVerdictE::kPairTruncated;
    if ((id == kAvEol && valueLength != 0) || (id == kAvFlags && valueLength != 4) ||
        (id == kAvTimestamp && valueLength != 8) || (IsNamePair(id) && valueLength % 2 != 0)) {
      return NtlmVerdictE::kPairSize;
    }
    if (id == kAvEol) return NtlmVerdictE::kWellFormed;
    pos += valueLength;
  }
  return pos == size ? NtlmVerdictE::kPairsNotEnded : NtlmVerdictE::kPairTruncated;
}

// A DER element: its tag and where its contents lie.
struct ElementT {
  uint8_t tag = 0;
  size_t start = 0;
  size_t size = 0;
};

// Reads the element at *pos of data[0, end) and moves *pos past it; false
// when it is not a whole element with a definite length (low tag numbers
// only: SPNEGO uses no others).
bool ReadElement(const uint8_t* data, size_t end, size_t* pos, ElementT* element) {
  if (end - *pos < 2) return false;
  element->tag = data[*pos];
  if ((element->tag & 0x1F) == 0x1F) return false;
  size_t at = *pos + 1;
  size_t size = data[at++];
  if (size >= 0x80) {
    const size_t count = size & 0x7F;
    if (count == 0 || count > 4 || end - at < count) return false;
    size = 0;
    for (size_t i = 0; i < count; ++i) size = (size << 8) | data[at++];
  }
  if (size > end - at) return false;
  element->start = at;
  element->size = size;
  *pos = at + size;
  return true;
}

// The identifier of NTLM as SPNEGO names it (1.3.6.1.4.1.311.2.2.10).
constexpr uint8_t kNtlmOid[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x02, 0x0a};

bool StartsWithSignature(const uint8_t* data, size_t length) {
  return length >= sizeof(kSignature) && std::memcmp(data, kSignature, sizeof(kSignature)) == 0;
}

}  // namespace

const char* NtlmVerdictText(NtlmVerdictE verdict) {
  switch (verdict) {
    case NtlmVerdictE::kWellFormed:
      return "well formed";
    case NtlmVerdictE::kTooShort:
      return "shorter than 32 bytes";
    case NtlmVerdictE::kBadSignature:
      return "no NTLMSSP signature";
    case NtlmVerdictE::kWrongType:
      return "not a challenge message";
    case NtlmVerdictE::kLengthPastMax:
      return "a buffer longer than its maximum length";
    case NtlmVerdictE::kBufferOutside:
      return "a buffer outside the message";
    case NtlmVerdictE::kNoTargetName:
      return "an empty target name";
    case NtlmVerdictE::kPairTruncated:
      return "a target-information pair cut short";
    case NtlmVerdictE::kPairSize:
      return "a target-information pair of the wrong size";
    case NtlmVerdictE::kPairsNotEnded:
      return "target information without its end";
    case NtlmVerdictE::kNegotiateUnreadable:
      return "an unreadable Negotiate answer";
  }
  return "unknown";
}

NtlmVerdictE CheckNtlmChallenge(const uint8_t* data, size_t length) {
  if (data == nullptr) length = 0;
  if (length < kFixedPart) return NtlmVerdictE::kTooShort;
  if (!StartsWithSignature(data, length)) return NtlmVerdictE::kBadSignature;
  if (Read32(data + 8) != kChallengeType) return NtlmVerdictE::kWrongType;
  size_t start = 0;
  size_t size = 0;
  NtlmVerdictE verdict = ReadBuffer(data, length, kTargetNameFields, &start, &size);
  if (verdict != NtlmVerdictE::kWellFormed) return verdict;
  // A server names its target: the client always asks for it. The system's
  // NTLM package writes through a null pointer when the name is empty.
  if (size == 0) return NtlmVerdictE::kNoTargetName;
  if (length < kTargetInfoFields + 8) return NtlmVerdictE::kWellFormed;
  verdict = ReadBuffer(data, length, kTargetInfoFields, &start, &size);
  if (verdict != NtlmVerdictE::kWellFormed) return verdict;
  return CheckPairs(data + start, size);
}

NtlmChallengeFieldsT ReadNtlmChallengeFields(const uint8_t* data, size_t length) {
  NtlmChallengeFieldsT fields;
  if (data == nullptr || length < kFixedPart) return fields;
  fields.flags = Read32(data + kFlags);
  if (length >= kTargetInfoFields + 8) fields.targetInfoLength = Read16(data + kTargetInfoFields);
  return fields;
}

NtlmVerdictE CheckNegotiateChallenge(const uint8_t* data, size_t length) {
  if (data == nullptr) length = 0;
  if (StartsWithSignature(data, length)) return CheckNtlmChallenge(data, length);
  // negTokenResp: [1] { SEQUENCE { [0] state, [1] mechanism, [2] token,
  // [3] integrity check } }, each field optional. Anything else is left
  // to the package.
  if (length == 0 || data[0] != 0xA1) return NtlmVerdictE::kWellFormed;
  size_t pos = 0;
  ElementT outer;
  ElementT sequence;
  if (!ReadElement(data, length, &pos, &outer)) return NtlmVerdictE::kNegotiateUnreadable;
  pos = outer.start;
  const size_t outerEnd = outer.start + outer.size;
  if (!ReadElement(data, outerEnd, &pos, &sequence) || sequence.tag != 0x30) {
    return NtlmVerdictE::kNegotiateUnreadable;
  }
  bool ntlm = false;
  const uint8_t* token = nullptr;
  size_t tokenLength = 0;
  pos = sequence.start;
  const size_t sequenceEnd = sequence.start + sequence.size;
  while (pos < sequenceEnd) {
    ElementT field;
    if (!ReadElement(data, sequenceEnd, &pos, &field)) return NtlmVerdictE::kNegotiateUnreadable;
    size_t inner = field.start;
    ElementT value;
    const size_t fieldEnd = field.start + field.size;
    if (!ReadElement(data, fieldEnd, &inner, &value) || inner != fieldEnd) {
      return NtlmVerdictE::kNegotiateUnreadable;
    }
    if (field.tag == 0xA1) {
      if (value.tag != 0x06) return NtlmVerdictE::kNegotiateUnreadable;
      ntlm = value.size == sizeof(kNtlmOid) &&
             std::memcmp(data + value.start, kNtlmOid, sizeof(kNtlmOid)) == 0;
    } else if (field.tag == 0xA2) {
      if (value.tag != 0x04) return NtlmVerdictE::kNegotiateUnreadable;
      token = data + value.start;
      tokenLength = value.size;
    }
  }
  if (token == nullptr) return NtlmVerdictE::kWellFormed;
  if (ntlm || StartsWithSignature(token, tokenLength)) {
    return CheckNtlmChallenge(token, tokenLength);
  }
  return NtlmVerdictE::kWellFormed;
}
