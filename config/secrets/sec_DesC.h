// sec_DesC: single DES (FIPS 46-3) in electronic codebook mode with zero
// padding, the cipher of the two oldest levels of the password encryption.
// It is our own code rather than the cryptography library's, because those
// levels must read texts that the agent's oldest installations wrote and
// current libraries no longer offer single DES by default.
//
// The 8-byte key comes from the key generator for every call and, with the
// key schedule, lives only for that call.
#pragma once

#include <cstdint>

#include "config/secrets/sec_EncryptionAlgorithmC.h"

class sec_DesC : public sec_EncryptionAlgorithmC {
 public:
  // keyGenerator is required; it must yield at least 8 bytes.
  explicit sec_DesC(sec_KeyGeneratorC* keyGenerator);

  // The plain bytes padded with zeros to a whole number of blocks (an
  // empty buffer stays empty), enciphered. Null only when the generator
  // yields no key of 8 bytes.
  sec_BufferC* Encrypt(const sec_BufferC& plain) override;
  // All deciphered blocks, the zero padding included. Null when the
  // generator yields no key, and for a cipher text that is no whole number
  // of blocks (only a damaged stored value has one).
  sec_BufferC* Decrypt(const sec_BufferC& cipher) override;

  // A new 8-byte key from the generator; null when it yields fewer bytes.
  virtual sec_BufferC* GetKey();

  // Enciphers (direction 0) or deciphers (1) length bytes in place, whole
  // blocks only (length a multiple of 8), with the 8 bytes at key.
  static void Crypt(const uint8_t* key, uint8_t* bytes, uint32_t length, int direction);
};
