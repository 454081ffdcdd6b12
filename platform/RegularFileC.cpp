// Regular files for the readers of files that others may replace.
#include "platform/RegularFileC.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "platform/FileNameC.h"
#include "platform/FileSystemCalls.h"
#include "platform/FolderWalk.h"

RegularFileC::~RegularFileC() {
  if (fd_ >= 0) close(fd_);
}

namespace {

// The Linux path of a name, mapped as the file service maps names.
bool MapToSystemPath(const StringC& name, std::string* path) {
  return Platform().PathMapper().MapName(FileNameC(name).GetNormalizedName().ToStdString(), path) ==
         0;
}

}  // namespace

bool RegularFileC::Open(const StringC& name) {
  std::string path;
  if (!MapToSystemPath(name, &path)) return Take(-1);
  return OpenSystemPath(path);
}

bool RegularFileC::OpenSystemPath(const std::string& path) {
  return TakeUnfollowed(
      ::OpenSystemPath(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
}

bool RegularFileC::OpenAt(int folderFd, const char* name) {
  // A name with a separator would walk elsewhere than the one folder.
  if (folderFd < 0 || name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr) {
    return Take(-1);
  }
  return TakeUnfollowed(
      openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
}

bool RegularFileC::OpenWithoutForeignLinks(const StringC& name) {
  std::string path;
  if (!MapToSystemPath(name, &path)) return Take(-1);
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const std::string entry = slash == std::string::npos ? path : path.substr(slash + 1);
  RefusedLinkT refused;
  const int folderFd = OpenFolderSafely(folder, &refused);
  if (folderFd < 0) {
    const bool taken = Take(-1);
    if (!refused.path.empty()) refusedKind_ = S_IFLNK;
    return taken;
  }
  const bool opened = OpenAt(folderFd, entry.c_str());
  close(folderFd);
  return opened;
}

bool RegularFileC::TakeUnfollowed(int fd) {
  // ELOOP: the last component is a symbolic link, which is not followed.
  const bool link = fd < 0 && errno == ELOOP;
  const bool taken = Take(fd);
  if (link) refusedKind_ = S_IFLNK;
  return taken;
}

bool RegularFileC::Take(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
  status_ = {};
  refusedKind_ = 0;
  if (fd < 0) return false;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (status.st_mode != 0) refusedKind_ = status.st_mode & S_IFMT;
    close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<int64_t>(status.st_size);
  status_ = status;
  return true;
}

bool RegularFileC::ReadAt(uint64_t offset, size_t count, std::string* out) const {
  out->clear();
  if (fd_ < 0 || offset > static_cast<uint64_t>(size_)) return false;
  out->resize(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t got =
        pread(fd_, out->data() + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      out->clear();
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  out->resize(done);
  return true;
}

int64_t RegularFileC::Read(char* buffer, size_t count) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t got = read(fd_, buffer, count);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

const char* FileKindText(mode_t kind) {
  switch (kind & S_IFMT) {
    case S_IFIFO:
      return "a FIFO";
    case S_IFLNK:
      return "a symbolic link";
    case S_IFCHR:
    case S_IFBLK:
      return "a device";
    case S_IFDIR:
      return "a folder";
    case S_IFSOCK:
      return "a socket";
    default:
      return "not a regular file";
  }
}
