// Providers and symmetric keys over OpenSSL's EVP ciphers.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <new>

#include "os/crypto/openssl/CryptApi.h"

namespace {

// Supplies the provider and key objects and the exported functions that make them. The key makers
// check the algorithm against the provider, take key bytes from the random generator, a blob or a
// finished hash, and pass them to Make, which copies them into a state owned by the new key.
// Encrypt and Decrypt pick the EVP cipher from the stored algorithm and mode, and start a new
// context from the stored IV on each call. Messages therefore do not chain, and a SetParam takes
// effect from the next call.
class ProviderC final : public CryptProviderC {
 public:
  explicit ProviderC(uint32_t type) : type_(type) {}
  uint32_t Type() const override { return type_; }
  bool Supports(uint32_t algId) const override {
    switch (algId) {
      case kCalgRc2:
      case kCalg3Des:
      case kCalgSha1:
      case kCalgHmac:
        return true;
      case kCalgAes128:
      case kCalgAes256:
      case kCalgSha256:
        return type_ == kProvRsaAes;
      default:
        return false;
    }
  }

 private:
  uint32_t type_;
};

// Also serves as the test for a cipher algorithm. For any other id it returns false and leaves
// both outputs untouched, which Make relies on to keep a block length of 0.
bool CipherSizes(uint32_t algId, uint32_t* keyBytes, uint32_t* blockBytes) {
  switch (algId) {
    case kCalg3Des:
      *keyBytes = 24;
      *blockBytes = 8;
      return true;
    case kCalgAes128:
      *keyBytes = 16;
      *blockBytes = 16;
      return true;
    case kCalgAes256:
      *keyBytes = 32;
      *blockBytes = 16;
      return true;
    default:
      return false;
  }
}

struct KeyStateT {
  uint32_t algId = 0;
  // Holds kCryptExportable or nothing: the import masks its flags, the derivation refuses others
  // and a generated key passes 0.
  uint32_t flags = 0;
  uint32_t mode = kCryptModeCbc;
  uint32_t length = 0;
  uint32_t blockLength = 0;  // 0 for a key that is no cipher key (RC2 as HMAC key)
  uint8_t bytes[64] = {};
  // Sized for the AES block; a 3DES key uses the first 8 bytes.
  uint8_t iv[16] = {};
  ~KeyStateT() {
    CryptWipe(bytes, sizeof bytes);
    CryptWipe(iv, sizeof iv);
  }
};

class KeyC final : public CryptKeyC {
 public:
  explicit KeyC(std::unique_ptr<KeyStateT> state) : state_(std::move(state)) {}
  uint32_t GetParam(uint32_t param, uint32_t* value) const override;
  uint32_t SetParam(uint32_t param, const uint8_t* data, uint32_t length) override;
  uint32_t Export(uint8_t* blob, uint32_t capacity, uint32_t* length) const override;
  uint32_t Encrypt(uint8_t* data, uint32_t* length, uint32_t capacity) const override;
  uint32_t Decrypt(uint8_t* data, uint32_t* length) const override;
  const uint8_t* Bytes() const override { return state_->bytes; }
  uint32_t Length() const override { return state_->length; }
  uint32_t AlgId() const override { return state_->algId; }

 private:
  std::unique_ptr<KeyStateT> state_;
};

// A key of algId made of length bytes (flags as kept: exportable).
uint32_t Make(uint32_t algId, const uint8_t* bytes, uint32_t length, uint32_t flags,
              CryptKeyC** key) {
  std::unique_ptr<KeyStateT> state(new (std::nothrow) KeyStateT);
  // Two failures share this test: a missing state gives kNteNoMemory, and a length above 64 gives
  // kNteBadLen before the copy below could overrun the buffer.
  if (!state || length > sizeof state->bytes) return state ? kNteBadLen : kNteNoMemory;
  state->algId = algId;
  state->flags = flags;
  state->length = length;
  uint32_t keyBytes = 0;
  CipherSizes(algId, &keyBytes, &state->blockLength);
  std::memcpy(state->bytes, bytes, length);
  *key = new (std::nothrow) KeyC(std::move(state));
  return *key != nullptr ? 0 : kNteNoMemory;
}

}  // namespace

