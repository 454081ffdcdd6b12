// Reading the saved-credential list's pass phrase.
#include "config/secrets/lsc_PassPhrase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errors/ErrCatalog.h"
#include "config/secrets/sec_BufferC.h"
#include "foundation/system/SystemInfo.h"
#include "os/status/StatusCodes.h"

namespace {

// The phrase of the agent's Windows installations: the default, so that
// lists they stored stay readable.
constexpr char kDefaultPassPhrase[] = "Hobrin Quelta gateway token sets";

// A phrase file is a few bytes; anything larger is not one.
constexpr off_t kMostPhraseFileBytes = 4096;

uint32_t Refuse(bool post, uint32_t code, const char* path, const char* reason) {
  if (post) PostError(code, StatusDefaultText(code), Args(path).Add(reason));
  return code;
}

uint32_t ReadPhraseFile(const char* path, std::string* phrase, bool post) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) {
      return Refuse(post, kErrPassPhraseFileRefused, path, "it is a symbolic link");
    }
    return Refuse(post, kErrPassPhraseFileUnreadable, path, std::strerror(error));
  }
  struct stat info;
  uint32_t status = 0;
  if (fstat(fd, &info) != 0) {
    status = Refuse(post, kErrPassPhraseFileUnreadable, path, std::strerror(errno));
  } else if (!S_ISREG(info.st_mode)) {
    status = Refuse(post, kErrPassPhraseFileRefused, path, "it is not a plain file");
  } else if (info.st_uid != geteuid()) {
    status = Refuse(post, kErrPassPhraseFileRefused, path, "it belongs to another account");
  } else if ((info.st_mode & 077) != 0) {
    status = Refuse(post, kErrPassPhraseFileRefused, path, "other accounts may read or change it");
  } else if (info.st_size > kMostPhraseFileBytes) {
    status = Refuse(post, kErrPassPhraseFileUnreadable, path, "it is too large for a pass phrase");
  }
  if (status != 0) {
    close(fd);
    return status;
  }
  char buffer[kMostPhraseFileBytes + 1];
  ssize_t total = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer + total, sizeof buffer - static_cast<size_t>(total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status = Refuse(post, kErrPassPhraseFileUnreadable, path, std::strerror(errno));
      break;
    }
    if (n == 0) break;
    total += n;
    if (static_cast<size_t>(total) == sizeof buffer) {
      status =
          Refuse(post, kErrPassPhraseFileUnreadable, path, "it is too large for a pass phrase");
      break;
    }
  }
  close(fd);
  size_t length = static_cast<size_t>(total);
  if (status == 0) {
    if (length > 0 && buffer[length - 1] == '\n') --length;
    if (length > 0 && buffer[length - 1] == '\r') --length;
    if (length == 0 || std::memchr(buffer, 0, length) != nullptr) {
      status = Refuse(post, kErrPassPhraseFileUnreadable, path,
                      length == 0 ? "it is empty" : "it holds a zero byte");
    } else {
      phrase->assign(buffer, length);
    }
  }
  sec_WipeBytes(buffer, sizeof buffer);
  return status;
}

}  // namespace

uint32_t lsc_ReadSecretSetting(const char* setting, const char* fileSetting,
                               const char* defaultValue, std::string* value, bool post,
                               lsc_PreferenceLookupT lookup) {
  if (lookup == nullptr) lookup = GetPreferenceValue;
  const char* file = lookup(fileSetting, kPassPhraseSection);
  if (file != nullptr && *file != 0) return ReadPhraseFile(file, value, post);
  const char* given = lookup(setting, kPassPhraseSection);
  value->assign(given != nullptr && *given != 0 ? given : defaultValue);
  return 0;
}

uint32_t lsc_ReadPassPhrase(std::string* phrase, bool post, lsc_PreferenceLookupT lookup) {
  return lsc_ReadSecretSetting(kPassPhraseSetting, kPassPhraseFileSetting, kDefaultPassPhrase,
                               phrase, post, lookup);
}

uint8_t* lsc_GetPasswordListKey(int32_t* length) {
  *length = 0;
  std::string phrase;
  if (lsc_ReadPassPhrase(&phrase, false) != 0) return nullptr;
  uint8_t* copy = new uint8_t[phrase.size() + 1];
  std::memcpy(copy, phrase.data(), phrase.size());
  *length = static_cast<int32_t>(phrase.size());
  sec_WipeBytes(phrase.data(), phrase.size());
  return copy;
}
