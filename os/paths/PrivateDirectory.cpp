// Private folders for temporary files.
#include "os/paths/PrivateDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/errors/Win32Error.h"
#include "os/status/StatusCodes.h"

namespace {

uint32_t CheckPrivate(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return kErrorAccessDenied;
  if (!S_ISDIR(st.st_mode)) return kErrorPathNotFound;
  if (st.st_uid != geteuid()) return kErrorAccessDenied;
  // A folder others could write into may already hold their links; it is
  // not tightened and reused, it is refused.
  if ((st.st_mode & 077) != 0) return kErrorAccessDenied;
  return kErrorSuccess;
}

// Why the folder at path (the link itself unless follow) is not one of the
// account's own without any of the bits forbidden; open says what those
// bits let others do.
std::string WhyNotOwnFolder(const std::string& path, bool follow, mode_t forbidden,
                            const char* open) {
  struct stat st {};
  if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
    return std::string("cannot be read: ") + std::strerror(errno);
  }
  std::string why = WhyNotOwnEntry(st, true);
  if (why.empty() && (st.st_mode & forbidden) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why = std::string(open) + " (mode " + mode + ")";
  }
  return why;
}

}  // namespace

const char* KindOfEntry(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISREG(mode)) return "a plain file";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "of an unknown kind";
}

std::string WhyNotOwnEntry(const struct stat& st, bool folder) {
  const bool rightKind = folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  if (!rightKind) {
    // A link is named as such whatever it points to: it is not followed.
    std::string why = std::string("is ") + KindOfEntry(st.st_mode);
    if (!S_ISLNK(st.st_mode)) why += folder ? ", not a folder" : ", not a plain file";
    return why;
  }
  const uid_t self = geteuid();
  if (st.st_uid != self) {
    return "belongs to uid " + std::to_string(st.st_uid) + ", not to this account (uid " +
           std::to_string(self) + ")";
  }
  return {};
}

bool IsPrivateDirectory(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return CheckPrivate(st) == kErrorSuccess;
}

std::string WhyNotPrivateDirectory(const std::string& path) {
  return WhyNotOwnFolder(path, false, 077, "is open to other accounts");
}

std::string WhyNotClosedOwnFolder(const std::string& path) {
  return WhyNotOwnFolder(path, true, 022, "can be written by other accounts");
}

uint32_t EnsurePrivateDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask can only have removed bits; make sure the owner has all
    // three.
    if (chmod(path.c_str(), 0700) != 0) return Win32FromErrno(errno);
    return kErrorSuccess;
  }
  if (errno != EEXIST) return Win32FromErrno(errno);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Win32FromErrno(errno);
  return CheckPrivate(st);
}

uint32_t EnsurePrivateDirectory(const std::string& path, std::string* problem) {
  const uint32_t error = EnsurePrivateDirectory(path);
  if (error != kErrorSuccess) {
    *problem = WhyNotPrivateDirectory(path);
    if (problem->empty()) {
      const char* text = Win32DefaultText(error);
      *problem = text != nullptr ? text : "cannot be used";
    }
  }
  return error;
}