WY_CRYPT_EXPORT uint32_t WyCryptAcquire(uint32_t type, const CryptoProviderSetC* offered,
                                        CryptProviderC** provider) {
  *provider = nullptr;
  if (type != kProvRsaFull && type != kProvRsaAes) return kNteBadProvType;
  // A null set counts as offering nothing.
  if (offered == nullptr || !offered->Offers(type)) return kNteProvTypeNotDef;
  *provider = new (std::nothrow) ProviderC(type);
  return *provider != nullptr ? 0 : kNteNoMemory;
}

WY_CRYPT_EXPORT uint32_t WyCryptGenerateKey(const CryptProviderC* provider, uint32_t algId,
                                            CryptKeyC** key) {
  *key = nullptr;
  uint32_t keyBytes = 0;
  uint32_t blockBytes = 0;
  // Both tests are needed, because Supports also accepts RC2, SHA-1 and HMAC, which have no cipher
  // sizes here.
  if (!provider->Supports(algId) || !CipherSizes(algId, &keyBytes, &blockBytes)) {
    return kNteBadAlgId;
  }
  uint8_t bytes[32];
  if (RAND_bytes(bytes, static_cast<int>(keyBytes)) != 1) return kNteFail;
  if (algId == kCalg3Des) CryptSetOddParity(bytes, keyBytes);
  // With flags 0, Export answers kNteBadKeyState for a generated key.
  uint32_t status = Make(algId, bytes, keyBytes, 0, key);
  CryptWipe(bytes, sizeof bytes);
  return status;
}

WY_CRYPT_EXPORT uint32_t WyCryptImportKey(const CryptProviderC* provider, const uint8_t* blob,
                                          uint32_t length, uint32_t flags, CryptKeyC** key) {
  *key = nullptr;
  if ((flags & ~(kCryptExportable | kCryptIpsecHmacKey)) != 0) return kNteBadFlags;
  if (blob == nullptr || length < kKeyBlobHeaderSize) return kNteBadLen;
  if (blob[0] != kPlainTextKeyBlob || blob[1] != kCurBlobVersion) return kNteBadType;
  uint32_t algId = 0;
  uint32_t keyLength = 0;
  std::memcpy(&algId, blob + 4, 4);  // little-endian on every machine we build for
  std::memcpy(&keyLength, blob + 8, 4);
  // Supports also accepts hash and HMAC ids, which are no keys. Past this test RC2, 3DES and the
  // AES ids remain, so CipherSizes below finds its entry.
  if (!provider->Supports(algId) || algId == kCalgSha1 || algId == kCalgSha256 ||
      algId == kCalgHmac) {
    return kNteBadAlgId;
  }
  // The header check above keeps the subtraction from wrapping, and adding 12 to a huge keyLength
  // could wrap instead. A 28-byte blob allows up to 16 key bytes; bytes after the key are ignored.
  if (keyLength > length - kKeyBlobHeaderSize) return kNteBadLen;
  if (algId == kCalgRc2) {
    // An RC2 key is 1 to 16 bytes; as an HMAC key any length CryptoAPI
    // accepts, which our key object holds up to 64 bytes of.
    const uint32_t most = (flags & kCryptIpsecHmacKey) != 0 ? 64 : 16;
    if (keyLength == 0 || keyLength > most) return kNteBadLen;
  } else {
    uint32_t keyBytes = 0;
    uint32_t blockBytes = 0;
    CipherSizes(algId, &keyBytes, &blockBytes);
    if (keyLength != keyBytes) return kNteBadLen;
  }
  // The HMAC flag matters just for the length check and is dropped here.
  return Make(algId, blob + kKeyBlobHeaderSize, keyLength, flags & kCryptExportable, key);
}

