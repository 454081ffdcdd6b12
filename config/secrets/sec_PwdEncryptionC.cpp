// The password encryption's front end and its algorithm factory.
#include "config/secrets/sec_PwdEncryptionC.h"

#include <cstring>
#include <memory>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/secrets/sec_CryptoAPI_AlgorithmC.h"
#include "config/secrets/sec_DesC.h"
#include "config/secrets/sec_KeyGenerators.h"
#include "config/secrets/sec_Trace.h"
#include "os/status/StatusCodes.h"

namespace {

// Tags of levels 2 to 5.
constexpr const char* kTags[] = {nullptr, nullptr, "!D1", "!D3", "!A1", "!A2"};

// The lowest level that keeps a secret reasonably safe: below it the text
// can be read back by anyone with the agent's code.
constexpr int32_t kSafeLevel = 3;

ErrBufI* ErrorBuffer() { return getErrBuf(2); }

}  // namespace

sec_EncryptionAlgorithmC* sec_CreateAlgorithm(int32_t level, sec_KeyGeneratorC* keyGenerator) {
  // Each decorator is held by what is built over it; the local references
  // end here, so the algorithm owns the chain.
  sec_EncryptionAlgorithmC* algorithm = nullptr;
  switch (level) {
    case 1: {
      sec_tracePassword.Print("Creating DES-40 algorithm", NoArgs);
      RefPtrM<sec_KeyGeneratorC> folded(new sec_OldStringKeyGeneratorC(keyGenerator));
      RefPtrM<sec_KeyGeneratorC> reduced(new sec_ExportKeyGeneratorC(folded.Get()));
      algorithm = new sec_DesC(reduced.Get());
      break;
    }
    case 2: {
      sec_tracePassword.Print("Creating DES-56 algorithm", NoArgs);
      RefPtrM<sec_KeyGeneratorC> folded(new sec_OldStringKeyGeneratorC(keyGenerator));
      algorithm = new sec_DesC(folded.Get());
      break;
    }
    case 3:
      sec_tracePassword.Print("Creating 3DES algorithm", NoArgs);
      algorithm = new sec_CryptoAPI_3DesC(keyGenerator, true);
      break;
    case 4: {
      sec_tracePassword.Print("Creating AES-128 algorithm", NoArgs);
      RefPtrM<sec_PBKDF2_KeyGeneratorC> derived(
          new sec_PBKDF2_HMAC_SHA1_KeyGeneratorC(keyGenerator));
      derived->SetOutputLength(32);
      algorithm = new sec_CryptoAPI_Aes128C(derived.Get());
      break;
    }
    case 5: {
      sec_tracePassword.Print("Creating AES-256 algorithm", NoArgs);
      RefPtrM<sec_PBKDF2_KeyGeneratorC> derived(
          new sec_PBKDF2_HMAC_SHA256_KeyGeneratorC(keyGenerator));
      derived->SetOutputLength(48);
      algorithm = new sec_CryptoAPI_Aes256C(derived.Get());
      break;
    }
    default:
      break;
  }
  if (algorithm == nullptr) sec_tracePassword.Print("Could not create algorithm %d", Args(level));
  return algorithm;
}

sec_EncryptionAlgorithmC* sec_CreateSupportedAlgorithm(int32_t* level,
                                                       sec_KeyGeneratorC* keyGenerator) {
  ErrBufI* errors = ErrorBuffer();
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  for (int32_t current = *level;; --current) {
    std::unique_ptr<sec_EncryptionAlgorithmC> algorithm(sec_CreateAlgorithm(current, keyGenerator));
    if (algorithm && algorithm->IsSupported()) {
      *level = current;
      if (errors != nullptr) errors->RecoverTo(mark);
      return algorithm.release();
    }
    if (algorithm) {
      sec_tracePassword.Print("Algorithm not supported on this machine, trying another", NoArgs);
    }
    if (current <= 1) break;
  }
  sec_tracePassword.Print("Failure: no supported encryption algorithm", NoArgs);
  PostError(kErrCryptNoAlgorithm, StatusDefaultText(kErrCryptNoAlgorithm));
  return nullptr;
}

