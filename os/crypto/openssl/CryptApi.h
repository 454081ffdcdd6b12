// The part of CryptoAPI the agent's password encryption uses, over OpenSSL's
// libcrypto: verify-context providers, symmetric keys (3DES, AES-128,
// AES-256 in CBC mode with PKCS #5 padding), plain-text key blobs, SHA-1 and
// SHA-256 hashes, HMAC keyed by an imported key, and CryptDeriveKey's
// derivation of a key from a hash.
//
// The results equal those of CryptoAPI byte for byte (the stored texts of
// the agent's Windows installations stay readable): in particular a derived
// key is CryptoAPI's (the hash, or for a longer key the SHA-1/SHA-256 of the
// hash XORed into 64 bytes of 0x36 and of 0x5C, concatenated; DES-family keys
// with odd parity; IV all zero), and a key's IV starts all zero.
//
// Algorithms by provider type, as Windows has them: type 1 (PROV_RSA_FULL)
// SHA-1, HMAC, 3DES and RC2 keys (as HMAC keys only); type 24 (PROV_RSA_AES)
// all of those and AES-128, AES-256 and SHA-256. Using an algorithm the
// provider lacks fails with kNteBadAlgId.
//
// Every operation returns 0 or a CryptoAPI status code (os/status/
// StatusTable.def). Key bytes and hash states are wiped (OPENSSL_cleanse) when
// their object ends. Objects are used by one thread at a time.
//
// The objects are made inside libwycrypto.so, the library that links
// libcrypto: the os library loads it from its own folder the first time a
// provider, key or hash is asked for (or CryptAes256CbcDecryptRaw is
// called), so a process that never encrypts, or a machine without
// libcrypto, runs without it. When it cannot be loaded, every provider
// type is answered as a missing provider DLL (kNteProvDllNotFound) and the
// callers report that the cipher is unsupported. The pure helpers below
// (wiping, parity, key blobs) need no library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "os/crypto/CryptoProviders.h"
#include "os/status/StatusCodes.h"

// Algorithm identifiers.
inline constexpr uint32_t kCalgDes = 0x6601;
inline constexpr uint32_t kCalgRc2 = 0x6602;
inline constexpr uint32_t kCalg3Des = 0x6603;
inline constexpr uint32_t kCalgAes128 = 0x660E;
inline constexpr uint32_t kCalgAes256 = 0x6610;
inline constexpr uint32_t kCalgSha1 = 0x8004;
inline constexpr uint32_t kCalgSha256 = 0x800C;
inline constexpr uint32_t kCalgHmac = 0x8009;

// Key blobs: PLAINTEXTKEYBLOB, version 2; a 12-byte header (type, version,
// 16-bit reserved, 32-bit algorithm id, 32-bit key length in bytes, all
// little-endian) followed by the key bytes.
inline constexpr uint8_t kPlainTextKeyBlob = 8;
inline constexpr uint8_t kCurBlobVersion = 2;
inline constexpr uint32_t kKeyBlobHeaderSize = 12;

// Key flags.
inline constexpr uint32_t kCryptExportable = 0x1;
inline constexpr uint32_t kCryptIpsecHmacKey = 0x100;

// Key parameters and modes.
inline constexpr uint32_t kKpIv = 1;
inline constexpr uint32_t kKpMode = 4;
inline constexpr uint32_t kKpBlockLen = 8;
inline constexpr uint32_t kKpKeyLen = 9;
inline constexpr uint32_t kCryptModeCbc = 1;
inline constexpr uint32_t kCryptModeEcb = 2;

// Overwrites length bytes with zeros in a way the compiler keeps.
inline void CryptWipe(void* data, size_t length) {
  if (data != nullptr && length != 0) explicit_bzero(data, length);
}
// Gives every byte odd parity (flips its lowest bit when its number of one
// bits is even), as DES-family keys carry it.
inline void CryptSetOddParity(uint8_t* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (__builtin_popcount(bytes[i]) % 2 == 0) bytes[i] ^= 1;
  }
}
// Writes the plain-text key blob of keyLength key bytes for algId into blob
// (capacity bytes). Returns the blob's size, or 0 when it does not fit.
inline uint32_t CryptMakeKeyBlob(uint32_t algId, const uint8_t* key, uint32_t keyLength,
                                 uint8_t* blob, uint32_t capacity) {
  if (blob == nullptr || capacity < kKeyBlobHeaderSize ||
      keyLength > capacity - kKeyBlobHeaderSize) {
    return 0;
  }
  blob[0] = kPlainTextKeyBlob;
  blob[1] = kCurBlobVersion;
  blob[2] = 0;
  blob[3] = 0;
  std::memcpy(blob + 4, &algId, 4);  // little-endian on every machine we build for
  std::memcpy(blob + 8, &keyLength, 4);
  if (keyLength != 0) std::memcpy(blob + kKeyBlobHeaderSize, key, keyLength);
  return kKeyBlobHeaderSize + keyLength;
}