WY_CRYPT_EXPORT uint32_t WyCryptDeriveKey(const CryptProviderC* provider, uint32_t algId,
                                          CryptHashC* hashObject, uint32_t flags, CryptKeyC** key) {
  *key = nullptr;
  if ((flags & ~kCryptExportable) != 0) return kNteBadFlags;
  CryptHashC& hash = *hashObject;
  uint32_t keyBytes = 0;
  uint32_t blockBytes = 0;
  if (!provider->Supports(algId) || !CipherSizes(algId, &keyBytes, &blockBytes)) {
    return kNteBadAlgId;
  }
  const EVP_MD* digest = hash.AlgId() == kCalgSha1     ? EVP_sha1()
                         : hash.AlgId() == kCalgSha256 ? EVP_sha256()
                                                       : nullptr;
  // An HMAC object is refused before GetValue, so it is not finished by the attempt.
  if (digest == nullptr) return kNteBadHash;
  uint8_t value[32];
  uint32_t valueLength = 0;
  uint32_t status = hash.GetValue(value, sizeof value, &valueLength);
  if (status != 0) return status;
  // CryptoAPI's derivation: the hash itself when it is long enough, else the
  // digests of the hash XORed into 64 bytes of 0x36 and of 0x5C, joined.
  uint8_t derived[64];
  // SHA-256 gives 32 bytes, enough for each cipher here. SHA-1 gives 20: AES-128 takes the first
  // 16, while 3DES (24) and AES-256 (32) need the longer form.
  if (keyBytes <= valueLength) {
    std::memcpy(derived, value, keyBytes);
  } else {
    uint8_t pads[2][64];
    std::memset(pads[0], 0x36, 64);
    std::memset(pads[1], 0x5C, 64);
    // Bytes past the hash keep the plain pad value; with SHA-1 those are bytes 20 to 63.
    for (uint32_t i = 0; i < valueLength; ++i) {
      pads[0][i] ^= value[i];
      pads[1][i] ^= value[i];
    }
    unsigned int n0 = 0;
    unsigned int n1 = 0;
    // The second digest goes right behind the first, so n0 must be set before it runs, which the
    // && ensures. For SHA-1 that makes 20 + 20 = 40 bytes, of which the key takes the first 24 or
    // 32.
    const bool done = EVP_Digest(pads[0], 64, derived, &n0, digest, nullptr) == 1 &&
                      EVP_Digest(pads[1], 64, derived + n0, &n1, digest, nullptr) == 1;
    CryptWipe(pads, sizeof pads);
    // The status is kept instead of returned, so the wipes at the end also run on failure.
    if (!done) status = kNteFail;
  }
  if (status == 0) {
    // Parity is set on the key bytes after they are cut to length: 0x06 has two one bits and
    // becomes 0x07, while 0x07 stays.
    if (algId == kCalg3Des) CryptSetOddParity(derived, keyBytes);
    status = Make(algId, derived, keyBytes, flags, key);
  }
  CryptWipe(value, sizeof value);
  CryptWipe(derived, sizeof derived);
  return status;
}

uint32_t KeyC::GetParam(uint32_t param, uint32_t* value) const {
  switch (param) {
    case kKpBlockLen:
      *value = state_->blockLength * 8;
      return 0;
    case kKpKeyLen:
      *value = state_->length * 8;
      return 0;
    case kKpMode:
      *value = state_->mode;
      return 0;
    default:
      return kNteBadType;
  }
}

uint32_t KeyC::SetParam(uint32_t param, const uint8_t* data, uint32_t length) {
  // An RC2 key has no block length, so neither an IV nor a mode can be set on it.
  if (state_->blockLength == 0) return kNteBadKey;
  if (param == kKpIv) {
    if (data == nullptr || length < state_->blockLength) return kNteBadLen;
    std::memcpy(state_->iv, data, state_->blockLength);
    return 0;
  }
  if (param == kKpMode) {
    if (data == nullptr || length < 4) return kNteBadLen;
    uint32_t mode = 0;
    std::memcpy(&mode, data, 4);
    if (mode != kCryptModeCbc && mode != kCryptModeEcb) return kNteBadData;
    state_->mode = mode;
    return 0;
  }
  return kNteBadType;
}

