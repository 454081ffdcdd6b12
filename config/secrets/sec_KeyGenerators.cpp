// Key-generator decorators, HMAC and PBKDF2.
#include "config/secrets/sec_KeyGenerators.h"

#include <cstring>
#include <vector>

#include "config/secrets/sec_CryptoFailure.h"
#include "config/secrets/sec_Trace.h"
#include "os/crypto/openssl/CryptApi.h"

namespace {

constexpr uint8_t kPbkdf2Salt = 0x5B;

}  // namespace

sec_BufferC* sec_KeyGeneratorDecoratorC::GenerateKey() { return WrappedKey(); }

sec_BufferC* sec_OldStringKeyGeneratorC::GenerateKey() {
  sec_BufferC* material = WrappedKey();
  if (material == nullptr) return nullptr;
  uint8_t key[8] = {};
  const uint32_t groups = material->Size() / 8;
  for (uint32_t g = 0; g < groups; ++g) {
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t shift = g % 32;
      key[i] ^= static_cast<uint8_t>(static_cast<uint64_t>(material->Data()[8 * g + i]) << shift);
    }
  }
  delete material;
  sec_BufferC* result = new sec_BufferC(key, 8);
  sec_WipeBytes(key, sizeof key);
  sec_traceKey.Print("DES derived Tessvale 8.2 compatible key", NoArgs);
  return result;
}

sec_BufferC* sec_ExportKeyGeneratorC::GenerateKey() {
  sec_BufferC* key = WrappedKey();
  if (key == nullptr) return nullptr;
  if (key->Size() < 8) {
    delete key;
    return nullptr;
  }
  uint8_t* bytes = const_cast<uint8_t*>(key->Data());
  bytes[7] = 0;
  bytes[6] = 0;
  bytes[5] &= 0x3F;
  sec_traceKey.Print("DES reduced 56 bit key to 40 bytes", NoArgs);
  return key;
}

sec_HMAC_PRFC::sec_HMAC_PRFC(const sec_BufferC& material, uint32_t providerType, uint32_t hashId) {
  sec_traceCryptoApi.Print("Creating HMAC with hash algorithm %#lx",
                           Args(static_cast<unsigned long>(hashId)));
  uint32_t status = CryptProviderC::Acquire(providerType, OfferedCryptoProviders(), &provider_);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptAcquireContext(provider = %d) failed, error %#lx",
                            Args(static_cast<int>(providerType)), status, "CryptAcquireContext",
                            providerType);
    return;
  }
  std::vector<uint8_t> blob(kKeyBlobHeaderSize + material.Size());
  CryptMakeKeyBlob(kCalgRc2, material.Data(), material.Size(), blob.data(),
                   static_cast<uint32_t>(blob.size()));
  status = CryptKeyC::Import(*provider_, blob.data(), static_cast<uint32_t>(blob.size()),
                             kCryptIpsecHmacKey | kCryptExportable, &key_);
  sec_WipeBytes(blob.data(), blob.size());
  if (status != 0) {
    sec_ReportCryptoFailure("CryptImportKey(length = %d) failed, error %#lx",
                            Args(static_cast<int>(material.Size())), status, "CryptImportKey",
                            material.Size());
    return;
  }
  status = CryptHashC::Create(*provider_, kCalgHmac, key_.get(), &hash_);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptCreateHash(CALG_HMAC) failed, error %#lx", ArgListC(), status,
                            "CryptCreateHash(CALG_HMAC)");
    return;
  }
  status = hash_->SetHmacInfo(hashId);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptSetHashParam(HP_HMAC_INFO) failed, error %#lx", ArgListC(),
                            status, "CryptSetHashParam HP_HMAC_INFO", hashId);
    hash_.reset();
    return;
  }
  status = hash_->GetSize(&digestSize_);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptGetHashParam(HP_HASHSIZE) failed, error %#lx", ArgListC(), status,
                            "CryptGetHashParam(HP_HASHSIZE)");
    hash_.reset();
    return;
  }
  digest_ = new uint8_t[digestSize_ == 0 ? 1 : digestSize_]();
}

sec_HMAC_PRFC::~sec_HMAC_PRFC() {
  sec_WipeBytes(digest_, digestSize_);
  delete[] digest_;
}

sec_BufferC* sec_HMAC_PRFC::Compute(const sec_BufferC* data) {
  if (!hash_) return nullptr;
  std::unique_ptr<CryptHashC> copy;
  uint32_t status = hash_->Duplicate(&copy);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptDuplicateHash failed, error %#lx", ArgListC(), status,
                            "CryptDuplicateHash");
    return nullptr;
  }
  if (data != nullptr) {
    status = copy->HashData(data->Data(), data->Size());
    if (status != 0) {
      sec_ReportCryptoFailure("CryptHashData(length = %d) failed, error %#lx",
                              Args(static_cast<int>(data->Size())), status, "CryptHashData",
                              data->Size());
      return nullptr;
    }
  }
  uint32_t length = 0;
  status = copy->GetValue(digest_, digestSize_, &length);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptGetHashParam(HP_HASHVAL) failed, error %#lx", ArgListC(), status,
                            "CryptGetHashParam(HP_HASHVAL)");
    return nullptr;
  }
  sec_BufferC* result = new sec_BufferC(digest_, length);
  sec_WipeBytes(digest_, digestSize_);
  return result;
}