class CryptProviderC {
 public:
  virtual ~CryptProviderC() = default;
  CryptProviderC(const CryptProviderC&) = delete;
  CryptProviderC& operator=(const CryptProviderC&) = delete;

  // A provider without key container (CRYPT_VERIFYCONTEXT | CRYPT_SILENT).
  // Returns 0; kNteProvTypeNotDef when offered lacks the type, as on a
  // Windows that has no such provider; kNteBadProvType for a type other than
  // 1 and 24; kNteProvDllNotFound when libwycrypto.so cannot be loaded.
  [[nodiscard]] static uint32_t Acquire(uint32_t type, const CryptoProviderSetC& offered,
                                        std::unique_ptr<CryptProviderC>* provider);
  virtual uint32_t Type() const = 0;
  // Whether the provider's type has the algorithm (see above).
  virtual bool Supports(uint32_t algId) const = 0;

 protected:
  CryptProviderC() = default;
};

class CryptHashC;

class CryptKeyC {
 public:
  virtual ~CryptKeyC() = default;
  CryptKeyC(const CryptKeyC&) = delete;
  CryptKeyC& operator=(const CryptKeyC&) = delete;

  // A random key of the cipher algId (CryptGenKey without flags). Returns 0
  // or kNteBadAlgId.
  [[nodiscard]] static uint32_t Generate(const CryptProviderC& provider, uint32_t algId,
                                         std::unique_ptr<CryptKeyC>* key);
  // A key from a plain-text key blob of length bytes (CryptImportKey).
  // flags: kCryptExportable, and kCryptIpsecHmacKey, which lets an RC2 key
  // (an HMAC key) have any length from 1 byte. Returns 0; kNteBadType for
  // another blob type or version; kNteBadLen when the blob is shorter than
  // its header and key or the key length does not fit the algorithm;
  // kNteBadAlgId for an algorithm the provider lacks; kNteBadFlags.
  [[nodiscard]] static uint32_t Import(const CryptProviderC& provider, const uint8_t* blob,
                                       uint32_t length, uint32_t flags,
                                       std::unique_ptr<CryptKeyC>* key);
  // CryptDeriveKey with the default key length of the cipher algId from a
  // SHA-1 or SHA-256 hash, which is finished by it. flags: kCryptExportable.
  // Returns 0, kNteBadAlgId, kNteBadHash (not a plain hash) or kNteBadFlags.
  [[nodiscard]] static uint32_t Derive(const CryptProviderC& provider, uint32_t algId,
                                       CryptHashC& hash, uint32_t flags,
                                       std::unique_ptr<CryptKeyC>* key);

  // kKpBlockLen, kKpKeyLen (bits) or kKpMode. Returns 0 or kNteBadType.
  [[nodiscard]] virtual uint32_t GetParam(uint32_t param, uint32_t* value) const = 0;
  // kKpIv (the block size's bytes at data; length must be at least that) or
  // kKpMode (a 4-byte little-endian mode, CBC or ECB). Returns 0,
  // kNteBadType, kNteBadData (a mode other than CBC and ECB), kNteBadLen or
  // kNteBadKey (not a cipher key).
  [[nodiscard]] virtual uint32_t SetParam(uint32_t param, const uint8_t* data, uint32_t length) = 0;
  // The plain-text key blob into blob, capacity bytes; *length receives its
  // size. Returns 0; kNteBadKeyState when the key was not made exportable;
  // kNteBadLen when capacity is too small (*length then holds the size).
  [[nodiscard]] virtual uint32_t Export(uint8_t* blob, uint32_t capacity,
                                        uint32_t* length) const = 0;

  // Enciphers *length bytes at data in place as one whole message (final),
  // adding PKCS #5 padding up to the next whole block (a whole block when
  // the length is already a multiple); capacity: the bytes at data.
  // *length receives the cipher length. Returns 0; kNteBadLen when capacity
  // is too small; kNteBadKey for a key that is no cipher key.
  [[nodiscard]] virtual uint32_t Encrypt(uint8_t* data, uint32_t* length,
                                         uint32_t capacity) const = 0;
  // Deciphers *length bytes in place as one whole message and removes the
  // padding. Returns 0; kNteBadData for a length that is no whole number of
  // blocks or padding that does not check.
  [[nodiscard]] virtual uint32_t Decrypt(uint8_t* data, uint32_t* length) const = 0;

