// The CryptoAPI ciphers.
#include "config/secrets/sec_CryptoAPI_AlgorithmC.h"

#include <cstring>
#include <vector>

#include "config/secrets/sec_CryptoFailure.h"
#include "config/secrets/sec_KeyGenerators.h"
#include "config/secrets/sec_Trace.h"
#include "os/crypto/openssl/CryptApi.h"

namespace {

// The blob the cipher hands over: a 12-byte header and room for 32 key
// bytes.
constexpr uint32_t kCipherBlobSize = kKeyBlobHeaderSize + 32;

uint32_t SetMode(CryptKeyC& key, uint32_t mode) {
  uint8_t bytes[4];
  std::memcpy(bytes, &mode, 4);
  return key.SetParam(kKpMode, bytes, 4);
}

}  // namespace

sec_CryptoAPI_AlgorithmC::sec_CryptoAPI_AlgorithmC(sec_KeyGeneratorC* keyGenerator,
                                                   uint32_t providerType, uint32_t algId,
                                                   uint32_t mode)
    : sec_EncryptionAlgorithmC(keyGenerator) {
  uint32_t status = CryptProviderC::Acquire(providerType, OfferedCryptoProviders(), &provider_);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptAcquireContext(provider = %d) failed, error %#lx",
                            Args(static_cast<int>(providerType)), status, "CryptAcquireContext",
                            providerType);
  }
  if (keyGenerator == nullptr) return;
  std::unique_ptr<sec_BufferC> material(keyGenerator->GenerateKey());
  if (!material || !provider_) return;

  // The algorithm's sizes, from a throw-away key.
  uint32_t keyLength = 0;
  std::unique_ptr<CryptKeyC> probe;
  status = CryptKeyC::Generate(*provider_, algId, &probe);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptGenKey(algorithm = %lx) failed, error %#lx",
                            Args(static_cast<unsigned long>(algId)), status, "CryptGenKey", algId);
  } else {
    uint32_t bits = 0;
    status = probe->GetParam(kKpBlockLen, &bits);
    if (status != 0) {
      sec_ReportCryptoFailure("CryptGetKeyParam(KP_BLOCKLEN) failed, error %#lx", ArgListC(),
                              status, "CryptGetKeyParam(KP_BLOCKLEN)");
    }
    blockSize_ = bits / 8;
    bits = 0;
    status = probe->GetParam(kKpKeyLen, &bits);
    if (status != 0) {
      sec_ReportCryptoFailure("CryptGetKeyParam(KP_KEYLEN) failed, error %#lx", ArgListC(), status,
                              "CryptGetKeyParam(KP_KEYLEN)");
    }
    keyLength = bits / 8;
    probe.reset();
  }
  if (keyLength == 0 || keyLength > 32 || blockSize_ > 16 || material->Size() < keyLength) {
    return;  // the material does not fit: no key, nothing posted
  }

  uint8_t blob[kCipherBlobSize] = {};
  CryptMakeKeyBlob(algId, material->Data(), keyLength, blob, sizeof blob);
  if (algId == kCalgDes || algId == kCalg3Des) {
    CryptSetOddParity(blob + kKeyBlobHeaderSize, keyLength);
  }
  status =
      CryptKeyC::Import(*provider_, blob, kKeyBlobHeaderSize + keyLength, kCryptExportable, &key_);
  sec_WipeBytes(blob, sizeof blob);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptImportKey(length = %d) failed, error %#lx",
                            Args(static_cast<int>(keyLength)), status, "CryptImportKey", keyLength);
    return;
  }
  if (material->Size() >= keyLength + blockSize_) {
    status = key_->SetParam(kKpIv, material->Data() + keyLength, blockSize_);
    if (status != 0) {
      sec_ReportCryptoFailure("CryptSetKeyParam(KP_IV) failed, error %#lx", ArgListC(), status,
                              "CryptSetKeyParam(KP_IV)");
    }
  }
  status = SetMode(*key_, mode);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptSetKeyParam(mode = %d) failed, error %#lx",
                            Args(static_cast<int>(mode)), status, "CryptSetKeyParam KP_MODE", mode);
  }
}

