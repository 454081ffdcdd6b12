// Reading the upload credentials file.
#include "uploader/UplCredentialFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/containers/StringArrayC.h"
#include "common/errors/ErrCatalog.h"
#include "config/EnvPreferencesC.h"
#include "config/options/SharedOptions.h"
#include "config/secrets/sec_BufferC.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/text/CStringFunctions.h"
#include "os/crypto/openssl/RawCipher.h"
#include "os/paths/PrivateDirectory.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "uploader/UplModule.h"
#include "uploader/UplUploaderC.h"

namespace {

// The values of the tool that writes the credentials files, so that files
// it made stay readable where the site sets nothing of its own.
constexpr char kDefaultKeyText[] = "Kq4vTz8mWp2nRx6L";
constexpr char kDefaultIvHex[] = "5a17c3e08b42d9f61e7a0c3b94d25f86";

bool ParseIv(const std::string& text, uint8_t iv[16]) {
  if (text.size() != 32) return false;
  for (size_t i = 0; i < 16; ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    iv[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// A key text, kept in a buffer that is wiped when it ends.
class KeyTextC {
 public:
  KeyTextC() = default;
  KeyTextC(const KeyTextC&) = delete;
  KeyTextC& operator=(const KeyTextC&) = delete;
  ~KeyTextC() { sec_WipeBytes(text.data(), text.size()); }
  std::string text;
};

// The credentials file holds the passwords of every upload location: says
// so in the log when accounts other than its owner and root can read it.
void WarnIfReadableByOthers(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> collapsed(CopyCollapsingBackslashes(path.c_str()),
                                                   std::free);
  std::string linuxPath;
  if (collapsed == nullptr || !MapHelperPath(collapsed.get(), &linuxPath)) return;
  const std::string why = WhyReadableByOthers(Platform().Machine(), linuxPath);
  if (!why.empty()) {
    UplLog(kTrkMsgSecretReadableByOthers, env_opt::UploadCredFile.GetName().ToStdString().c_str(),
           linuxPath.c_str(), why.c_str());
  }
}

}  // namespace

uint32_t UplReadCredentialSettings(std::string* defaultKey, uint8_t iv[16], bool post,
                                   lsc_PreferenceLookupT lookup) {
  uint32_t status = lsc_ReadSecretSetting(kCredFileKeySetting, kCredFileKeyFileSetting,
                                          kDefaultKeyText, defaultKey, post, lookup);
  if (status != 0) return status;
  KeyTextC ivText;
  status = lsc_ReadSecretSetting(kCredFileIvSetting, kCredFileIvFileSetting, kDefaultIvHex,
                                 &ivText.text, post, lookup);
  if (status != 0) return status;
  if (!ParseIv(ivText.text, iv)) {
    sec_WipeBytes(iv, 16);
    if (post) {
      (void)PostError(kErrSecretSettingInvalid, StatusDefaultText(kErrSecretSettingInvalid),
                      Args(kCredFileIvSetting).Add("it must be 32 hexadecimal digits"));
    }
    return static_cast<uint32_t>(kErrSecretSettingInvalid);
  }
  return 0;
}

bool UplDecryptCredentialBlock(const uint8_t block[kCredBlockSize], const char* keyText,
                               const uint8_t iv[16], char text[kCredBlockSize + 1]) {
  text[0] = '\0';
  uint8_t key[32] = {};
  const size_t keyLength = keyText != nullptr ? strnlen(keyText, sizeof key) : 0;
  memcpy(key, keyText, keyLength);
  uint8_t plain[kCredBlockSize];
  const bool ok = CryptAes256CbcDecryptRaw(plain, block, kCredBlockSize, key, iv);
  sec_WipeBytes(key, sizeof key);
  if (!ok) return false;
  const auto* end = static_cast<const uint8_t*>(memchr(plain, 0, sizeof plain));
  const size_t length = end != nullptr ? static_cast<size_t>(end - plain) : sizeof plain;
  memcpy(text, plain, length);
  text[length] = '\0';
  sec_WipeBytes(plain, sizeof plain);
  return true;
}

int32_t UplReadCredentialFile(const StringC& path, const std::string& keyText, StringArrayC* users,
                              StringArrayC* passwords, lsc_PreferenceLookupT lookup) {
  char* pathBytes = path.ToSystem8();
  const std::string pathText = pathBytes != nullptr ? pathBytes : "";
  path.FreeSystem8(pathBytes);
  UplLog(kUplMsgLoadCredFile, pathText.c_str());

  std::unique_ptr<FILE, int (*)(FILE*)> file(OpenFilePath(pathText.c_str(), "rb"), fclose);
  if (!file) {
    UplLog(static_cast<uint32_t>(kUplCredFileOpenFailed), pathText.c_str());
    return kUplCredFileOpenFailed;
  }
  WarnIfReadableByOthers(pathText);
  KeyTextC defaultKey;
  uint8_t iv[16];
  const uint32_t settings = UplReadCredentialSettings(&defaultKey.text, iv, true, lookup);
  if (settings != 0) return static_cast<int32_t>(settings);
  const char* key = keyText.empty() ? defaultKey.text.c_str() : keyText.c_str();

  uint32_t pairs = 0;
  uint8_t record[kCredRecordSize];
  char user[kCredBlockSize + 1];
  char password[kCredBlockSize + 1];
  for (;;) {
    memset(record, 0, sizeof record);
    if (fread(record, 1, kCredBlockSize, file.get()) != kCredBlockSize) break;
    if (fread(record + kCredBlockSize, 1, kCredBlockSize, file.get()) != kCredBlockSize) break;
    const bool decrypted = UplDecryptCredentialBlock(record, key, iv, user);
    if (UplDecryptCredentialBlock(record + kCredBlockSize, key, iv, password) && decrypted) {
      (void)users->Append(StringC(user, "system-8"));
      (void)passwords->Append(StringC(password, "system-8"));
      ++pairs;
    }
  }
  sec_WipeBytes(user, sizeof user);
  sec_WipeBytes(password, sizeof password);
  sec_WipeBytes(record, sizeof record);
  sec_WipeBytes(iv, sizeof iv);
  if (pairs == 0) {
    UplLog(static_cast<uint32_t>(kUplCredFileEmpty));
    return kUplCredFileEmpty;
  }
  return 0;
}

int32_t UplReadCredentials(const StringC& path, StringArrayC* users, StringArrayC* passwords) {
  std::unique_ptr<EnvPreferencesC> own;
  EnvPreferencesC* store = UplActivePreferences();
  if (store == nullptr) {
    own = std::make_unique<EnvPreferencesC>();
    store = own.get();
  }
  KeyTextC key;
  if (!store->IsEmpty(env_opt::UploadCredFileKey)) {
    const StringC value = store->GetValue(env_opt::UploadCredFileKey, true);
    char* bytes = value.ToSystem8();
    if (bytes != nullptr) {
      key.text = bytes;
      sec_WipeBytes(bytes, strlen(bytes));
    }
    value.FreeSystem8(bytes);
  }
  return UplReadCredentialFile(path, key.text, users, passwords);
}