  // The key bytes (for the HMAC of a hash).
  virtual const uint8_t* Bytes() const = 0;
  virtual uint32_t Length() const = 0;
  virtual uint32_t AlgId() const = 0;

 protected:
  CryptKeyC() = default;
};

class CryptHashC {
 public:
  virtual ~CryptHashC() = default;
  CryptHashC(const CryptHashC&) = delete;
  CryptHashC& operator=(const CryptHashC&) = delete;

  // A hash of algId (kCalgSha1, kCalgSha256, or kCalgHmac keyed by key,
  // whose hash algorithm SetHmacInfo then chooses; the key is copied).
  // The provider must outlive the hash and its duplicates. Returns 0,
  // kNteBadAlgId or kNteBadKey (HMAC without key).
  [[nodiscard]] static uint32_t Create(const CryptProviderC& provider, uint32_t algId,
                                       const CryptKeyC* key, std::unique_ptr<CryptHashC>* hash);
  // HP_HMAC_INFO with the default inner and outer strings. Returns 0,
  // kNteBadAlgId, or kNteBadHashState for a hash that is no fresh HMAC.
  [[nodiscard]] virtual uint32_t SetHmacInfo(uint32_t hashAlgId) = 0;
  // HP_HASHSIZE in bytes. Returns 0 or kNteBadHashState (HMAC without info).
  [[nodiscard]] virtual uint32_t GetSize(uint32_t* size) const = 0;
  // A copy in the same state (CryptDuplicateHash).
  [[nodiscard]] virtual uint32_t Duplicate(std::unique_ptr<CryptHashC>* copy) const = 0;
  // Returns 0, or kNteBadHashState once the value was read.
  [[nodiscard]] virtual uint32_t HashData(const uint8_t* data, uint32_t length) = 0;
  // HP_HASHVAL: finishes the hash (later HashData fails; the value can be
  // read again) and copies the value into value, capacity bytes; *length
  // receives its size. Returns 0, kNteBadLen or kNteBadHashState.
  [[nodiscard]] virtual uint32_t GetValue(uint8_t* value, uint32_t capacity, uint32_t* length) = 0;

  virtual uint32_t AlgId() const = 0;

 protected:
  CryptHashC() = default;
};

// The C entry points of libwycrypto.so (its only exports, marked with
// WY_CRYPT_EXPORT), which the static makers above call. Each returns 0 and
// a new object (the caller deletes it) or a status code.
#define WY_CRYPT_EXPORT extern "C" __attribute__((visibility("default")))
extern "C" {
using WyCryptAcquireT = uint32_t (*)(uint32_t type, const CryptoProviderSetC* offered,
                                     CryptProviderC** provider);
using WyCryptGenerateKeyT = uint32_t (*)(const CryptProviderC* provider, uint32_t algId,
                                         CryptKeyC** key);
using WyCryptImportKeyT = uint32_t (*)(const CryptProviderC* provider, const uint8_t* blob,
                                       uint32_t length, uint32_t flags, CryptKeyC** key);
using WyCryptDeriveKeyT = uint32_t (*)(const CryptProviderC* provider, uint32_t algId,
                                       CryptHashC* hash, uint32_t flags, CryptKeyC** key);
using WyCryptCreateHashT = uint32_t (*)(const CryptProviderC* provider, uint32_t algId,
                                        const CryptKeyC* key, CryptHashC** hash);
using WyCryptAes256CbcDecryptRawT = bool (*)(uint8_t* output, const uint8_t* input, size_t length,
                                             const uint8_t* key, const uint8_t* iv);
}

inline constexpr const char* kWyCryptLibrary = "libwycrypto.so";
inline constexpr const char* kWyCryptAcquireExport = "WyCryptAcquire";
inline constexpr const char* kWyCryptGenerateKeyExport = "WyCryptGenerateKey";
inline constexpr const char* kWyCryptImportKeyExport = "WyCryptImportKey";
inline constexpr const char* kWyCryptDeriveKeyExport = "WyCryptDeriveKey";
inline constexpr const char* kWyCryptCreateHashExport = "WyCryptCreateHash";
inline constexpr const char* kWyCryptAes256CbcDecryptRawExport = "WyCryptAes256CbcDecryptRaw";
