// The base classes of the password encryption: sources of key material
// (sec_KeyGeneratorC), shared by counted references, and the cipher stages
// (sec_EncryptionAlgorithmC), plus the two simplest of each: key material
// from a callback and the Base64 stage.
#pragma once

#include <cstdint>

#include "common/refcount/RefCountC.h"
#include "common/refcount/RefPtrM.h"
#include "config/secrets/sec_BufferC.h"

// Operation order: AddRef, Release (deletes at count zero), destructor,
// GenerateKey.
class sec_KeyGeneratorC : public RefCountC {
 public:
  ~sec_KeyGeneratorC() override = default;
  // New key material the caller owns (and so wipes by deleting), or null.
  virtual sec_BufferC* GenerateKey() = 0;
};

// Key material from a callback that returns a new[] array and its length;
// the array is wiped and freed once copied.
class sec_FunctionKeyGenC : public sec_KeyGeneratorC {
 public:
  using CallbackT = uint8_t* (*)(int32_t* length);
  explicit sec_FunctionKeyGenC(CallbackT callback) : callback_(callback) {}
  sec_BufferC* GenerateKey() override;

 private:
  CallbackT callback_;
};

// Operation order: destructor, Encrypt, Decrypt, IsSupported. Encrypt and
// Decrypt never change their argument; the caller owns the result; null
// means failure.
class sec_EncryptionAlgorithmC {
 public:
  // keyGenerator may be null; a reference is taken.
  explicit sec_EncryptionAlgorithmC(sec_KeyGeneratorC* keyGenerator)
      : keyGenerator_(keyGenerator) {}
  virtual ~sec_EncryptionAlgorithmC() = default;
  sec_EncryptionAlgorithmC(const sec_EncryptionAlgorithmC&) = delete;
  sec_EncryptionAlgorithmC& operator=(const sec_EncryptionAlgorithmC&) = delete;

  virtual sec_BufferC* Encrypt(const sec_BufferC& plain) = 0;
  virtual sec_BufferC* Decrypt(const sec_BufferC& cipher) = 0;
  virtual bool IsSupported() { return true; }

 protected:
  sec_KeyGeneratorC* KeyGenerator() const { return keyGenerator_.Get(); }

 private:
  RefPtrM<sec_KeyGeneratorC> keyGenerator_;
};

// Base64 (standard alphabet, "=" padding, no line breaks). Encrypt gives the
// text as a buffer that counts its terminating zero; Decrypt reads the
// buffer as C text and gives the decoded bytes, or null when the text holds
// a character outside the alphabet and "=" (a damaged stored value is
// refused rather than decoded into wrong bytes).
class sec_Base64C : public sec_EncryptionAlgorithmC {
 public:
  sec_Base64C() : sec_EncryptionAlgorithmC(nullptr) {}
  sec_BufferC* Encrypt(const sec_BufferC& plain) override;
  sec_BufferC* Decrypt(const sec_BufferC& cipher) override;
};
