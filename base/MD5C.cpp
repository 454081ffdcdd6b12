// The MD5 algorithm of RFC 1321: four rounds of sixteen steps on each
// 64-byte block, with the message length in bits appended little-endian.
#include "base/MD5C.h"

#include <cstring>

namespace {

uint32_t RotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

uint32_t LoadLittle(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void StoreLittle(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

void MD5C::Init() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  countLow_ = 0;
  countHigh_ = 0;
  fill_ = 0;
  std::memset(block_, 0, sizeof block_);
}

void MD5C::Transform(const uint8_t block[64]) {
  // Unrolled rounds: the file scan hashes every file it reports, so this is
  // on the agent's hot path.
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLittle(block + 4 * i);
  uint32_t a = state_[0];
  uint32_t b = state_[1];
  uint32_t c = state_[2];
  uint32_t d = state_[3];
#define F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define G(x, y, z) (((x) & (z)) + ((y) & ~(z)))
#define H(x, y, z) ((x) ^ (y) ^ (z))
#define I(x, y, z) ((y) ^ ((x) | ~(z)))
#define STEP(f, a, b, c, d, word, constant, shift) \
  (a) += (word) + (constant);                      \
  (a) += f((b), (c), (d));                         \
  (a) = RotateLeft((a), (shift)) + (b)
  STEP(F, a, b, c, d, x[0], 0xd76aa478u, 7);
  STEP(F, d, a, b, c, x[1], 0xe8c7b756u, 12);
  STEP(F, c, d, a, b, x[2], 0x242070dbu, 17);
  STEP(F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
  STEP(F, a, b, c, d, x[4], 0xf57c0fafu, 7);
  STEP(F, d, a, b, c, x[5], 0x4787c62au, 12);
  STEP(F, c, d, a, b, x[6], 0xa8304613u, 17);
  STEP(F, b, c, d, a, x[7], 0xfd469501u, 22);
  STEP(F, a, b, c, d, x[8], 0x698098d8u, 7);
  STEP(F, d, a, b, c, x[9], 0x8b44f7afu, 12);
  STEP(F, c, d, a, b, x[10], 0xffff5bb1u, 17);
  STEP(F, b, c, d, a, x[11], 0x895cd7beu, 22);
  STEP(F, a, b, c, d, x[12], 0x6b901122u, 7);
  STEP(F, d, a, b, c, x[13], 0xfd987193u, 12);
  STEP(F, c, d, a, b, x[14], 0xa679438eu, 17);
  STEP(F, b, c, d, a, x[15], 0x49b40821u, 22);
  STEP(G, a, b, c, d, x[1], 0xf61e2562u, 5);
  STEP(G, d, a, b, c, x[6], 0xc040b340u, 9);
  STEP(G, c, d, a, b, x[11], 0x265e5a51u, 14);
  STEP(G, b, c, d, a, x[0], 0xe9b6c7aau, 20);
  STEP(G, a, b, c, d, x[5], 0xd62f105du, 5);
  STEP(G, d, a, b, c, x[10], 0x02441453u, 9);
  STEP(G, c, d, a, b, x[15], 0xd8a1e681u, 14);
  STEP(G, b, c, d, a, x[4], 0xe7d3fbc8u, 20);
  STEP(G, a, b, c, d, x[9], 0x21e1cde6u, 5);
  STEP(G, d, a, b, c, x[14], 0xc33707d6u, 9);
  STEP(G, c, d, a, b, x[3], 0xf4d50d87u, 14);
  STEP(G, b, c, d, a, x[8], 0x455a14edu, 20);
  STEP(G, a, b, c, d, x[13], 0xa9e3e905u, 5);
  STEP(G, d, a, b, c, x[2], 0xfcefa3f8u, 9);
  STEP(G, c, d, a, b, x[7], 0x676f02d9u, 14);
  STEP(G, b, c, d, a, x[12], 0x8d2a4c8au, 20);
  STEP(H, a, b, c, d, x[5], 0xfffa3942u, 4);
  STEP(H, d, a, b, c, x[8], 0x8771f681u, 11);
  STEP(H, c, d, a, b, x[11], 0x6d9d6122u, 16);
  STEP(H, b, c, d, a, x[14], 0xfde5380cu, 23);
  STEP(H, a, b, c, d, x[1], 0xa4beea44u, 4);
  STEP(H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
  STEP(H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
  STEP(H, b, c, d, a, x[10], 0xbebfbc70u, 23);
  STEP(H, a, b, c, d, x[13], 0x289b7ec6u, 4);
  STEP(H, d, a, b, c, x[0], 0xeaa127fau, 11);
  STEP(H, c, d, a, b, x[3], 0xd4ef3085u, 16);
  STEP(H, b, c, d, a, x[6], 0x04881d05u, 23);
  STEP(H, a, b, c, d, x[9], 0xd9d4d039u, 4);
  STEP(H, d, a, b, c, x[12], 0xe6db99e5u, 11);
  STEP(H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
  STEP(H, b, c, d, a, x[2], 0xc4ac5665u, 23);
  STEP(I, a, b, c, d, x[0], 0xf4292244u, 6);
  STEP(I, d, a, b, c, x[7], 0x432aff97u, 10);
  STEP(I, c, d, a, b, x[14], 0xab9423a7u, 15);
  STEP(I, b, c, d, a, x[5], 0xfc93a039u, 21);
  STEP(I, a, b, c, d, x[12], 0x655b59c3u, 6);
  STEP(I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
  STEP(I, c, d, a, b, x[10], 0xffeff47du, 15);
  STEP(I, b, c, d, a, x[1], 0x85845dd1u, 21);
  STEP(I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
  STEP(I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
  STEP(I, c, d, a, b, x[6], 0xa3014314u, 15);
  STEP(I, b, c, d, a, x[13], 0x4e0811a1u, 21);
  STEP(I, a, b, c, d, x[4], 0xf7537e82u, 6);
  STEP(I, d, a, b, c, x[11], 0xbd3af235u, 10);
  STEP(I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
  STEP(I, b, c, d, a, x[9], 0xeb86d391u, 21);
#undef STEP
#undef I
#undef H
#undef G
#undef F
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void MD5C::Update(const void* bytes, uint32_t length) {
  if (length == 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  uint32_t bitsLow = length << 3;
  countLow_ += bitsLow;
  if (countLow_ < bitsLow) ++countHigh_;
  countHigh_ += length >> 29;
  while (length > 0) {
    if (fill_ == 0 && length >= 64) {  // whole blocks straight from the input
      Transform(in);
      in += 64;
      length -= 64;
      continue;
    }
    uint32_t take = 64 - fill_;
    if (take > length) take = length;
    std::memcpy(block_ + fill_, in, take);
    fill_ += take;
    in += take;
    length -= take;
    if (fill_ == 64) {
      Transform(block_);
      fill_ = 0;
    }
  }
}

void MD5C::Finish() {
  uint8_t bits[8];
  StoreLittle(bits, countLow_);
  StoreLittle(bits + 4, countHigh_);
  block_[fill_++] = 0x80;
  if (fill_ > 56) {
    std::memset(block_ + fill_, 0, 64 - fill_);
    Transform(block_);
    fill_ = 0;
  }
  std::memset(block_ + fill_, 0, 56 - fill_);
  std::memcpy(block_ + 56, bits, 8);
  Transform(block_);
  fill_ = 0;
}

void MD5C::GetDigest(uint8_t digest[16]) const {
  for (int i = 0; i < 4; ++i) StoreLittle(digest + 4 * i, state_[i]);
}

void MD5C::GetHexDigest(char* out) const {
  static const char kHex[] = "0123456789abcdef";
  uint8_t digest[16];
  GetDigest(digest);
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[32] = 0;
}
