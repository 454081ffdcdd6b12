// The block ciphers of levels 3 to 5 of the password encryption, through
// the CryptoAPI stand-in (os/crypto): 3DES, AES-128 and AES-256 in CBC mode
// with PKCS #5 padding. A cipher whose provider or key could not be made
// reports itself unsupported, and the front end then tries a lower level.
#pragma once

#include <cstdint>
#include <memory>

#include "config/secrets/sec_EncryptionAlgorithmC.h"

class CryptProviderC;
class CryptKeyC;

class sec_CryptoAPI_AlgorithmC : public sec_EncryptionAlgorithmC {
 public:
  // Acquires a provider of providerType (as the machine offers it) and,
  // with a key generator, imports the first key-length bytes of its
  // material as the key (odd parity for DES-family keys) and the block-size
  // bytes after them, when present, as the IV. Failed calls are traced and
  // posted; material that does not fit leaves the cipher without key.
  sec_CryptoAPI_AlgorithmC(sec_KeyGeneratorC* keyGenerator, uint32_t providerType, uint32_t algId,
                           uint32_t mode);
  ~sec_CryptoAPI_AlgorithmC() override;

  sec_BufferC* Encrypt(const sec_BufferC& plain) override;
  sec_BufferC* Decrypt(const sec_BufferC& cipher) override;
  // A provider and a key exist.
  bool IsSupported() override;

 protected:
  std::unique_ptr<CryptProviderC> provider_;
  std::unique_ptr<CryptKeyC> key_;
  uint32_t blockSize_ = 0;
};

// 3DES-EDE-CBC on provider type 1. Windows 2000 compatible (the factory
// always asks for it): the key is CryptoAPI's derivation from the SHA-1
// hash of the material, with its zero IV.
class sec_CryptoAPI_3DesC : public sec_CryptoAPI_AlgorithmC {
 public:
  sec_CryptoAPI_3DesC(sec_KeyGeneratorC* keyGenerator, bool windows2000Compatible);
};

// AES-128-CBC on provider type 24: key bytes 0-15, IV bytes 16-31.
class sec_CryptoAPI_Aes128C : public sec_CryptoAPI_AlgorithmC {
 public:
  explicit sec_CryptoAPI_Aes128C(sec_KeyGeneratorC* keyGenerator);
};

// AES-256-CBC on provider type 24: key bytes 0-31, IV bytes 32-47.
class sec_CryptoAPI_Aes256C : public sec_CryptoAPI_AlgorithmC {
 public:
  explicit sec_CryptoAPI_Aes256C(sec_KeyGeneratorC* keyGenerator);
};
