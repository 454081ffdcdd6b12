// NTLM challenge messages and SPNEGO answers for the tests, well formed or
// broken on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ntlmtest {

using BytesT = std::vector<uint8_t>;

inline void Put16(BytesT* bytes, size_t at, uint32_t value) {
  (*bytes)[at] = static_cast<uint8_t>(value);
  (*bytes)[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void Put32(BytesT* bytes, size_t at, uint32_t value) {
  Put16(bytes, at, value & 0xFFFF);
  Put16(bytes, at + 2, value >> 16);
}

inline BytesT FromHex(const std::string& hex) {
  BytesT bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// One target-information pair.
inline BytesT Pair(uint16_t id, const BytesT& value) {
  BytesT bytes(4);
  Put16(&bytes, 0, id);
  Put16(&bytes, 2, static_cast<uint32_t>(value.size()));
  bytes.insert(bytes.end(), value.begin(), value.end());
  return bytes;
}

// A UTF-16LE name.
inline BytesT Utf16(const std::string& text) {
  BytesT bytes;
  for (char c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(0);
  }
  return bytes;
}

// Target information of a domain, a host and a time stamp, with extra
// bytes of padding in one more name pair, ended.
inline BytesT TargetInfo(size_t padding = 0) {
  BytesT info = Pair(2, Utf16("WYTEST"));
  const BytesT host = Pair(1, Utf16("SERVER"));
  info.insert(info.end(), host.begin(), host.end());
  const BytesT stamp = Pair(7, BytesT(8, 0x11));
  info.insert(info.end(), stamp.begin(), stamp.end());
  if (padding != 0) {
    const BytesT pad = Pair(5, BytesT(padding, 0x41));
    info.insert(info.end(), pad.begin(), pad.end());
  }
  const BytesT end = Pair(0, {});
  info.insert(info.end(), end.begin(), end.end());
  return info;
}

// Offsets of the fields of a challenge message.
constexpr size_t kType = 8;
constexpr size_t kNameFields = 12;
constexpr size_t kInfoFields = 40;

// A well-formed challenge: 56 bytes of fields (with the version), the
// target name, then the target information.
inline BytesT Challenge(const BytesT& info = TargetInfo()) {
  const BytesT name = Utf16("WYTEST");
  BytesT bytes(56, 0);
  const char signature[] = "NTLMSSP";
  for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(signature[i]);
  Put32(&bytes, kType, 2);
  Put16(&bytes, kNameFields, static_cast<uint32_t>(name.size()));
  Put16(&bytes, kNameFields + 2, static_cast<uint32_t>(name.size()));
  Put32(&bytes, kNameFields + 4, 56);
  // Unicode, request target, NTLM, always sign, target type domain,
  // extended session security, target info, version.
  Put32(&bytes, 20, 0x02898205);
  for (size_t i = 24; i < 32; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  Put16(&bytes, kInfoFields, static_cast<uint32_t>(info.size()));
  Put16(&bytes, kInfoFields + 2, static_cast<uint32_t>(info.size()));
  Put32(&bytes, kInfoFields + 4, static_cast<uint32_t>(56 + name.size()));
  bytes[48] = 10;  // version 10.0, build 20348, revision 15
  Put16(&bytes, 50, 20348);
  bytes[55] = 15;
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.insert(bytes.end(), info.begin(), info.end());
  return bytes;
}

// A DER element.
inline BytesT Der(uint8_t tag, const BytesT& content) {
  BytesT bytes{tag};
  const size_t size = content.size();
  if (size < 0x80) {
    bytes.push_back(static_cast<uint8_t>(size));
  } else if (size <= 0xFF) {
    bytes.insert(bytes.end(), {0x81, static_cast<uint8_t>(size)});
  } else if (size <= 0xFFFF) {
    bytes.insert(bytes.end(), {0x82, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
  } else {
    bytes.insert(bytes.end(), {0x83, static_cast<uint8_t>(size >> 16),
                               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
  }
  bytes.insert(bytes.end(), content.begin(), content.end());
  return bytes;
}

inline const BytesT kNtlmOid = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x02, 0x0a};
inline const BytesT kKerberosOid = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x02};

// A SPNEGO answer (accept-incomplete) choosing mechanism (none when
// empty) with token (none when empty).
inline BytesT SpnegoAnswer(const BytesT& mechanism, const BytesT& token) {
  BytesT fields = Der(0xA0, Der(0x0A, {1}));
  if (!mechanism.empty()) {
    const BytesT mech = Der(0xA1, Der(0x06, mechanism));
    fields.insert(fields.end(), mech.begin(), mech.end());
  }
  if (!token.empty()) {
    const BytesT response = Der(0xA2, Der(0x04, token));
    fields.insert(fields.end(), response.begin(), response.end());
  }
  return Der(0xA1, Der(0x30, fields));
}

// The challenge of a server that crashed a security package: 32 bytes,
// an empty target name whose offset lies far past the message.
inline const char* const kCrashingChallengeHex =
    "4e544c4d53535000020000000000410000000041414141436742414143674241";

}  // namespace ntlmtest
