// Hashes and HMAC over OpenSSL's EVP digests and EVP_MAC.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <new>

#include "os/crypto/openssl/CryptApi.h"

namespace {

// Runs hash objects through one-way states: created, fed with data, finished. WyCryptCreateHash
// makes a plain digest that takes data at once, or an HMAC that holds just a copy of its key until
// SetHmacInfo picks the digest and builds the MAC context. HashData feeds whichever context
// exists. The first GetValue finalises it, stores the result and frees the context, so later reads
// come from the stored value. The two context pointers and the finished flag together tell the
// methods which state they are in.
const char* DigestName(uint32_t algId) {
  switch (algId) {
    case kCalgSha1:
      return "SHA1";
    case kCalgSha256:
      return "SHA256";
    default:
      return nullptr;
  }
}

// A plain hash keeps an EVP_MD_CTX; an HMAC keeps its key until SetHmacInfo
// and then an EVP_MAC_CTX. Once the value is read it is kept and the
// context is gone.
struct HashStateT {
  uint32_t algId = 0;
  // Borrowed, not owned; SetHmacInfo asks it whether the chosen digest is supported.
  const CryptProviderC* provider = nullptr;
  EVP_MD_CTX* digest = nullptr;
  EVP_MAC_CTX* mac = nullptr;
  uint8_t key[64] = {};
  uint32_t keyLength = 0;
  bool finished = false;
  uint8_t value[64] = {};
  uint32_t valueLength = 0;

  ~HashStateT() {
    EVP_MD_CTX_free(digest);  // both free functions cleanse the state
    EVP_MAC_CTX_free(mac);
    CryptWipe(key, sizeof key);
    CryptWipe(value, sizeof value);
  }
};

class HashC final : public CryptHashC {
 public:
  explicit HashC(std::unique_ptr<HashStateT> state) : state_(std::move(state)) {}
  uint32_t SetHmacInfo(uint32_t hashAlgId) override;
  uint32_t GetSize(uint32_t* size) const override;
  uint32_t Duplicate(std::unique_ptr<CryptHashC>* copy) const override;
  uint32_t HashData(const uint8_t* data, uint32_t length) override;
  uint32_t GetValue(uint8_t* value, uint32_t capacity, uint32_t* length) override;
  uint32_t AlgId() const override { return state_->algId; }

 private:
  std::unique_ptr<HashStateT> state_;
};

}  // namespace

WY_CRYPT_EXPORT uint32_t WyCryptCreateHash(const CryptProviderC* provider, uint32_t algId,
                                           const CryptKeyC* key, CryptHashC** hash) {
  *hash = nullptr;
  if (!provider->Supports(algId)) return kNteBadAlgId;
  std::unique_ptr<HashStateT> state(new (std::nothrow) HashStateT);
  if (!state) return kNteNoMemory;
  state->algId = algId;
  state->provider = provider;
  if (algId == kCalgHmac) {
    // The key has to fit the 64-byte buffer it is copied into. Keys built by Make in CryptKey.cpp
    // stay within that size.
    if (key == nullptr || key->Length() > sizeof state->key) return kNteBadKey;
    std::memcpy(state->key, key->Bytes(), key->Length());
    state->keyLength = key->Length();
  } else {
    const char* name = DigestName(algId);
    // Supports also accepts cipher ids such as 3DES, so an id that passed it can still have no
    // digest.
    if (name == nullptr) return kNteBadAlgId;
    state->digest = EVP_MD_CTX_new();
    if (state->digest == nullptr) return kNteNoMemory;
    if (EVP_DigestInit_ex(state->digest, algId == kCalgSha1 ? EVP_sha1() : EVP_sha256(), nullptr) !=
        1) {
      return kNteFail;
    }
  }
  *hash = new (std::nothrow) HashC(std::move(state));
  return *hash != nullptr ? 0 : kNteNoMemory;
}

