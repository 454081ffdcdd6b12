// sec_PwdEncryptionC: the reversible encryption of passwords kept in the
// preferences. Plain bytes become a stored text, an algorithm tag followed
// by the Base64 of the cipher bytes, and back:
//
//   level 1  (no tag)  DES-ECB, key folded from the material, 40 bits
//   level 2  "!D1"     DES-ECB, key folded from the material, 56 bits
//   level 3  "!D3"     3DES-CBC, CryptoAPI's key derivation from SHA-1
//   level 4  "!A1"     AES-128-CBC, key and IV from PBKDF2-HMAC-SHA1
//   level 5  "!A2"     AES-256-CBC, key and IV from PBKDF2-HMAC-SHA256
//
// The format is shared with the agent's Windows installations. Encrypt
// uses the strongest level up to the maximum that the machine supports;
// Decrypt takes the level from the tag. Every call builds its algorithm and
// derives its key anew; nothing is kept between calls.
//
// A failed call returns null and leaves entries in the calling thread's
// error buffer (codes in os/status/StatusTable.def): 0xE1B00003 then
// 0xE1B00007 when no level is supported; 0xE1B00002 (unknown tag) or
// 0xE1B00001 (algorithm not supported here) then 0xE1B00008 on decryption.
#pragma once

#include <cstdint>

#include "common/refcount/RefPtrM.h"
#include "config/secrets/sec_EncryptionAlgorithmC.h"

// The algorithm of a level over the key generator, or null for a level
// outside 1 to 5. An algorithm whose key could not be made reports itself
// unsupported.
sec_EncryptionAlgorithmC* sec_CreateAlgorithm(int32_t level, sec_KeyGeneratorC* keyGenerator);

// The algorithm of *level if supported, else of the next lower supported
// level (down to 1); *level receives the level found. Entries posted by
// unsupported levels are rolled back on success. Null, after posting
// 0xE1B00003, when no level is supported.
sec_EncryptionAlgorithmC* sec_CreateSupportedAlgorithm(int32_t* level,
                                                       sec_KeyGeneratorC* keyGenerator);

class sec_PwdEncryptionC : public sec_EncryptionAlgorithmC {
 public:
  // A reference to keyGenerator is taken.
  sec_PwdEncryptionC(sec_KeyGeneratorC* keyGenerator, int32_t maximumLevel);
  ~sec_PwdEncryptionC() override;

  // The stored text (a buffer counting its terminating zero), or null.
  sec_BufferC* Encrypt(const sec_BufferC& plain) override;
  // The plain bytes of a stored text, or null.
  sec_BufferC* Decrypt(const sec_BufferC& stored) override;

  // The level the last successful Encrypt used; 0 before one.
  int32_t LastLevel() const { return lastLevel_; }

 private:
  int32_t maximumLevel_;
  RefPtrM<sec_KeyGeneratorC> keyGenerator_;
  sec_Base64C* base64_;
  int32_t lastLevel_ = 0;
};
