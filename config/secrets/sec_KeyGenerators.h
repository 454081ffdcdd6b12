// The key-generator decorators of the password encryption: each takes the
// material of the generator it wraps and turns it into the key of one
// level. The DES folding and its 40-bit reduction (levels 1 and 2), PBKDF2
// over HMAC (levels 4 and 5) and CryptoAPI's 3DES key derivation (level 3).
//
// A decorator whose wrapped generator yields no material yields none, so the
// cipher above it keeps no key and reports itself unsupported.
#pragma once

#include <cstdint>
#include <memory>

#include "common/refcount/RefCountC.h"
#include "common/refcount/RefPtrM.h"
#include "config/secrets/sec_EncryptionAlgorithmC.h"

class CryptProviderC;
class CryptKeyC;
class CryptHashC;

class sec_KeyGeneratorDecoratorC : public sec_KeyGeneratorC {
 public:
  // wrapped may be null; a reference is taken.
  explicit sec_KeyGeneratorDecoratorC(sec_KeyGeneratorC* wrapped) : wrapped_(wrapped) {}
  // The wrapped generator's material; null when nothing is wrapped.
  sec_BufferC* GenerateKey() override;

 protected:
  sec_BufferC* WrappedKey() { return wrapped_ ? wrapped_->GenerateKey() : nullptr; }

 private:
  RefPtrM<sec_KeyGeneratorC> wrapped_;
};

// An 8-byte DES key folded from the material: group g of 8 bytes is XORed
// in shifted left by g bits (so from the ninth group on a group adds
// nothing); bytes after the last whole group are not used, and material
// shorter than 8 bytes gives the all-zero key.
class sec_OldStringKeyGeneratorC : public sec_KeyGeneratorDecoratorC {
 public:
  using sec_KeyGeneratorDecoratorC::sec_KeyGeneratorDecoratorC;
  sec_BufferC* GenerateKey() override;
};

// The wrapped 8-byte key reduced to 40 effective bits: bytes 6 and 7
// cleared, byte 5 masked with 0x3F.
class sec_ExportKeyGeneratorC : public sec_KeyGeneratorDecoratorC {
 public:
  using sec_KeyGeneratorDecoratorC::sec_KeyGeneratorDecoratorC;
  sec_BufferC* GenerateKey() override;
};

// A reference-counted pseudo-random function. Operation order: AddRef,
// Release, destructor, Compute.
class sec_PseudoRandomFunctionC : public RefCountC {
 public:
  ~sec_PseudoRandomFunctionC() override = default;
  // A new buffer, or null when the function failed. data may be null.
  virtual sec_BufferC* Compute(const sec_BufferC* data) = 0;
};

// HMAC keyed by the material over SHA-1 or SHA-256, on a provider of the
// given type. The key is imported and the keyed hash prepared once; every
// Compute works on a duplicate. Failures of the set-up are traced and
// posted, and leave a function that computes nothing.
class sec_HMAC_PRFC : public sec_PseudoRandomFunctionC {
 public:
  sec_HMAC_PRFC(const sec_BufferC& material, uint32_t providerType, uint32_t hashId);
  ~sec_HMAC_PRFC() override;
  sec_BufferC* Compute(const sec_BufferC* data) override;

 private:
  std::unique_ptr<CryptProviderC> provider_;
  std::unique_ptr<CryptKeyC> key_;
  std::unique_ptr<CryptHashC> hash_;
  uint8_t* digest_ = nullptr;
  uint32_t digestSize_ = 0;
};

// PBKDF2 of PKCS #5 v2.0 (RFC 2898) with the block counter kept in 16 bits:
// outputLength bytes into output. False when the function failed.
bool sec_PBKDF2(sec_PseudoRandomFunctionC* prf, const uint8_t* salt, uint32_t saltLength,
                int32_t iterations, int32_t outputLength, uint8_t* output);

// PBKDF2 over HMAC of the material with the one-byte salt 0x5B.
class sec_PBKDF2_KeyGeneratorC : public sec_KeyGeneratorDecoratorC {
 public:
  void SetOutputLength(int32_t length) { outputLength_ = length; }
  int32_t GetOutputLength() const { return outputLength_; }
  sec_BufferC* GenerateKey() override;

 protected:
  sec_PBKDF2_KeyGeneratorC(sec_KeyGeneratorC* wrapped, uint32_t providerType, uint32_t hashId,
                           int32_t iterations, const char* name)
      : sec_KeyGeneratorDecoratorC(wrapped),
        providerType_(providerType),
        hashId_(hashId),
        iterations_(iterations),
        name_(name) {}

 private:
  uint32_t providerType_;
  uint32_t hashId_;
  int32_t iterations_;
  const char* name_;
  int32_t outputLength_ = 0;
};

// HMAC-SHA1 on provider type 1, 2048 iterations.
class sec_PBKDF2_HMAC_SHA1_KeyGeneratorC : public sec_PBKDF2_KeyGeneratorC {
 public:
  explicit sec_PBKDF2_HMAC_SHA1_KeyGeneratorC(sec_KeyGeneratorC* wrapped);
};

// HMAC-SHA256 on provider type 24, 1000 iterations.
class sec_PBKDF2_HMAC_SHA256_KeyGeneratorC : public sec_PBKDF2_KeyGeneratorC {
 public:
  explicit sec_PBKDF2_HMAC_SHA256_KeyGeneratorC(sec_KeyGeneratorC* wrapped);
};

// CryptoAPI's 3DES key derived from the SHA-1 hash of the material.
class sec_CryptDeriveKey_3DES_SHA1C : public sec_KeyGeneratorDecoratorC {
 public:
  using sec_KeyGeneratorDecoratorC::sec_KeyGeneratorDecoratorC;
  // The derived key on provider (exportable, CBC, zero IV); null after a
  // traced and posted failure, or without material.
  std::unique_ptr<CryptKeyC> DeriveKey(const CryptProviderC& provider);
  // The derived key's 24 bytes (on a provider of type 1 of its own).
  sec_BufferC* GenerateKey() override;
};