sec_CryptoAPI_AlgorithmC::~sec_CryptoAPI_AlgorithmC() = default;

bool sec_CryptoAPI_AlgorithmC::IsSupported() { return provider_ && key_; }

sec_BufferC* sec_CryptoAPI_AlgorithmC::Encrypt(const sec_BufferC& plain) {
  if (!key_) return nullptr;
  const uint32_t capacity = plain.Size() + 32;
  std::vector<uint8_t> work(capacity);
  if (plain.Size() != 0) std::memcpy(work.data(), plain.Data(), plain.Size());
  uint32_t length = plain.Size();
  const uint32_t status = key_->Encrypt(work.data(), &length, capacity);
  sec_BufferC* result = nullptr;
  if (status != 0) {
    sec_ReportCryptoFailure("CryptEncrypt failed, error %#lx", ArgListC(), status, "CryptEncrypt");
  } else {
    result = new sec_BufferC(work.data(), length);
  }
  sec_WipeBytes(work.data(), work.size());
  return result;
}

sec_BufferC* sec_CryptoAPI_AlgorithmC::Decrypt(const sec_BufferC& cipher) {
  if (!key_) return nullptr;
  std::vector<uint8_t> work(cipher.Data(), cipher.Data() + cipher.Size());
  uint32_t length = cipher.Size();
  const uint32_t status = key_->Decrypt(work.data(), &length);
  sec_BufferC* result = nullptr;
  if (status != 0) {
    sec_ReportCryptoFailure("CryptDecrypt failed, error %#lx", ArgListC(), status, "CryptDecrypt");
  } else {
    result = new sec_BufferC(work.data(), length);
  }
  sec_WipeBytes(work.data(), work.size());
  return result;
}

sec_CryptoAPI_3DesC::sec_CryptoAPI_3DesC(sec_KeyGeneratorC* keyGenerator,
                                         bool windows2000Compatible)
    : sec_CryptoAPI_AlgorithmC(windows2000Compatible ? nullptr : keyGenerator, kProvRsaFull,
                               kCalg3Des, kCryptModeCbc) {
  if (windows2000Compatible && keyGenerator != nullptr && provider_) {
    RefPtrM<sec_CryptDeriveKey_3DES_SHA1C> derivation(
        new sec_CryptDeriveKey_3DES_SHA1C(keyGenerator));
    key_ = derivation->DeriveKey(*provider_);
    if (key_) {
      const uint32_t status = SetMode(*key_, kCryptModeCbc);
      if (status != 0) {
        sec_ReportCryptoFailure("CryptSetKeyParam(mode = CRYPT_MODE_CBC) failed, error %#lx",
                                ArgListC(), status, "CryptSetKeyParam(CRYPT_MODE_CBC)");
        key_.reset();
      }
    }
  }
  sec_traceAlgorithm.Print("3DES-EDE-CBC algorithm created, Windows 2000 compatible = %d",
                           Args(windows2000Compatible ? 1 : 0));
}

sec_CryptoAPI_Aes128C::sec_CryptoAPI_Aes128C(sec_KeyGeneratorC* keyGenerator)
    : sec_CryptoAPI_AlgorithmC(keyGenerator, kProvRsaAes, kCalgAes128, kCryptModeCbc) {
  sec_traceAlgorithm.Print("AES-128-CBC algorithm created", NoArgs);
}

sec_CryptoAPI_Aes256C::sec_CryptoAPI_Aes256C(sec_KeyGeneratorC* keyGenerator)
    : sec_CryptoAPI_AlgorithmC(keyGenerator, kProvRsaAes, kCalgAes256, kCryptModeCbc) {
  sec_traceAlgorithm.Print("AES-256-CBC algorithm created", NoArgs);
}
