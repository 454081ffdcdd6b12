// Safe opening of the program's own output files.
#include "common/files/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

// True when the folder holding path is writable by everyone: a file that
// is already there may then be someone else's trap.
bool InSharedFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat folderInfo {};
  return stat(folder.c_str(), &folderInfo) == 0 && (folderInfo.st_mode & S_IWOTH) != 0;
}

}  // namespace

int OpenPrivateFile(const std::string& path, PrivateFileModeE mode, bool exclusive, int* fd) {
  *fd = -1;
  bool shared = false;
  try {
    shared = InSharedFolder(path);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  const bool truncate = mode == PrivateFileModeE::kTruncate;
  const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (truncate ? 0 : O_APPEND);
  if (!exclusive && !shared) {
    *fd = open(path.c_str(), flags | O_CREAT | (truncate ? O_TRUNC : 0), 0600);
    return *fd >= 0 ? 0 : errno;
  }
  *fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
  if (*fd >= 0) return 0;
  int error = errno;
  if (exclusive || error != EEXIST) return error;
  // An existing file in a shared folder: someone else may have put it (or
  // a link) there for us to write into. O_NONBLOCK keeps a planted FIFO
  // from blocking the open; O_TRUNC is held back until the file is known
  // to be ours.
  *fd = open(path.c_str(), flags | O_NONBLOCK);
  if (*fd < 0) return errno;
  struct stat info {};
  if (fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      info.st_nlink != 1) {
    close(*fd);
    *fd = -1;
    return EACCES;
  }
  int status = fcntl(*fd, F_GETFL);
  if (status >= 0) fcntl(*fd, F_SETFL, status & ~O_NONBLOCK);
  if (truncate && ftruncate(*fd, 0) != 0) {
    error = errno;
    close(*fd);
    *fd = -1;
    return error;
  }
  return 0;
}
