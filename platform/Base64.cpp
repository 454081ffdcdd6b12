// Base64 encoding and lenient decoding.
#include "platform/Base64.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet (white space and line breaks included)
// count as 0, so a damaged text still decodes to something of the right
// length.
uint32_t ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

}  // namespace

size_t Base64EncodedLength(size_t size) { return (size + 2) / 3 * 4; }

void Base64EncodeTo(const uint8_t* data, size_t size, char* out) {
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 << 4) & 0x3F) | (b1 >> 4)];
    *out++ = kAlphabet[((b1 << 2) & 0x3F) | (b2 >> 6)];
    *out++ = kAlphabet[b2 & 0x3F];
  }
  if (i < size) {
    const uint32_t b0 = data[i];
    const uint32_t b1 = i + 1 < size ? data[i + 1] : 0;
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 << 4) & 0x3F) | (b1 >> 4)];
    *out++ = i + 1 < size ? kAlphabet[(b1 << 2) & 0x3F] : '=';
    *out++ = '=';
  }
}

char* Base64Encode(const uint8_t* data, uint32_t length) {
  size_t size = 0;
  if (data != nullptr) {
    size = length == kBase64TextLength ? std::strlen(reinterpret_cast<const char*>(data))
                                       : static_cast<size_t>(length);
  }
  // Sized in size_t: (length + 2) in 32 bits would wrap for the largest
  // lengths and give a buffer far too small.
  const size_t chars = Base64EncodedLength(size);
  char* text = new (std::nothrow) char[chars + 1];
  if (text == nullptr) return nullptr;
  Base64EncodeTo(data, size, text);
  text[chars] = '\0';
  return text;
}

uint8_t* Base64Decode(const char* text, int* outLength) {
  if (outLength != nullptr) *outLength = 0;
  const size_t chars = text != nullptr ? std::strlen(text) : 0;
  const size_t capacity = chars / 4 * 3 + 5;
  if (chars / 4 * 3 + 2 > static_cast<size_t>(INT_MAX)) return nullptr;
  uint8_t* bytes = new (std::nothrow) uint8_t[capacity];
  if (bytes == nullptr) return nullptr;
  size_t written = 0;
  for (size_t start = 0; start < chars; start += 4) {
    // Positions at or after the first "=" count as 0; so do positions past
    // the terminator, which are never read: the last group may be short.
    uint32_t v[4] = {0, 0, 0, 0};
    int n = 0;
    while (n < 4 && start + n < chars && text[start + n] != '=') {
      v[n] = ValueOf(text[start + n]);
      ++n;
    }
    const uint8_t group[3] = {static_cast<uint8_t>((v[0] << 2) | (v[1] >> 4)),
                              static_cast<uint8_t>((v[1] << 4) | (v[2] >> 2)),
                              static_cast<uint8_t>((v[2] << 6) | v[3])};
    for (int k = 0; k + 1 < n; ++k) bytes[written++] = group[k];
  }
  bytes[written] = 0;
  if (outLength != nullptr) *outLength = static_cast<int>(written);
  return bytes;
}
