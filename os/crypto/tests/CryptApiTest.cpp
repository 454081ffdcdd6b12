// The CryptoAPI stand-in: providers offered by the machine, keys from blobs
// and derivations, CBC encryption and HMAC, checked against answers of an
// independent tool, and the CryptoAPI codes of its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/crypto/CryptoProviders.h"
#include "os/crypto/openssl/CryptApi.h"
#include "os/machine/Machine.h"
#include "tests/support/CryptReference.h"
#include "tests/support/CryptoMachine.h"
#include "tests/support/TempMachineFolderC.h"

using crypt_reference::FromHex;
using crypt_reference::Hex;

namespace {

std::unique_ptr<CryptProviderC> Provider(uint32_t type) {
  std::unique_ptr<CryptProviderC> provider;
  EXPECT_EQ(CryptProviderC::Acquire(type, CryptoProviderSetC(), &provider), 0u);
  return provider;
}

std::vector<uint8_t> Blob(uint32_t algId, const std::vector<uint8_t>& key) {
  std::vector<uint8_t> blob(kKeyBlobHeaderSize + key.size());
  EXPECT_EQ(CryptMakeKeyBlob(algId, key.data(), static_cast<uint32_t>(key.size()), blob.data(),
                             static_cast<uint32_t>(blob.size())),
            blob.size());
  return blob;
}

std::unique_ptr<CryptKeyC> Import(const CryptProviderC& provider, uint32_t algId,
                                  const std::vector<uint8_t>& key, uint32_t flags = 0) {
  std::vector<uint8_t> blob = Blob(algId, key);
  std::unique_ptr<CryptKeyC> imported;
  EXPECT_EQ(CryptKeyC::Import(provider, blob.data(), static_cast<uint32_t>(blob.size()), flags,
                              &imported),
            0u);
  return imported;
}

TEST(CryptProvidersTest, MachineFolderAndPlatformSwitchProvidersOff) {
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[crypto]\nprov_rsa_aes = 0\nprov_rsa_full = yes\n");
  CryptoProviderSetC set = ReadCryptoProviders(*CreateFixtureMachine(folder.Path()));
  EXPECT_TRUE(set.Offers(kProvRsaFull));
  EXPECT_FALSE(set.Offers(kProvRsaAes));
  EXPECT_TRUE(ReadCryptoProviders(*CreateLiveMachine()).Offers(kProvRsaAes));

  std::unique_ptr<CryptProviderC> provider;
  EXPECT_EQ(CryptProviderC::Acquire(kProvRsaAes, set, &provider), kNteProvTypeNotDef);
  EXPECT_EQ(provider, nullptr);
  EXPECT_EQ(CryptProviderC::Acquire(5, CryptoProviderSetC(), &provider), kNteBadProvType);
  EXPECT_EQ(CryptProviderC::Acquire(kProvRsaFull, set, &provider), 0u);

  // The process's set is its platform's machine's.
  {
    ScopedCryptoMachineC outer({kProvRsaFull});
    EXPECT_FALSE(OfferedCryptoProviders().Offers(kProvRsaFull));
    {
      ScopedCryptoMachineC inner({kProvRsaAes});
      EXPECT_TRUE(OfferedCryptoProviders().Offers(kProvRsaFull));
      EXPECT_FALSE(OfferedCryptoProviders().Offers(kProvRsaAes));
    }
    EXPECT_FALSE(OfferedCryptoProviders().Offers(kProvRsaFull));
  }
}

TEST(CryptKeyTest, ProviderTypeOneHasNoAesAndNoSha256) {
  auto full = Provider(kProvRsaFull);
  std::vector<uint8_t> blob = Blob(kCalgAes128, std::vector<uint8_t>(16, 7));
  std::unique_ptr<CryptKeyC> key;
  EXPECT_EQ(CryptKeyC::Import(*full, blob.data(), static_cast<uint32_t>(blob.size()), 0, &key),
            kNteBadAlgId);
  std::unique_ptr<CryptHashC> hash;
  EXPECT_EQ(CryptHashC::Create(*full, kCalgSha256, nullptr, &hash), kNteBadAlgId);
  auto hmacKey = Import(*full, kCalgRc2, std::vector<uint8_t>(32, 1), kCryptIpsecHmacKey);
  ASSERT_EQ(CryptHashC::Create(*full, kCalgHmac, hmacKey.get(), &hash), 0u);
  EXPECT_EQ(hash->SetHmacInfo(kCalgSha256), kNteBadAlgId);
  EXPECT_EQ(hash->SetHmacInfo(kCalgSha1), 0u);
}

TEST(CryptKeyTest, CbcMatchesTheReferenceAndRoundTrips) {
  struct CaseT {
    const char* name;
    uint32_t algId;
    std::vector<uint8_t> key, iv, plain;
  };
  std::vector<CaseT> cases;
  std::vector<crypt_reference::RequestT> requests;
  const struct {
    const char* name;
    uint32_t algId;
    size_t keyLength;
    size_t block;
  } ciphers[] = {
      {"3des", kCalg3Des, 24, 8}, {"aes128", kCalgAes128, 16, 16}, {"aes256", kCalgAes256, 32, 16}};
  for (const auto& c : ciphers) {
    for (size_t length : {size_t{0}, size_t{13}, size_t{16}, size_t{33}}) {
      CaseT row{c.name, c.algId, std::vector<uint8_t>(c.keyLength), std::vector<uint8_t>(c.block),
                std::vector<uint8_t>(length)};
      for (size_t i = 0; i < row.key.size(); ++i) row.key[i] = static_cast<uint8_t>(i * 7 + 1);
      for (size_t i = 0; i < row.iv.size(); ++i) row.iv[i] = static_cast<uint8_t>(0xA0 + i);
      for (size_t i = 0; i < length; ++i) row.plain[i] = static_cast<uint8_t>('a' + i % 26);
      requests.push_back({"cbc", c.name, Hex(row.key), Hex(row.iv), Hex(row.plain)});
      cases.push_back(row);
    }
  }
  WY_CRYPT_REFERENCES(expected, requests);

  auto aes = Provider(kProvRsaAes);
  for (size_t i = 0; i < cases.size(); ++i) {
    const CaseT& c = cases[i];
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.plain.size()));
    auto key = Import(*aes, c.algId, c.key);
    ASSERT_NE(key, nullptr);
    uint32_t bits = 0;
    ASSERT_EQ(key->GetParam(kKpBlockLen, &bits), 0u);
    EXPECT_EQ(bits, c.iv.size() * 8);
    ASSERT_EQ(key->SetParam(kKpIv, c.iv.data(), static_cast<uint32_t>(c.iv.size())), 0u);
    std::vector<uint8_t> work(c.plain);
    work.resize(c.plain.size() + 32);
    uint32_t n = static_cast<uint32_t>(c.plain.size());
    ASSERT_EQ(key->Encrypt(work.data(), &n, static_cast<uint32_t>(work.size())), 0u);
    EXPECT_EQ(n, (c.plain.size() / c.iv.size() + 1) * c.iv.size());
    EXPECT_EQ(Hex(work.data(), n), expected[i]);
    ASSERT_EQ(key->Decrypt(work.data(), &n), 0u);
    EXPECT_EQ(std::vector<uint8_t>(work.begin(), work.begin() + n), c.plain);
  }
}

