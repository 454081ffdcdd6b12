// Attributes, removal, tree walks, copies and moves on Linux paths.
#include "platform/FileSystemCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "os/errors/Win32Error.h"
#include "platform/FileInfoC.h"

namespace {

constexpr size_t kCopyBlockSize = 64 * 1024;

uint32_t LastError() { return Win32FromErrno(errno); }

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Child(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The names in a directory (without "." and ".."), read whole so that no
// descriptor stays open while the caller walks further down.
uint32_t ReadDirectoryNames(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return LastError();
  errno = 0;
  while (dirent* entry = readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->emplace_back(entry->d_name);
  }
  uint32_t error = errno != 0 ? LastError() : kErrorSuccess;
  closedir(directory);
  return error;
}

bool StatxAt(int directoryFd, const char* name, bool follow, struct statx* info) {
  unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  return statx(directoryFd, name, flags, mask, info) == 0;
}

bool IsDirectoryOrLinkToOne(const std::string& path, const struct stat& own) {
  if (S_ISDIR(own.st_mode)) return true;
  struct stat target {};
  return S_ISLNK(own.st_mode) && stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
}

void WalkTree(const std::string& root, const std::string& relative, bool descend,
              std::set<std::string>* seenTargets, std::vector<TreeEntryT>* entries) {
  const std::string directory = relative.empty() ? root : Child(root, relative);
  std::vector<std::string> names;
  if (ReadDirectoryNames(directory, &names) != kErrorSuccess) return;
  for (const std::string& name : names) {
    const std::string full = Child(directory, name);
    const std::string entryRelative = relative.empty() ? name : relative + "/" + name;
    struct stat own {};
    if (lstat(full.c_str(), &own) != 0) continue;
    const bool isDirectory = IsDirectoryOrLinkToOne(full, own);
    if (isDirectory && S_ISLNK(own.st_mode)) {
      char resolved[PATH_MAX];
      if (realpath(full.c_str(), resolved) == nullptr) continue;
      if (!seenTargets->insert(resolved).second) continue;
    }
    entries->push_back(TreeEntryT{entryRelative, isDirectory});
    if (isDirectory && descend) WalkTree(root, entryRelative, descend, seenTargets, entries);
  }
}

void TimesOf(const struct stat& info, struct timespec times[2]) {
  times[0] = info.st_atim;
  times[1] = info.st_mtim;
}

uint32_t CopyEntryKeeping(const std::string& from, const std::string& to);

uint32_t CopyDirectoryKeeping(const std::string& from, const std::string& to,
                              const struct stat& info) {
  if (mkdir(to.c_str(), 0700) != 0) return Win32FromErrnoOnCreate(errno);
  std::vector<std::string> names;
  uint32_t error = ReadDirectoryNames(from, &names);
  for (size_t i = 0; error == kErrorSuccess && i < names.size(); ++i) {
    error = CopyEntryKeeping(Child(from, names[i]), Child(to, names[i]));
  }
  if (error != kErrorSuccess) return error;
  // Owner and mode last but one and times last, so that filling the folder
  // neither is refused by its final mode nor changes its times.
  if (lchown(to.c_str(), info.st_uid, info.st_gid) != 0) {
    // Only root may give files away; the mover's own account keeps them.
  }
  if (chmod(to.c_str(), info.st_mode & 07777) != 0) return LastError();
  struct timespec times[2];
  TimesOf(info, times);
  if (utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  return kErrorSuccess;
}

uint32_t CopyLinkKeeping(const std::string& from, const std::string& to, const struct stat& info) {
  std::vector<char> target(static_cast<size_t>(info.st_size) + 2);
  for (;;) {
    ssize_t length = readlink(from.c_str(), target.data(), target.size());
    if (length < 0) return LastError();
    if (static_cast<size_t>(length) < target.size()) {
      target[static_cast<size_t>(length)] = '\0';
      break;
    }
    if (target.size() >= (1u << 20)) return kErrorFilenameExcedRange;
    target.resize(target.size() * 2);
  }
  struct stat existing {};
  if (lstat(to.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode) && unlink(to.c_str()) != 0) {
    return LastError();
  }
  if (symlink(target.data(), to.c_str()) != 0) return Win32FromErrnoOnCreate(errno);
  if (lchown(to.c_str(), info.st_uid, info.st_gid) != 0) {
    // As for folders: kept by the mover when it may not give it away.
  }
  struct timespec times[2];
  TimesOf(info, times);
  utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return kErrorSuccess;
}

uint32_t CopyEntryKeeping(const std::string& from, const std::string& to) {
  struct stat info {};
  if (lstat(from.c_str(), &info) != 0) return LastError();
  if (S_ISDIR(info.st_mode)) return CopyDirectoryKeeping(from, to, info);
  if (S_ISLNK(info.st_mode)) return CopyLinkKeeping(from, to, info);
  if (S_ISREG(info.st_mode)) {
    CopyOptionsT options;
    options.keepOwner = true;
    options.sync = true;
    return CopyFileData(from, to, options);
  }
  // Devices, pipes and sockets belong to their file system.
  return kErrorNotSameDevice;
}

}  // namespace

int OpenSystemPath(const std::string& path, int flags) {
  if (path.size() < PATH_MAX) return open(path.c_str(), flags);
  int base = AT_FDCWD;
  size_t start = 0;
  while (path.size() - start >= PATH_MAX) {
    // The longest piece below the limit that ends before a "/".
    const size_t cut = path.rfind('/', start + PATH_MAX - 1);
    if (cut == std::string::npos || cut < start || (cut == start && start > 0)) {
      if (base != AT_FDCWD) close(base);
      errno = ENAMETOOLONG;  // one name longer than the limit
      return -1;
    }
    const std::string piece = cut == 0 ? std::string("/") : path.substr(start, cut - start);
    const int next = openat(base, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    if (base != AT_FDCWD) close(base);
    if (next < 0) {
      errno = error;
      return -1;
    }
    base = next;
    start = cut + 1;
  }
  const int fd = openat(base, path.c_str() + start, flags);
  const int error = errno;
  if (base != AT_FDCWD) close(base);
  errno = error;
  return fd;
}

uint32_t ReadFileAttributes(const std::string& path, FileAttributeDataT* data, bool followLink) {
  return ReadFileAttributesAt(AT_FDCWD, path.c_str(), path, data, followLink);
}

namespace {

// The attributes of an entry from its own statx and its target's (the
// same for an entry that is no link, or whose target is missing).
void FillAttributes(const struct statx& own, const struct statx& effective, const std::string& path,
                    FileAttributeDataT* data) {
  uint32_t attributes = 0;
  if (S_ISLNK(own.stx_mode)) attributes |= kFileAttributeReparsePoint;
  const std::string base = BaseNameOf(path);
  if (base.size() > 1 && base[0] == '.' && base != "..") attributes |= kFileAttributeHidden;
  if (!S_ISLNK(own.stx_mode) && (own.stx_mode & S_IWUSR) == 0) {
    attributes |= kFileAttributeReadOnly;
  }
  const mode_t kind = effective.stx_mode & S_IFMT;
  if (kind == S_IFDIR) {
    attributes |= kFileAttributeDirectory;
  } else if (kind == S_IFCHR || kind == S_IFBLK || kind == S_IFIFO || kind == S_IFSOCK) {
    attributes |= kFileAttributeDevice;
  }
  if (attributes == 0) attributes = kFileAttributeNormal;
  data->attributes = attributes;
  data->size = kind == S_IFDIR ? 0 : static_cast<int64_t>(effective.stx_size);
  data->lastWriteTime = effective.stx_mtime.tv_sec;
  data->lastAccessTime = effective.stx_atime.tv_sec;
  if ((effective.stx_mask & STATX_BTIME) != 0) data->creationTime = effective.stx_btime.tv_sec;
  data->mode = own.stx_mode;
  data->device = makedev(effective.stx_dev_major, effective.stx_dev_minor);
  data->inode = effective.stx_ino;
  data->writeNanoseconds = effective.stx_mtime.tv_sec * 1000000000LL + effective.stx_mtime.tv_nsec;
  data->changeNanoseconds = effective.stx_ctime.tv_sec * 1000000000LL + effective.stx_ctime.tv_nsec;
}

}  // namespace

uint32_t ReadFileAttributesAt(int directoryFd, const char* name, const std::string& path,
                              FileAttributeDataT* data, bool followLink) {
  *data = FileAttributeDataT();
  struct statx own {};
  if (path.empty() || *name == '\0') return kErrorPathNotFound;
  if (!StatxAt(directoryFd, name, false, &own)) return LastError();
  struct statx effective = own;
  struct statx target {};
  if (S_ISLNK(own.stx_mode) && followLink && StatxAt(directoryFd, name, true, &target)) {
    effective = target;
  }
  FillAttributes(own, effective, path, data);
  return kErrorSuccess;
}

uint32_t ReadLinkAttributesAt(int directoryFd, const char* name, const std::string& path,
                              int targetFd, FileAttributeDataT* data) {
  *data = FileAttributeDataT();
  struct statx own {};
  if (path.empty() || *name == '\0') return kErrorPathNotFound;
  if (!StatxAt(directoryFd, name, false, &own)) return LastError();
  struct statx effective = own;
  struct statx target {};
  if (S_ISLNK(own.stx_mode) && targetFd >= 0 &&
      statx(targetFd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &target) == 0) {
    effective = target;
  }
  FillAttributes(own, effective, path, data);
  return kErrorSuccess;
}

std::string ParentPath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int CreateTemporaryBeside(const std::string& path, std::string* temporaryPath) {
  std::string base = BaseNameOf(path);
  // Room for the dot, the suffix and the random part within NAME_MAX.
  if (base.size() > 200) base.resize(200);
  std::string pattern = Child(ParentPath(path), "." + base + ".XXXXXX");
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd >= 0) temporaryPath->assign(buffer.data());
  return fd;
}

uint32_t RemoveFileEntry(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return LastError();
  if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) return kErrorAccessDenied;
  if (unlink(path.c_str()) != 0) return LastError();
  return kErrorSuccess;
}

uint32_t RemoveDirectoryEntry(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return LastError();
  int result = S_ISLNK(info.st_mode) ? unlink(path.c_str()) : rmdir(path.c_str());
  return result == 0 ? kErrorSuccess : LastError();
}

uint32_t ListDirectoryNames(const std::string& path, std::vector<std::string>* names) {
  return ReadDirectoryNames(path, names);
}

uint32_t MakeDirectories(const std::string& path, mode_t mode) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0)
    return S_ISDIR(info.st_mode) ? kErrorSuccess : kErrorPathNotFound;
  if (errno != ENOENT) return LastError();
  std::string parent = ParentPath(path);
  if (parent != path && parent != "." && parent != "/") {
    uint32_t error = MakeDirectories(parent, mode);
    if (error != kErrorSuccess) return error;
  }
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return Win32FromErrnoOnCreate(errno);
  return kErrorSuccess;
}

