// DES as FIPS 46-3 gives it, computed bit by bit from the standard's tables:
// the cipher protects short passwords, so clarity beats speed.
#include "config/secrets/sec_DesC.h"

#include <cstring>

#include "config/secrets/sec_Trace.h"

namespace {

// The standard's tables; bit 1 is the most significant bit of the input.
// clang-format off
constexpr uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kFinalPermutation[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
constexpr uint8_t kExpansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,
                                    8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
                                    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25,
                                    24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                      26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                      3,  9, 19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                  10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                  63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                  14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                  23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                  41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                  44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// clang-format on

// Picks the bits that table names (1-based, counted from the most
// significant of inBits) into a value of count bits.
uint64_t Permute(uint64_t input, int inBits, const uint8_t* table, int count) {
  uint64_t output = 0;
  for (int i = 0; i < count; ++i) {
    output = (output << 1) | ((input >> (inBits - table[i])) & 1);
  }
  return output;
}

uint32_t RoundFunction(uint32_t right, uint64_t roundKey) {
  const uint64_t mixed = Permute(right, 32, kExpansion, 48) ^ roundKey;
  uint32_t substituted = 0;
  for (int box = 0; box < 8; ++box) {
    const unsigned six = static_cast<unsigned>((mixed >> (42 - 6 * box)) & 0x3F);
    const unsigned row = ((six >> 4) & 2) | (six & 1);
    const unsigned column = (six >> 1) & 0xF;
    substituted = (substituted << 4) | kSBoxes[box][row * 16 + column];
  }
  return static_cast<uint32_t>(Permute(substituted, 32, kPermutation, 32));
}

void MakeSchedule(const uint8_t* key, int direction, uint64_t schedule[16]) {
  uint64_t key64 = 0;
  for (int i = 0; i < 8; ++i) key64 = (key64 << 8) | key[i];
  uint64_t chosen = Permute(key64, 64, kChoice1, 56);
  uint32_t c = static_cast<uint32_t>(chosen >> 28) & 0x0FFFFFFF;
  uint32_t d = static_cast<uint32_t>(chosen) & 0x0FFFFFFF;
  for (int round = 0; round < 16; ++round) {
    for (int r = 0; r < kRotations[round]; ++r) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    const uint64_t cd = (static_cast<uint64_t>(c) << 28) | d;
    // Deciphering runs the same rounds with the round keys in reverse.
    schedule[direction == 0 ? round : 15 - round] = Permute(cd, 56, kChoice2, 48);
  }
  sec_WipeBytes(&key64, sizeof key64);
  sec_WipeBytes(&chosen, sizeof chosen);
  sec_WipeBytes(&c, sizeof c);
  sec_WipeBytes(&d, sizeof d);
}

}  // namespace

sec_DesC::sec_DesC(sec_KeyGeneratorC* keyGenerator) : sec_EncryptionAlgorithmC(keyGenerator) {
  sec_traceAlgorithm.Print("DES algorithm created", NoArgs);
}

sec_BufferC* sec_DesC::GetKey() {
  if (KeyGenerator() == nullptr) return nullptr;
  sec_BufferC* key = KeyGenerator()->GenerateKey();
  if (key != nullptr && key->Size() < 8) {
    delete key;
    return nullptr;
  }
  return key;
}

void sec_DesC::Crypt(const uint8_t* key, uint8_t* bytes, uint32_t length, int direction) {
  uint64_t schedule[16];
  MakeSchedule(key, direction, schedule);
  for (uint32_t offset = 0; offset + 8 <= length; offset += 8) {
    uint8_t* block = bytes + offset;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | block[i];
    value = Permute(value, 64, kInitialPermutation, 64);
    uint32_t left = static_cast<uint32_t>(value >> 32);
    uint32_t right = static_cast<uint32_t>(value);
    for (int round = 0; round < 16; ++round) {
      const uint32_t next = left ^ RoundFunction(right, schedule[round]);
      left = right;
      right = next;
    }
    // The halves swap once more before the final permutation.
    value = Permute((static_cast<uint64_t>(right) << 32) | left, 64, kFinalPermutation, 64);
    for (int i = 7; i >= 0; --i) {
      block[i] = static_cast<uint8_t>(value);
      value >>= 8;
    }
  }
  sec_WipeBytes(schedule, sizeof schedule);
}

sec_BufferC* sec_DesC::Encrypt(const sec_BufferC& plain) {
  sec_BufferC* key = GetKey();
  if (key == nullptr) return nullptr;
  const uint32_t n = (plain.Size() + 7) & ~7u;
  uint8_t* work = new uint8_t[n + 1]();
  if (plain.Size() != 0) std::memcpy(work, plain.Data(), plain.Size());
  Crypt(key->Data(), work, n, 0);
  delete key;
  sec_BufferC* result = new sec_BufferC(work, n);
  sec_WipeBytes(work, n);
  delete[] work;
  sec_traceAlgorithm.Print("DES encrypted %d bytes", Args(static_cast<int>(n)));
  return result;
}

sec_BufferC* sec_DesC::Decrypt(const sec_BufferC& cipher) {
  const uint32_t n = cipher.Size();
  if (n % 8 != 0) {
    sec_traceAlgorithm.Print("DES cannot decrypt %d bytes: not a whole number of blocks",
                             Args(static_cast<int>(n)));
    return nullptr;
  }
  sec_BufferC* key = GetKey();
  if (key == nullptr) return nullptr;
  uint8_t* work = new uint8_t[n + 1]();
  if (n != 0) std::memcpy(work, cipher.Data(), n);
  Crypt(key->Data(), work, n, 1);
  delete key;
  sec_BufferC* result = new sec_BufferC(work, n);
  sec_WipeBytes(work, n);
  delete[] work;
  sec_traceAlgorithm.Print("DES decrypted %d bytes", Args(static_cast<int>(n)));
  return result;
}
