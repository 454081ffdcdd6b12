// Reading the upload credentials file.
#include "uploader/UplCredentialFile.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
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
#include "uploader/UplFailureCause.h"
#include "uploader/UplModule.h"
#include "uploader/UplUploaderC.h"
#include "uploader/net/url/URLC.h"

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
// so in the log and on the standard error when accounts other than its
// owner and root can read it.
void WarnIfReadableByOthers(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> collapsed(CopyCollapsingBackslashes(path.c_str()),
                                                   std::free);
  std::string linuxPath;
  if (collapsed == nullptr || !MapHelperPath(collapsed.get(), &linuxPath)) return;
  const std::string why = WhyReadableByOthers(Platform().Machine(), linuxPath);
  if (!why.empty()) {
    const std::string option = env_opt::UploadCredFile.GetName().ToStdString();
    UplLog(kTrkMsgSecretReadableByOthers, option.c_str(), linuxPath.c_str(), why.c_str());
    UplWarnOnStandardError(kTrkMsgSecretReadableByOthers,
                           ArgListC().Add(option.c_str()).Add(linuxPath.c_str()).Add(why.c_str()));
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
                               const uint8_t iv[16], char text[kCredBlockSize + 1],
                               std::string* after) {
  text[0] = '\0';
  if (after != nullptr) after->clear();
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
  if (after != nullptr && length + 1 < sizeof plain) {
    size_t last = sizeof plain;
    while (last > length + 1 && plain[last - 1] == 0) --last;
    after->assign(reinterpret_cast<const char*>(plain) + length + 1, last - length - 1);
  }
  sec_WipeBytes(plain, sizeof plain);
  return true;
}

namespace {

// A server name parsed as a URL: a name without a scheme gets one of its
// own, which has no default port, so only a port it gives is compared.
constexpr char kNoScheme[] = "x-wy-any";

bool ParseServerName(std::string_view text, URLC* parsed, bool* anyScheme) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // No user information, blanks or control characters: a name only.
    if (byte <= ' ' || byte == 0x7f || c == '@' || c == '\\') return false;
  }
  const size_t separator = text.find("://");
  *anyScheme = separator == std::string_view::npos;
  const std::string whole =
      *anyScheme ? std::string(kNoScheme) + "://" + std::string(text) : std::string(text);
  parsed->Parse(whole.c_str(), nullptr);
  const char* host = parsed->Host();
  return parsed->IsValid() && host != nullptr && *host != '\0' && parsed->Scheme() != nullptr &&
         !parsed->HasScheme("file");
}

bool SameHost(const char* one, const char* other) {
  std::string a = one != nullptr ? one : "";
  std::string b = other != nullptr ? other : "";
  // A fully qualified name's final dot names the same host.
  if (!a.empty() && a.back() == '.') a.pop_back();
  if (!b.empty() && b.back() == '.') b.pop_back();
  unsigned char first[16];
  unsigned char second[16];
  if (inet_pton(AF_INET6, a.c_str(), first) == 1 && inet_pton(AF_INET6, b.c_str(), second) == 1) {
    return memcmp(first, second, sizeof first) == 0;
  }
  return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Whether text holds a byte that no user name or password holds: the
// pair did not decrypt to what was written.
bool HasControlBytes(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < ' ' || byte == 0x7f) return true;
  }
  return false;
}

// The one line the upload's caller shows for a credentials file it could
// not use: the file and what is wrong with it.
void NoteFileCause(int32_t code, const std::string& path, const std::string& what) {
  std::string text = UplCauseText(code, path);
  const size_t at = text.find("%2$s");
  if (at != std::string::npos) text.replace(at, 4, what);
  UplCauseWhy(text);
}

}  // namespace

bool UplIsCredentialServerName(std::string_view text) {
  URLC parsed;
  bool anyScheme = false;
  return ParseServerName(text, &parsed, &anyScheme);
}

bool UplCredentialServerFits(std::string_view named, std::string_view location) {
  URLC server;
  bool anyScheme = false;
  if (!ParseServerName(named, &server, &anyScheme)) return false;
  const URLC at(std::string(location).c_str(), nullptr);
  if (!at.IsValid() || !SameHost(server.Host(), at.Host())) return false;
  if (!anyScheme && (at.Scheme() == nullptr || !server.HasScheme(at.Scheme()))) return false;
  // The parsed port is the one given, else the scheme's default (none for
  // a name without a scheme).
  return server.Port() == 0 || server.Port() == at.Port();
}