uint32_t ListTree(const std::string& root, bool descend, std::vector<TreeEntryT>* entries) {
  entries->clear();
  DIR* probe = opendir(root.c_str());
  if (probe == nullptr) return LastError();
  closedir(probe);
  std::set<std::string> seenTargets;
  char resolved[PATH_MAX];
  if (realpath(root.c_str(), resolved) != nullptr) seenTargets.insert(resolved);
  WalkTree(root, std::string(), descend, &seenTargets, entries);
  return kErrorSuccess;
}

uint32_t CopyFileData(const std::string& from, const std::string& to, const CopyOptionsT& options) {
  int input = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (input < 0) return LastError();
  struct stat info {};
  if (fstat(input, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(input);
    return kErrorAccessDenied;
  }
  struct stat existing {};
  const bool replacing = lstat(to.c_str(), &existing) == 0;
  if (replacing && S_ISDIR(existing.st_mode)) {
    close(input);
    return kErrorAccessDenied;
  }
  std::string temporary;
  int output = CreateTemporaryBeside(to, &temporary);
  if (output < 0) {
    uint32_t error = LastError();
    close(input);
    return error;
  }
  uint32_t error = kErrorSuccess;
  const int64_t size = info.st_size;
  int64_t copied = 0;
  if (options.progress != nullptr && !options.progress(options.context, size, 0)) {
    error = kErrorRequestAborted;
  }
  std::vector<char> block(kCopyBlockSize);
  while (error == kErrorSuccess) {
    ssize_t count = read(input, block.data(), block.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      error = LastError();
      break;
    }
    if (count == 0) break;
    for (ssize_t done = 0; done < count && error == kErrorSuccess;) {
      ssize_t written = write(output, block.data() + done, static_cast<size_t>(count - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0)
        error = LastError();
      else
        done += written;
    }
    if (error != kErrorSuccess) break;
    copied += count;
    if (options.progress != nullptr && !options.progress(options.context, size, copied)) {
      error = kErrorRequestAborted;
    }
  }
  if (error == kErrorSuccess && options.keepOwner &&
      fchown(output, info.st_uid, info.st_gid) != 0) {
    // Only root may give files away; the mover's own account keeps them.
  }
  if (error == kErrorSuccess && fchmod(output, info.st_mode & 0777) != 0) error = LastError();
  struct timespec times[2];
  TimesOf(info, times);
  if (error == kErrorSuccess && futimens(output, times) != 0) error = LastError();
  // What a copy replaces is gone once the rename is done, and a move deletes
  // its source next, so the new data must be on the disk before either.
  if (error == kErrorSuccess && (replacing || options.sync) && fsync(output) != 0) {
    error = LastError();
  }
  if (close(output) != 0 && error == kErrorSuccess) error = LastError();
  close(input);
  if (error == kErrorSuccess && rename(temporary.c_str(), to.c_str()) != 0) error = LastError();
  if (error != kErrorSuccess) unlink(temporary.c_str());
  return error;
}

uint32_t MovePath(const std::string& from, const std::string& to, RenameCallFn renameCall) {
  if (renameCall == nullptr) renameCall = &rename;
  if (renameCall(from.c_str(), to.c_str()) == 0) return kErrorSuccess;
  if (errno != EXDEV) return LastError();
  struct stat info {};
  if (lstat(from.c_str(), &info) != 0) return LastError();
  if (S_ISDIR(info.st_mode)) {
    // rename replaces only an empty folder.
    struct stat existing {};
    if (lstat(to.c_str(), &existing) == 0) {
      if (!S_ISDIR(existing.st_mode)) return kErrorAccessDenied;
      if (rmdir(to.c_str()) != 0) return errno == ENOTEMPTY ? kErrorDirNotEmpty : LastError();
    }
  }
  uint32_t error = CopyEntryKeeping(from, to);
  if (error != kErrorSuccess) {
    if (S_ISDIR(info.st_mode)) RemoveTree(to);
    return error;
  }
  // The copy is complete; should the source resist removal, the caller
  // learns it, and nothing is lost.
  return RemoveTree(from);
}

uint32_t RemoveTree(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? kErrorSuccess : LastError();
  if (!S_ISDIR(info.st_mode)) return unlink(path.c_str()) == 0 ? kErrorSuccess : LastError();
  std::vector<std::string> names;
  uint32_t error = ReadDirectoryNames(path, &names);
  for (const std::string& name : names) {
    uint32_t childError = RemoveTree(Child(path, name));
    if (error == kErrorSuccess) error = childError;
  }
  if (rmdir(path.c_str()) != 0 && error == kErrorSuccess) error = LastError();
  return error;
}

int32_t FileInfoKindOf(const FileAttributeDataT& data) {
  switch (data.mode & S_IFMT) {
    case S_IFDIR:
      return kFileInfoDirectory;
    case S_IFLNK:
      return kFileInfoSymbolicLink;
    case S_IFIFO:
      return kFileInfoFifo;
    case S_IFSOCK:
      return kFileInfoSocket;
    case S_IFCHR:
      return kFileInfoCharacterDevice;
    case S_IFBLK:
      return kFileInfoBlockDevice;
    default:
      return kFileInfoFile;
  }
}
