// MD5 digests (RFC 1321), used for the digests of files the inventory
// records. Update may be called with pieces of any size.
#pragma once

#include <cstdint>

class MD5C {
 public:
  MD5C() { Init(); }

  void Init();
  void Update(const void* bytes, uint32_t length);
  // Pads, appends the bit count and runs the last block.
  void Finish();
  // The digest after Finish: A, B, C, D, each little-endian.
  void GetDigest(uint8_t digest[16]) const;
  // The digest as 32 lower-case hexadecimal digits and a NUL; the buffer
  // holds at least 33 bytes.
  void GetHexDigest(char* out) const;

 private:
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint32_t countLow_;
  uint32_t countHigh_;
  uint8_t block_[64];
  uint32_t fill_;
};