TEST(CryptKeyTest, DerivedTripleDesKeyIsCryptoApisAndEncryptsWithZeroIv) {
  const std::string material = "Hobrin Quelta gateway token sets";
  WY_CRYPT_REFERENCES(expectedKey,
                      (std::vector<crypt_reference::RequestT>{{"derive3des", Hex(material)}}));
  WY_CRYPT_REFERENCES(expectedCipher,
                      (std::vector<crypt_reference::RequestT>{
                          {"cbc", "3des", expectedKey[0], "0000000000000000", Hex("abc")}}));

  auto full = Provider(kProvRsaFull);
  std::unique_ptr<CryptHashC> hash;
  ASSERT_EQ(CryptHashC::Create(*full, kCalgSha1, nullptr, &hash), 0u);
  ASSERT_EQ(hash->HashData(reinterpret_cast<const uint8_t*>(material.data()),
                           static_cast<uint32_t>(material.size())),
            0u);
  std::unique_ptr<CryptKeyC> key;
  ASSERT_EQ(CryptKeyC::Derive(*full, kCalg3Des, *hash, kCryptExportable, &key), 0u);
  uint8_t blob[76];
  uint32_t blobLength = 0;
  ASSERT_EQ(key->Export(blob, sizeof blob, &blobLength), 0u);
  ASSERT_EQ(blobLength, kKeyBlobHeaderSize + 24);
  EXPECT_EQ(blob[0], kPlainTextKeyBlob);
  EXPECT_EQ(Hex(blob + kKeyBlobHeaderSize, 24), expectedKey[0]);

  uint8_t work[40] = {'a', 'b', 'c'};
  uint32_t n = 3;
  ASSERT_EQ(key->Encrypt(work, &n, sizeof work), 0u);
  EXPECT_EQ(Hex(work, n), expectedCipher[0]);
  // The hash is finished by the derivation.
  EXPECT_EQ(hash->HashData(work, 1), kNteBadHashState);
}