uint32_t KeyC::Export(uint8_t* blob, uint32_t capacity, uint32_t* length) const {
  *length = kKeyBlobHeaderSize + state_->length;
  // The size is already in *length, so the caller learns it even when the export is refused; an
  // AES-256 key gives 12 + 32 = 44.
  if ((state_->flags & kCryptExportable) == 0) return kNteBadKeyState;
  return CryptMakeKeyBlob(state_->algId, state_->bytes, state_->length, blob, capacity) != 0
             ? 0
             : kNteBadLen;
}

namespace {

const EVP_CIPHER* CipherOf(uint32_t algId, uint32_t mode) {
  const bool cbc = mode == kCryptModeCbc;
  switch (algId) {
    case kCalg3Des:
      return cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb();
    case kCalgAes128:
      return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case kCalgAes256:
      return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default:
      return nullptr;
  }
}

// Frees the context on every return path of Encrypt and Decrypt.
struct CipherContextT {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  ~CipherContextT() { EVP_CIPHER_CTX_free(context); }  // cleanses its state
};

}  // namespace

uint32_t KeyC::Encrypt(uint8_t* data, uint32_t* length, uint32_t capacity) const {
  const EVP_CIPHER* cipher = CipherOf(state_->algId, state_->mode);
  // This also keeps a block length of 0 out of the division below.
  if (cipher == nullptr) return kNteBadKey;
  const uint32_t block = state_->blockLength;
  // Padding adds at least one byte: with 3DES, 15 bytes need 16 and 16 need 24. The 64-bit
  // arithmetic keeps lengths near the 32-bit limit from wrapping.
  const uint64_t needed = (static_cast<uint64_t>(*length) / block + 1) * block;
  // OpenSSL takes and returns lengths as int, hence the upper limit.
  if (data == nullptr || needed > capacity || needed > 0x7FFFFFFF) return kNteBadLen;
  CipherContextT work;
  if (work.context == nullptr) return kNteNoMemory;
  int written = 0;
  int last = 0;
  // In place: OpenSSL allows the output to be the input exactly.
  if (EVP_EncryptInit_ex(work.context, cipher, nullptr, state_->bytes, state_->iv) != 1 ||
      EVP_EncryptUpdate(work.context, data, &written, data, static_cast<int>(*length)) != 1 ||
      EVP_EncryptFinal_ex(work.context, data + written, &last) != 1) {
    return kNteFail;
  }
  *length = static_cast<uint32_t>(written + last);
  return 0;
}

uint32_t KeyC::Decrypt(uint8_t* data, uint32_t* length) const {
  const EVP_CIPHER* cipher = CipherOf(state_->algId, state_->mode);
  if (cipher == nullptr) return kNteBadKey;
  const uint32_t block = state_->blockLength;
  // Padding makes even an empty message one whole block, so a length of 0 cannot be a valid cipher
  // text.
  if (data == nullptr || *length == 0 || *length % block != 0 || *length > 0x7FFFFFFF) {
    return kNteBadData;
  }
  CipherContextT work;
  if (work.context == nullptr) return kNteNoMemory;
  int written = 0;
  int last = 0;
  if (EVP_DecryptInit_ex(work.context, cipher, nullptr, state_->bytes, state_->iv) != 1 ||
      EVP_DecryptUpdate(work.context, data, &written, data, static_cast<int>(*length)) != 1) {
    return kNteFail;
  }
  if (EVP_DecryptFinal_ex(work.context, data + written, &last) != 1) {
    // The update has already written deciphered bytes over the input, so the whole buffer is
    // cleared when the padding does not check. *length keeps the cipher length.
    CryptWipe(data, *length);
    return kNteBadData;
  }
  *length = static_cast<uint32_t>(written + last);
  return 0;
}
