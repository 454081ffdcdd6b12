// Recording and carrying out the operations left for the next start.
#include "platform/PendingFileOperations.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "platform/FileSystemCalls.h"

namespace {

constexpr const char* kPendingFileName = "PendingFileOperations";
// Far beyond any real list; a bigger file is not read.
constexpr size_t kMaximumPendingBytes = 16u << 20;

uint32_t LastError() { return Win32FromErrno(errno); }

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  std::string base(buffer.data());
  if (base.back() != '/') base += '/';
  return base + path;
}

// Only the running account's own file, closed to everybody else, is
// trusted.
bool IsTrusted(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

uint32_t WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    done += static_cast<size_t>(written);
  }
  return kErrorSuccess;
}

uint32_t DeleteEntry(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? kErrorSuccess : LastError();
  int result = S_ISDIR(info.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str());
  if (result != 0 && errno != ENOENT) return LastError();
  return kErrorSuccess;
}

}  // namespace

std::string DefaultPendingFileOperationsPath(const PathMapperC& mapper) {
  std::string folder;
  if (mapper.KnownFolder(KnownFolderE::kCommonAppData, &folder) != kErrorSuccess) return {};
  if (folder.empty()) return {};
  return folder + "/" + kPendingFileName;
}

uint32_t AppendPendingFileOperation(const std::string& pendingFile, const std::string& path,
                                    const std::string* target) {
  if (pendingFile.empty()) return kErrorPathNotFound;
  std::string record;
  const std::string source = Absolute(path);
  if (source.empty()) return kErrorPathNotFound;
  if (target == nullptr) {
    record.append("D", 2).append(source).push_back('\0');
  } else {
    std::string destination = Absolute(*target);
    if (destination.empty()) return kErrorPathNotFound;
    record.append("M", 2).append(source).push_back('\0');
    record.append(destination).push_back('\0');
  }
  uint32_t error = MakeDirectories(ParentPath(pendingFile), 0700);
  if (error != kErrorSuccess) return error;
  // The runner may remove the file between our open and our lock; then the
  // record goes into a new one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd =
        open(pendingFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return LastError();
    if (flock(fd, LOCK_EX) != 0) {
      error = LastError();
      close(fd);
      return error;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_nlink == 0) {
      close(fd);
      continue;
    }
    error = IsTrusted(fd) ? WriteAll(fd, record) : kErrorAccessDenied;
    if (error == kErrorSuccess && fsync(fd) != 0) error = LastError();
    close(fd);
    return error;
  }
  return kErrorSharingViolation;
}

int32_t RunPendingFileOperations(const std::string& pendingFile) {
  if (pendingFile.empty()) return 0;
  int fd = open(pendingFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : HresultFromErrno(errno);
  if (flock(fd, LOCK_EX) != 0) {
    uint32_t error = LastError();
    close(fd);
    return HresultFromWin32(error);
  }
  if (!IsTrusted(fd)) {
    close(fd);
    return HresultFromWin32(kErrorAccessDenied);
  }
  std::string bytes;
  char block[4096];
  for (;;) {
    ssize_t count = read(fd, block, sizeof block);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    bytes.append(block, static_cast<size_t>(count));
    if (bytes.size() > kMaximumPendingBytes) break;
  }
  // Removed while locked, so a writer that waited starts a new file.
  uint32_t firstError = unlink(pendingFile.c_str()) == 0 ? kErrorSuccess : LastError();
  close(fd);

  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.emplace_back(bytes, start, end - start);
  }
  for (size_t i = 0; i < fields.size();) {
    uint32_t error = kErrorSuccess;
    if (fields[i] == "D" && i + 1 < fields.size()) {
      const std::string& path = fields[i + 1];
      if (!path.empty() && path[0] == '/') error = DeleteEntry(path);
      i += 2;
    } else if (fields[i] == "M" && i + 2 < fields.size()) {
      const std::string& source = fields[i + 1];
      const std::string& target = fields[i + 2];
      if (!source.empty() && source[0] == '/' && !target.empty() && target[0] == '/') {
        error = MovePath(source, target, nullptr);
        // A source that went away meanwhile leaves nothing to do.
        if (error == kErrorFileNotFound) error = kErrorSuccess;
      }
      i += 3;
    } else {
      break;  // not a record this code wrote
    }
    if (firstError == kErrorSuccess) firstError = error;
  }
  return HresultFromWin32(firstError);
}

int32_t RunPendingFileOperations() {
  const std::string path = DefaultPendingFileOperationsPath(Platform().PathMapper());
  // The machine's pending operations lie in the folder of its owner
  // (root's, on the live machine): another account's run neither reads
  // nor carries them out.
  struct stat folder {};
  if (geteuid() != 0 && stat(ParentPath(path).c_str(), &folder) == 0 &&
      folder.st_uid != geteuid()) {
    return 0;
  }
  return RunPendingFileOperations(path);
}