TEST(CryptHashTest, HmacDuplicatesKeepThePreparedKey) {
  auto aes = Provider(kProvRsaAes);
  const std::vector<uint8_t> keyBytes(32, 0x42);
  WY_CRYPT_REFERENCES(expected, (std::vector<crypt_reference::RequestT>{
                                    {"hmac", "sha1", Hex(keyBytes), Hex("data")},
                                    {"hmac", "sha256", Hex(keyBytes), Hex("data")}}));
  auto key = Import(*aes, kCalgRc2, keyBytes, kCryptIpsecHmacKey);
  for (uint32_t algId : {kCalgSha1, kCalgSha256}) {
    SCOPED_TRACE(algId);
    std::unique_ptr<CryptHashC> prepared;
    ASSERT_EQ(CryptHashC::Create(*aes, kCalgHmac, key.get(), &prepared), 0u);
    uint32_t size = 0;
    EXPECT_EQ(prepared->GetSize(&size), kNteBadHashState);
    ASSERT_EQ(prepared->SetHmacInfo(algId), 0u);
    ASSERT_EQ(prepared->GetSize(&size), 0u);
    for (int round = 0; round < 2; ++round) {
      std::unique_ptr<CryptHashC> copy;
      ASSERT_EQ(prepared->Duplicate(&copy), 0u);
      ASSERT_EQ(copy->HashData(reinterpret_cast<const uint8_t*>("data"), 4), 0u);
      uint8_t value[64];
      uint32_t length = 0;
      ASSERT_EQ(copy->GetValue(value, sizeof value, &length), 0u);
      EXPECT_EQ(length, size);
      EXPECT_EQ(Hex(value, length), expected[algId == kCalgSha1 ? 0 : 1]);
    }
  }
}

TEST(CryptKeyTest, FailuresReportCryptoApiCodes) {
  auto aes = Provider(kProvRsaAes);
  auto key = Import(*aes, kCalgAes128, std::vector<uint8_t>(16, 3));
  uint8_t work[48] = {};
  uint32_t n = 16;
  EXPECT_EQ(key->Decrypt(work, &n), kNteBadData);  // zero block: padding does not check
  n = 15;
  EXPECT_EQ(key->Decrypt(work, &n), kNteBadData);  // not a whole block
  n = 0;
  EXPECT_EQ(key->Decrypt(work, &n), kNteBadData);
  n = 16;
  EXPECT_EQ(key->Encrypt(work, &n, 16), kNteBadLen);  // no room for the padding block
  uint32_t length = 0;
  EXPECT_EQ(key->Export(work, sizeof work, &length), kNteBadKeyState);  // not exportable

  std::vector<uint8_t> blob = Blob(kCalgAes128, std::vector<uint8_t>(16, 3));
  std::unique_ptr<CryptKeyC> imported;
  EXPECT_EQ(CryptKeyC::Import(*aes, blob.data(), 20, 0, &imported), kNteBadLen);
  EXPECT_EQ(CryptKeyC::Import(*aes, blob.data(), 8, 0, &imported), kNteBadLen);
  blob[0] = 7;
  EXPECT_EQ(CryptKeyC::Import(*aes, blob.data(), static_cast<uint32_t>(blob.size()), 0, &imported),
            kNteBadType);
  blob = Blob(kCalg3Des, std::vector<uint8_t>(16, 3));  // 3DES takes 24 bytes
  EXPECT_EQ(CryptKeyC::Import(*aes, blob.data(), static_cast<uint32_t>(blob.size()), 0, &imported),
            kNteBadLen);
  uint8_t mode[4] = {9, 0, 0, 0};
  EXPECT_EQ(key->SetParam(kKpMode, mode, 4), kNteBadData);
}

}  // namespace