std::vector<uint32_t> UplCredentialPairsFor(const StringArrayC& servers,
                                            std::string_view location) {
  std::vector<uint32_t> named;
  std::vector<uint32_t> unnamed;
  for (uint32_t i = 0; i < servers.Count(); ++i) {
    const std::string server = servers.At(i)->ToStdString();
    if (server.empty()) {
      unnamed.push_back(i);
    } else if (UplCredentialServerFits(server, location)) {
      named.push_back(i);
    }
  }
  return named.empty() ? unnamed : named;
}

int32_t UplReadCredentialFile(const StringC& path, const std::string& keyText, StringArrayC* users,
                              StringArrayC* passwords, StringArrayC* servers,
                              lsc_PreferenceLookupT lookup) {
  char* pathBytes = path.ToSystem8();
  const std::string pathText = pathBytes != nullptr ? pathBytes : "";
  path.FreeSystem8(pathBytes);
  UplLog(kUplMsgLoadCredFile, pathText.c_str());

  std::unique_ptr<FILE, int (*)(FILE*)> file(OpenFilePath(pathText.c_str(), "rb"), fclose);
  if (!file) {
    const int error = errno;
    UplLog(static_cast<uint32_t>(kUplCredFileOpenFailed), pathText.c_str());
    NoteFileCause(kUplCredFileCannotOpen, pathText, std::strerror(error));
    return kUplCredFileOpenFailed;
  }
  struct stat info {};
  if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    UplLog(static_cast<uint32_t>(kUplCredFileOpenFailed), pathText.c_str());
    NoteFileCause(kUplCredFileCannotOpen, pathText, "it is no plain file");
    return kUplCredFileOpenFailed;
  }
  WarnIfReadableByOthers(pathText);
  KeyTextC defaultKey;
  uint8_t iv[16];
  const uint32_t settings = UplReadCredentialSettings(&defaultKey.text, iv, true, lookup);
  if (settings != 0) return static_cast<int32_t>(settings);
  const char* key = keyText.empty() ? defaultKey.text.c_str() : keyText.c_str();

  uint32_t records = 0;
  uint32_t pairs = 0;
  uint8_t record[kCredRecordSize];
  char user[kCredBlockSize + 1];
  char password[kCredBlockSize + 1];
  std::string server;
  for (;;) {
    memset(record, 0, sizeof record);
    if (fread(record, 1, kCredBlockSize, file.get()) != kCredBlockSize) break;
    if (fread(record + kCredBlockSize, 1, kCredBlockSize, file.get()) != kCredBlockSize) break;
    ++records;
    const bool decrypted = UplDecryptCredentialBlock(record, key, iv, user, &server);
    if (!UplDecryptCredentialBlock(record + kCredBlockSize, key, iv, password) || !decrypted) {
      continue;
    }
    if (HasControlBytes(user) || HasControlBytes(password)) {
      UplLog(kUplMsgCredPairNotText, static_cast<int>(records), pathText.c_str());
      continue;
    }
    if (!server.empty() && !UplIsCredentialServerName(server)) {
      UplLog(kUplMsgCredServerNotAName, static_cast<int>(records), pathText.c_str());
      server.clear();
    }
    (void)users->Append(StringC(user, "system-8"));
    (void)passwords->Append(StringC(password, "system-8"));
    (void)servers->Append(StringC(server.c_str(), "system-8"));
    ++pairs;
  }
  sec_WipeBytes(user, sizeof user);
  sec_WipeBytes(password, sizeof password);
  sec_WipeBytes(record, sizeof record);
  sec_WipeBytes(iv, sizeof iv);
  if (records == 0) {
    UplLog(static_cast<uint32_t>(kUplCredFileEmpty));
    const long long size = info.st_size;
    NoteFileCause(kUplCredFileNoRecord, pathText,
                  size == 0
                      ? std::string("it is empty")
                      : "it holds " + std::to_string(size) + " bytes, less than one pair's 128");
    return kUplCredFileEmpty;
  }
  if (pairs == 0) {
    UplLog(static_cast<uint32_t>(kUplCredFileNotText), pathText.c_str());
    NoteFileCause(kUplCredFileNoRecord, pathText,
                  "none of its pairs decrypts to a user name and password: it was written with "
                  "another key (UploadCredFileKey, or UploadCredFilePassPhrase and "
                  "UploadCredFileIV) or is no credentials file");
    return kUplCredFileNotText;
  }
  return 0;
}

int32_t UplReadCredentials(const StringC& path, StringArrayC* users, StringArrayC* passwords,
                           StringArrayC* servers) {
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
  return UplReadCredentialFile(path, key.text, users, passwords, servers);
}
