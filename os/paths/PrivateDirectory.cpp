// Private folders for temporary files.
#include "os/paths/PrivateDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/errors/Win32Error.h"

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

}  // namespace

bool IsPrivateDirectory(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return CheckPrivate(st) == kErrorSuccess;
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