uint32_t HashC::SetHmacInfo(uint32_t hashAlgId) {
  HashStateT& s = *state_;
  // The digest can be chosen once: a context that exists, or a value already read, refuses a
  // second choice.
  if (s.algId != kCalgHmac || s.mac != nullptr || s.finished) return kNteBadHashState;
  const char* name = DigestName(hashAlgId);
  if (name == nullptr || !s.provider->Supports(hashAlgId)) return kNteBadAlgId;
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  if (mac == nullptr) return kNteFail;
  s.mac = EVP_MAC_CTX_new(mac);
  // The context holds its own reference to the fetched algorithm, so this one can be released on
  // success and failure alike.
  EVP_MAC_free(mac);
  if (s.mac == nullptr) return kNteNoMemory;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(name), 0),
      OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(s.mac, s.key, s.keyLength, params) != 1) {
    EVP_MAC_CTX_free(s.mac);
    // Back to the state before the call: SetHmacInfo can be tried again, and the destructor does
    // not free the context twice.
    s.mac = nullptr;
    return kNteFail;
  }
  return 0;
}

uint32_t HashC::GetSize(uint32_t* size) const {
  const HashStateT& s = *state_;
  if (s.digest != nullptr) {
    *size = static_cast<uint32_t>(EVP_MD_CTX_get_size(s.digest));
  } else if (s.mac != nullptr) {
    *size = static_cast<uint32_t>(EVP_MAC_CTX_get_mac_size(s.mac));
  } else if (s.finished) {
    *size = s.valueLength;
  } else {
    return kNteBadHashState;
  }
  return 0;
}

uint32_t HashC::Duplicate(std::unique_ptr<CryptHashC>* copy) const {
  copy->reset();
  const HashStateT& s = *state_;
  std::unique_ptr<HashStateT> state(new (std::nothrow) HashStateT);
  if (!state) return kNteNoMemory;
  state->algId = s.algId;
  state->provider = s.provider;
  std::memcpy(state->key, s.key, sizeof s.key);
  state->keyLength = s.keyLength;
  state->finished = s.finished;
  std::memcpy(state->value, s.value, sizeof s.value);
  state->valueLength = s.valueLength;
  if (s.digest != nullptr) {
    state->digest = EVP_MD_CTX_new();
    // On failure the half-built state frees itself and the caller's pointer stays empty. A
    // finished hash skips both context copies, and its duplicate answers from the copied value.
    if (state->digest == nullptr || EVP_MD_CTX_copy_ex(state->digest, s.digest) != 1) {
      return kNteNoMemory;
    }
  }
  if (s.mac != nullptr) {
    state->mac = EVP_MAC_CTX_dup(s.mac);
    if (state->mac == nullptr) return kNteNoMemory;
  }
  copy->reset(new (std::nothrow) HashC(std::move(state)));
  return *copy ? 0 : kNteNoMemory;
}

uint32_t HashC::HashData(const uint8_t* data, uint32_t length) {
  HashStateT& s = *state_;
  if (s.finished) return kNteBadHashState;
  // Empty input succeeds even with a null pointer or on an HMAC without its digest; a finished
  // hash has already refused it above.
  if (length == 0) return 0;
  if (data == nullptr) return kNteBadData;
  if (s.digest != nullptr) return EVP_DigestUpdate(s.digest, data, length) == 1 ? 0 : kNteFail;
  if (s.mac != nullptr) return EVP_MAC_update(s.mac, data, length) == 1 ? 0 : kNteFail;
  return kNteBadHashState;
}

uint32_t HashC::GetValue(uint8_t* value, uint32_t capacity, uint32_t* length) {
  HashStateT& s = *state_;
  if (!s.finished) {
    if (s.digest != nullptr) {
      unsigned int n = 0;
      if (EVP_DigestFinal_ex(s.digest, s.value, &n) != 1) return kNteFail;
      s.valueLength = n;
      EVP_MD_CTX_free(s.digest);
      s.digest = nullptr;
    } else if (s.mac != nullptr) {
      size_t n = 0;
      if (EVP_MAC_final(s.mac, s.value, &n, sizeof s.value) != 1) return kNteFail;
      s.valueLength = static_cast<uint32_t>(n);
      EVP_MAC_CTX_free(s.mac);
      s.mac = nullptr;
    } else {
      return kNteBadHashState;
    }
    s.finished = true;
  }
  *length = s.valueLength;
  // The hash is finished and *length set before this check. A SHA-1 read with capacity 16 returns
  // kNteBadLen with *length 20, and a second call with 20 bytes succeeds, but no more data can be
  // added.
  if (value == nullptr || capacity < s.valueLength) return kNteBadLen;
  std::memcpy(value, s.value, s.valueLength);
  return 0;
}