sec_PwdEncryptionC::sec_PwdEncryptionC(sec_KeyGeneratorC* keyGenerator, int32_t maximumLevel)
    : sec_EncryptionAlgorithmC(nullptr),
      maximumLevel_(maximumLevel),
      keyGenerator_(keyGenerator),
      base64_(new sec_Base64C) {
  sec_tracePassword.Print("Password encryption initialized", NoArgs);
}

sec_PwdEncryptionC::~sec_PwdEncryptionC() {
  sec_tracePassword.Print("Password encryption finalized", NoArgs);
  delete base64_;
}

sec_BufferC* sec_PwdEncryptionC::Encrypt(const sec_BufferC& plain) {
  int32_t level = maximumLevel_;
  std::unique_ptr<sec_EncryptionAlgorithmC> algorithm(
      sec_CreateSupportedAlgorithm(&level, keyGenerator_.Get()));
  std::unique_ptr<sec_BufferC> text;
  if (algorithm) {
    std::unique_ptr<sec_BufferC> cipher(algorithm->Encrypt(plain));
    if (cipher) text.reset(base64_->Encrypt(*cipher));
  }
  sec_BufferC* result = nullptr;
  if (text && level > 1) {
    const uint32_t size = text->Size() + 3;
    std::unique_ptr<uint8_t[]> tagged(new uint8_t[size]);
    std::memcpy(tagged.get(), kTags[level], 3);
    std::memcpy(tagged.get() + 3, text->Data(), text->Size());
    result = new sec_BufferC(tagged.get(), size);
    sec_WipeBytes(tagged.get(), size);
  } else {
    result = text.release();
  }
  if (result == nullptr) {
    sec_tracePassword.Print("Encrypt operation failed", NoArgs);
    PostError(kErrCryptEncryptFailed, StatusDefaultText(kErrCryptEncryptFailed));
    return nullptr;
  }
  lastLevel_ = level;
  if (level < kSafeLevel) {
    sec_tracePassword.Print(
        "Warning: a secret was stored at encryption level %d, which anyone with the program can "
        "decrypt; this machine offers no stronger algorithm",
        Args(level));
  }
  return result;
}

sec_BufferC* sec_PwdEncryptionC::Decrypt(const sec_BufferC& stored) {
  int32_t level = 1;
  std::unique_ptr<sec_BufferC> text;
  char name[3] = {};  // the two characters after '!'
  if (stored.Size() >= 3 && stored.Data()[0] == '!') {
    name[0] = static_cast<char>(stored.Data()[1]);
    name[1] = static_cast<char>(stored.Data()[2]);
    level = 0;
    for (int32_t candidate = 5; candidate >= 2; --candidate) {
      if (std::memcmp(stored.Data(), kTags[candidate], 3) == 0) {
        level = candidate;
        break;
      }
    }
    if (level == 0) {
      sec_tracePassword.Print("Unrecognized algorithm %s", Args(name));
      PostError(kErrCryptAlgorithmUnknown, StatusDefaultText(kErrCryptAlgorithmUnknown),
                Args(name));
    }
    text.reset(new sec_BufferC(stored.Data() + 3, stored.Size() - 3));
  }
  const sec_BufferC& encoded = text ? *text : stored;

  std::unique_ptr<sec_EncryptionAlgorithmC> algorithm(
      sec_CreateAlgorithm(level, keyGenerator_.Get()));
  sec_BufferC* result = nullptr;
  if (algorithm && algorithm->IsSupported()) {
    std::unique_ptr<sec_BufferC> decoded(base64_->Decrypt(encoded));
    if (decoded) result = algorithm->Decrypt(*decoded);
  } else if (algorithm) {
    sec_tracePassword.Print("Algorithm %s not supported on this machine", Args(name));
    PostError(kErrCryptAlgorithmUnavailable, StatusDefaultText(kErrCryptAlgorithmUnavailable),
              Args(name));
  }
  if (result == nullptr) {
    sec_tracePassword.Print("Decrypt operation failed", NoArgs);
    PostError(kErrCryptDecryptFailed, StatusDefaultText(kErrCryptDecryptFailed));
  }
  return result;
}