bool sec_PBKDF2(sec_PseudoRandomFunctionC* prf, const uint8_t* salt, uint32_t saltLength,
                int32_t iterations, int32_t outputLength, uint8_t* output) {
  if (prf == nullptr || output == nullptr || outputLength < 0 || iterations <= 0) return false;
  std::memset(output, 0, static_cast<size_t>(outputLength));
  int32_t index = 0;
  uint16_t block = 1;
  std::vector<uint8_t> first(saltLength + 4);
  while (index < outputLength) {
    if (saltLength != 0) std::memcpy(first.data(), salt, saltLength);
    first[saltLength] = 0;
    first[saltLength + 1] = 0;
    first[saltLength + 2] = static_cast<uint8_t>(block >> 8);
    first[saltLength + 3] = static_cast<uint8_t>(block);
    std::unique_ptr<sec_BufferC> u(new sec_BufferC(first.data(), saltLength + 4));
    for (int32_t i = 0; i < iterations; ++i) {
      std::unique_ptr<sec_BufferC> next(prf->Compute(u.get()));
      if (!next || next->Size() == 0) return false;
      u = std::move(next);
      for (uint32_t j = 0; j < u->Size() && index + static_cast<int32_t>(j) < outputLength; ++j) {
        output[index + static_cast<int32_t>(j)] ^= u->Data()[j];
      }
    }
    index += static_cast<int32_t>(u->Size());
    ++block;
  }
  return true;
}

sec_BufferC* sec_PBKDF2_KeyGeneratorC::GenerateKey() {
  sec_traceKey.Print("%s deriving key(+IV) of length %d", Args(name_).Add(outputLength_));
  if (outputLength_ <= 0) return nullptr;
  std::unique_ptr<sec_BufferC> material(WrappedKey());
  if (!material) return nullptr;
  RefPtrM<sec_PseudoRandomFunctionC> prf(new sec_HMAC_PRFC(*material, providerType_, hashId_));
  material.reset();
  std::vector<uint8_t> out(static_cast<size_t>(outputLength_));
  sec_BufferC* result = nullptr;
  if (sec_PBKDF2(prf.Get(), &kPbkdf2Salt, 1, iterations_, outputLength_, out.data())) {
    result = new sec_BufferC(out.data(), static_cast<uint32_t>(outputLength_));
  } else {
    sec_traceKey.Print("%s failed", Args(name_));
  }
  sec_WipeBytes(out.data(), out.size());
  return result;
}

sec_PBKDF2_HMAC_SHA1_KeyGeneratorC::sec_PBKDF2_HMAC_SHA1_KeyGeneratorC(sec_KeyGeneratorC* wrapped)
    : sec_PBKDF2_KeyGeneratorC(wrapped, kProvRsaFull, kCalgSha1, 2048, "PBKDF2-HMAC-SHA1") {}

sec_PBKDF2_HMAC_SHA256_KeyGeneratorC::sec_PBKDF2_HMAC_SHA256_KeyGeneratorC(
    sec_KeyGeneratorC* wrapped)
    : sec_PBKDF2_KeyGeneratorC(wrapped, kProvRsaAes, kCalgSha256, 1000, "PBKDF2-HMAC-SHA256") {}

std::unique_ptr<CryptKeyC> sec_CryptDeriveKey_3DES_SHA1C::DeriveKey(
    const CryptProviderC& provider) {
  std::unique_ptr<CryptHashC> hash;
  uint32_t status = CryptHashC::Create(provider, kCalgSha1, nullptr, &hash);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptCreateHash(CALG_SHA1) failed, error %#lx", ArgListC(), status,
                            "CryptCreateHash(CALG_SHA1)");
    return nullptr;
  }
  std::unique_ptr<sec_BufferC> material(WrappedKey());
  if (!material) return nullptr;
  status = hash->HashData(material->Data(), material->Size());
  material.reset();
  if (status != 0) {
    sec_ReportCryptoFailure("CryptHashData failed, error %#lx", ArgListC(), status,
                            "CryptHashData(CALG_SHA1)");
    return nullptr;
  }
  std::unique_ptr<CryptKeyC> key;
  status = CryptKeyC::Derive(provider, kCalg3Des, *hash, kCryptExportable, &key);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptDeriveKey(CALG_3DES) failed, error %#lx", ArgListC(), status,
                            "CryptDeriveKey(CALG_3DES)");
    return nullptr;
  }
  return key;
}

sec_BufferC* sec_CryptDeriveKey_3DES_SHA1C::GenerateKey() {
  sec_traceKey.Print("CryptDeriveKey-SHA1 deriving 3DES key", NoArgs);
  std::unique_ptr<CryptProviderC> provider;
  uint32_t status = CryptProviderC::Acquire(kProvRsaFull, OfferedCryptoProviders(), &provider);
  if (status != 0) {
    sec_ReportCryptoFailure("CryptAcquireContext(PROV_RSA_FULL) failed, error %#lx", ArgListC(),
                            status, "CryptAcquireContext", kProvRsaFull);
    return nullptr;
  }
  std::unique_ptr<CryptKeyC> key = DeriveKey(*provider);
  if (!key) return nullptr;
  uint8_t blob[76];
  uint32_t length = 0;
  status = key->Export(blob, sizeof blob, &length);
  sec_BufferC* result = nullptr;
  if (status != 0) {
    sec_ReportCryptoFailure("CryptExportKey() failed, error %#lx", ArgListC(), status,
                            "CryptExportKey(CALG_3DES)");
  } else {
    uint32_t keyLength = 0;
    std::memcpy(&keyLength, blob + 8, 4);
    result = new sec_BufferC(blob + kKeyBlobHeaderSize, keyLength);
  }
  sec_WipeBytes(blob, sizeof blob);
  return result;
}
