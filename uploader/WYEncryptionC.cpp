// Decrypting the stored passwords of server locations.
#include "uploader/WYEncryptionC.h"

#include <cstring>
#include <memory>
#include <string>

#include "common/errors/ErrBufI.h"
#include "common/refcount/RefPtrM.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/secrets/lsc_PassPhrase.h"
#include "config/secrets/sec_BufferC.h"
#include "config/secrets/sec_PwdEncryptionC.h"
#include "os/status/StatusCodes.h"

namespace {

// The phrase of the tools that store the passwords, so that values they
// stored stay readable where the site sets nothing of its own.
constexpr char kDefaultPhrase[] = "copper kettle hums beneath / quiet harbor";

uint32_t ReadPhrase(std::string* phrase, bool post) {
  return lsc_ReadSecretSetting(kStoredPasswordPhraseSetting, kStoredPasswordPhraseFileSetting,
                               kDefaultPhrase, phrase, post);
}

int32_t NewestErrorCode() {
  ErrBufI* errors = getErrBuf(2);
  if (errors == nullptr || errors->Count() == 0) return kComFail;
  ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(errors->Count() - 1));
  return entry != nullptr ? static_cast<int32_t>(entry->GetCode()) : kComFail;
}

}  // namespace

uint8_t* WYEncryptionC::GetKeyMaterial(int32_t* length) {
  *length = 0;
  std::string phrase;
  if (ReadPhrase(&phrase, false) != 0) return nullptr;
  auto* copy = new uint8_t[phrase.size() + 1];
  memcpy(copy, phrase.data(), phrase.size());
  *length = static_cast<int32_t>(phrase.size());
  sec_WipeBytes(phrase.data(), phrase.size());
  return copy;
}

int32_t WYEncryptionC::Decrypt(const StringC& stored, StringC* plain) {
  if (plain == nullptr) return kComPointer;
  if (stored.IsEmpty()) {
    *plain = stored;
    return 0;
  }
  *plain = StringC();
  {
    // A refused phrase file is the failure to report, not the cipher's
    // failure that would follow from it.
    std::string phrase;
    const uint32_t status = ReadPhrase(&phrase, true);
    sec_WipeBytes(phrase.data(), phrase.size());
    if (status != 0) return static_cast<int32_t>(status);
  }
  char* bytes = stored.ToSystem8();
  const sec_BufferC buffer(bytes);
  const bool tagged = bytes != nullptr && bytes[0] == '!';
  stored.FreeSystem8(bytes);

  RefPtrM<sec_KeyGeneratorC> keys(new sec_FunctionKeyGenC(GetKeyMaterial));
  sec_PwdEncryptionC encryption(keys.Get(), 1);
  std::unique_ptr<sec_BufferC> result(encryption.Decrypt(buffer));
  if (!result) return NewestErrorCode();
  const auto* data = reinterpret_cast<const char*>(result->Data());
  const size_t length = strnlen(data, result->Size());
  *plain = StringC(data, static_cast<int32_t>(length), tagged ? "utf8" : "system-8");
  return 0;
}

int32_t UplDecryptStoredPassword(const StringC& stored, StringC* plain) {
  WYEncryptionC encryption{StringC(kWYEncryptionDes)};
  return encryption.Decrypt(stored, plain);
}
