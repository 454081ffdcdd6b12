#include "uploader/net/dirs/LocalDirC.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/text/StringC.h"
#include "common/trace/TraceVarRefC.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/files/PathHelpers.h"
#include "os/errors/Win32Error.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"
#include "platform/FolderWalk.h"
#include "platform/listers/FileListerI.h"
#include "uploader/net/dirs/KeptNames.h"
#include "uploader/net/streams/FileC.h"

namespace {

TraceVarRefC g_dirTrace("Communication/Network/Library/Detail/NetDir");

LocalSyncFn g_sync = nullptr;

// Makes fd's bytes (a file's, or a folder's names) durable; false with
// errno set.
bool Synced(int fd) { return (g_sync != nullptr ? g_sync(fd) : fsync(fd)) == 0; }

// The same for the folder dirFd (which may be opened for paths only).
bool FolderSynced(int dirFd) {
  const int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = Synced(fd);
  const int error = errno;
  IgnoreStatus(close(fd), "a folder descriptor only synced");
  errno = error;
  return synced;
}

struct NormalDeleter {
  void operator()(char* text) const { FreeObject(text); }
};

FileNameC NameOf(const char* text) { return FileNameC(StringC(text, "system-8")); }

// The Linux path of a local name, backslash runs collapsed and trailing
// separators dropped; false with errno set when it maps to nothing.
bool LinuxPath(const char* name, std::string* path) {
  std::unique_ptr<char, NormalDeleter> normal(NormalizeBackslashes(name));
  if (normal == nullptr) {
    errno = ENOMEM;
    return false;
  }
  return MapHelperPath(normal.get(), path);
}

int32_t PostSystemError(NetDirC* dir) { return dir->PostErrorTraced(ErrnoToHRESULT(), nullptr); }

// The folder and the last name of path ("/" or "." when it has no
// folder part).
void SplitLast(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
  } else {
    *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

// A fresh file in the folder dirFd beside name, under a name no upload
// pattern matches (TemporaryNameFor: the name cut short where that would
// pass the folder's longest name, so a name that fits the folder always
// has a copy that fits too); mode 0600. Its descriptor, or -1 with errno
// set: ENAMETOOLONG for a name that does not fit the folder itself, so
// nothing is copied only to fail at the rename.
int CreatePartFile(int dirFd, const std::string& name, std::string* partName) {
  const long limit = fpathconf(dirFd, _PC_NAME_MAX);
  const size_t longest = limit > 0 ? static_cast<size_t>(limit) : 255;
  if (name.size() > longest) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    *partName = TemporaryNameFor(name, longest);
    const int fd = openat(dirFd, partName->c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The umask must not narrow what the owner needs.
      IgnoreStatus(fchmod(fd, 0600), "the file keeps the rights it was made with, less the umask");
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// One removal with the Windows rule that a read-only entry is refused.
bool RemoveOnce(const std::string& real, bool directory) {
  struct stat info {};
  if (lstat(real.c_str(), &info) != 0) return false;
  if (!S_ISLNK(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
    errno = EACCES;
    return false;
  }
  return (directory ? rmdir(real.c_str()) : unlink(real.c_str())) == 0;
}

bool RemoveRetry(const char* path, bool force, bool directory) {
  std::string real;
  if (path == nullptr || !LinuxPath(path, &real)) return false;
  if (RemoveOnce(real, directory)) return true;
  if (!force) return false;
  const int saved = errno;
  struct stat info {};
  if (lstat(real.c_str(), &info) != 0 || S_ISLNK(info.st_mode) ||
      chmod(real.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) {
    errno = saved;
    return false;
  }
  return RemoveOnce(real, directory);
}

// Gives the whole file temporary in folder dirFd the name name only where
// no entry has that name: the kernel decides, so of two writers one gets
// it. A file system that cannot say so in one step (RENAME_NOREPLACE)
// gets a link made (which fails on a name taken), else the name is looked
// at first. False with errno (EEXIST: the name is taken).
bool RenameUnlessTaken(int dirFd, const std::string& temporary, const std::string& name) {
  if (renameat2(dirFd, temporary.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (linkat(dirFd, temporary.c_str(), dirFd, name.c_str(), 0) == 0) {
    IgnoreStatus(unlinkat(dirFd, temporary.c_str(), 0),
                 "the file has its name; the temporary one goes, or stays hidden");
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat info {};
  if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) == 0;
}

}  // namespace

void SetLocalSync(LocalSyncFn sync) { g_sync = sync; }

int RemoveDirectoryRetry(const char* path, bool force) {
  return RemoveRetry(path, force, true) ? 0 : -1;
}

bool RemoveFileRetry(const char* path, bool force) { return RemoveRetry(path, force, false); }

LocalDirC::LocalDirC(const char* url) : NetDirC(url, nullptr) {}

LocalDirC::LocalDirC(const URLC& url) : NetDirC(url, nullptr) {}

LocalDirC::~LocalDirC() { LocalDirC::ReleaseStream(true); }

int32_t LocalDirC::Disconnect() {
  ReleaseStream(true);
  return 0;
}

void LocalDirC::Abort() { ReleaseStream(true); }

void LocalDirC::ReleaseStream(bool /*flag*/) { NetDirC::ReleaseStream(true); }

int32_t LocalDirC::ListDirectory(const char* path, FileListSinkI* sink) {
  const std::string local = NetDirLocalPath(path);
  FileServiceI* files = GetFileService();
  FileListerI* lister = files != nullptr ? files->ListDirectory(NameOf(local.c_str()), 4) : nullptr;
  int32_t code = lister == nullptr ? kNetErrLocalFileUnknown : lister->ListAll(sink);
  if (code == 0) return 0;
  if (code > 0) code = HresultFromWin32(static_cast<uint32_t>(code));
  (void)PostErrorTraced(code, nullptr);
  return PostErrorForPath(kNetDirListFailed, local.c_str());
}

int32_t LocalDirC::PostForeignLink(const std::string& path, uint32_t owner) {
  return PostErrorWithArgs(kNetDirForeignLink, StatusDefaultText(kNetDirForeignLink),
                           ArgListC().Add(path.c_str()).Add(static_cast<int32_t>(owner)));
}

int32_t LocalDirC::MakeDirectory(const char* path) {
  const std::string local = NetDirLocalPath(path);
  std::string real;
  RefusedLinkT refused;
  bool made = false;
  if (LinuxPath(local.c_str(), &real)) {
    std::string folder;
    std::string name;
    SplitLast(real, &folder, &name);
    const int dirFd = OpenFolderSafely(folder, &refused);
    if (dirFd >= 0) {
      made = mkdirat(dirFd, name.c_str(), 0700) == 0;
      const int error = errno;
      struct stat info {};
      // A link another account made in the folder's place is named.
      if (!made && error == EEXIST &&
          fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && IsForeignLink(info)) {
        refused = RefusedLinkT{real, info.st_uid};
      }
      close(dirFd);
      errno = error;
    }
  }
  if (!made) {
    if (refused.path.empty()) {
      (void)PostSystemError(this);
    } else {
      (void)PostForeignLink(refused.path, refused.owner);
    }
    return PostErrorForPath(kNetDirCreateFailed, local.c_str());
  }
  AddKnownDirectory(path);
  return 0;
}

int32_t LocalDirC::RemoveDirectory(const char* path, bool force) {
  const std::string local = NetDirLocalPath(path);
  if (RemoveDirectoryRetry(local.c_str(), force) != 0) {
    (void)PostSystemError(this);
    return PostErrorForPath(kNetDirRemoveFailed, local.c_str());
  }
  RemoveKnownDirectory(path);
  return 0;
}

int32_t LocalDirC::TestDirectory(const char* path) {
  const std::string local = NetDirLocalPath(path);
  std::string real;
  RefusedLinkT refused;
  const int walked = LinuxPath(local.c_str(), &real) ? OpenFolderSafely(real, &refused) : -1;
  // The folder counts when its entries can be read.
  const int fd = walked >= 0 ? openat(walked, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  const int error = errno;
  if (walked >= 0) close(walked);
  if (fd >= 0) {
    IgnoreStatus(close(fd), "closing a handle only read from changes no result");
    return 0;
  }
  errno = error;
  const int32_t code = ErrnoToHRESULT();
  return code == kNetErrUnknown ? kNetErrLocalFileUnknown : code;
}

int32_t LocalDirC::CopyFile(const char* source, const char* target, int32_t readFailure,
                            int32_t writeFailure, const char* failureName, bool exact) {
  ReleaseStream(true);
  error_ = 0;
  bodyDone_ = false;
  localFile_ = OpenFilePath(source, "rb");
  if (localFile_ == nullptr) {
    (void)PostSystemError(this);
    return PostErrorForPath(readFailure, source);
  }
  ReadAheadLocalFile();

  // The new file is made beside the target under a name no upload pattern
  // matches, and takes the target's name only once it is whole (exact: the
  // target is itself such a name, made here and nowhere else). The folder
  // is opened once, without following another account's links, and both
  // names are used in it.
  std::string targetPath;
  std::string folder;
  std::string name;
  std::string temporary;
  int dirFd = -1;
  int partFd = -1;
  int32_t code = 0;
  if (!LinuxPath(target, &targetPath)) {
    code = PostSystemError(this);
  } else {
    SplitLast(targetPath, &folder, &name);
    RefusedLinkT refused;
    dirFd = OpenFolderSafely(folder, &refused);
    if (dirFd < 0) {
      code = refused.path.empty() ? PostSystemError(this)
                                  : PostForeignLink(refused.path, refused.owner);
    } else {
      if (exact) {
        temporary = name;
        partFd =
            openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (partFd >= 0)
          IgnoreStatus(fchmod(partFd, 0600),
                       "the file keeps the rights it was made with, less the umask");
      } else {
        partFd = CreatePartFile(dirFd, name, &temporary);
      }
      if (partFd < 0) {
        temporary.clear();
        code = PostSystemError(this);
      }
    }
  }
  // The stream closes the file; this descriptor syncs it once written.
  const int syncFd = code == 0 ? dup(partFd) : -1;
  if (code == 0 && syncFd < 0) code = PostSystemError(this);
  if (code == 0) {
    stream_ = new FileC(partFd, nullptr);
    if (stream_->GetError() != 0) {
      code = PostErrorTraced(stream_->GetError(), nullptr);
      ReleaseStream(true);
    } else {
      stream_->SetWatcher(this);
      RunCopy();
      // Destroying the stream flushes and closes it: its failure counts.
      ReleaseStream(true);
      if (error_ != 0) code = PostErrorTraced(error_, nullptr);
    }
    // Whole on the disk before it takes its name (a crash after would
    // otherwise leave nothing, or part of it, under the name).
    if (code == 0 && !Synced(syncFd)) code = PostSystemError(this);
    if (code == 0 && !exact &&
        (renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0 || !FolderSynced(dirFd))) {
      code = PostSystemError(this);
    }
    if (code != 0)
      IgnoreStatus(unlinkat(dirFd, temporary.c_str(), 0),
                   "clean-up: a file left behind changes no result");
  }
  if (syncFd >= 0) IgnoreStatus(close(syncFd), "a descriptor the copy was synced through");
  if (dirFd >= 0) IgnoreStatus(close(dirFd), "a folder descriptor only written through");
  NetTrace(g_dirTrace, "%.12T: Finished file copy\n", ArgListC());
  IgnoreStatus(CloseLocalFile(), "the copy's source is only read from");
  if (code != 0) return PostErrorForPath(writeFailure, failureName);
  return 0;
}

int32_t LocalDirC::CopyToRemote(const char* localFile, const char* remotePath) {
  NetTrace(g_dirTrace, "%.12T: Starting file copy\n", ArgListC());
  const std::string local = NetDirLocalPath(remotePath);
  return CopyFile(localFile, local.c_str(), kNetDirReadLocalFailed, kNetDirWriteRemoteFailed,
                  local.c_str());
}

int32_t LocalDirC::Retrieve(const char* remotePath, const char* localFile) {
  NetTrace(g_dirTrace, "%.12T: Starting file copy\n", ArgListC());
  const std::string local = NetDirLocalPath(localFile);
  return CopyFile(remotePath, local.c_str(), kNetDirReadLocalFailed, kNetDirWriteLocalFailed,
                  local.c_str());
}

int32_t LocalDirC::DeleteFile(const char* path, bool force) {
  const std::string local = NetDirLocalPath(path);
  if (!RemoveFileRetry(local.c_str(), force)) {
    (void)PostSystemError(this);
    return PostErrorForPath(kNetDirRemoveFileFailed, local.c_str());
  }
  return 0;
}

int32_t LocalDirC::Move(const char* from, const char* to, bool overwrite) {
  FileServiceI* files = GetFileService();
  if (files == nullptr) return kNetErrLocalFileUnknown;
  const std::string fromLocal = NetDirLocalPath(from);
  const std::string toLocal = NetDirLocalPath(to);
  const FileNameC fromName = NameOf(fromLocal.c_str());
  const FileNameC toName = NameOf(toLocal.c_str());
  int32_t code = files->Rename(fromName, toName);
  if (code != 0 && overwrite && files->Delete(&toName, true, true)) {
    code = files->Rename(fromName, toName);
  }
  return code;
}

int32_t LocalDirC::MoveFile(const char* from, const char* to, bool overwrite) {
  const int32_t code = Move(from, to, overwrite);
  if (code == 0) return 0;
  (void)PostErrorTraced(code, nullptr);
  return PostErrorWithArgs(kNetDirMoveRemoteFileFailed,
                           StatusDefaultText(kNetDirMoveRemoteFileFailed),
                           ArgListC().Add(from).Add(to));
}

int32_t LocalDirC::MoveDirectory(const char* from, const char* to, bool overwrite) {
  const int32_t code = Move(from, to, overwrite);
  if (code != 0) {
    (void)PostErrorTraced(code, nullptr);
    return PostErrorWithArgs(kNetDirMoveRemoteDirFailed,
                             StatusDefaultText(kNetDirMoveRemoteDirFailed),
                             ArgListC().Add(from).Add(to));
  }
  RemoveKnownDirectory(from);
  AddKnownDirectory(to);
  return 0;
}

int64_t LocalDirC::GetFreeSpace(const char* path) {
  FileServiceI* files = GetFileService();
  if (files == nullptr) return -1;
  const std::string local = NetDirLocalPath(path);
  const FileNameC name = NameOf(local.c_str());
  return files->GetFreeSpace(&name);
}

int64_t LocalDirC::GetSize(const char* path) {
  FileServiceI* files = GetFileService();
  if (files == nullptr) return -1;
  const std::string local = NetDirLocalPath(path);
  int32_t count = 0;
  return files->GetSize(NameOf(local.c_str()), &count);
}

// --- The delivery rules' primitives -----------------------------------------------

namespace {

// The folder of path opened without following another account's links,
// and the name in it; -1 with errno set (the refused link in *refused).
int OpenFolderOf(const std::string& path, std::string* name, RefusedLinkT* refused) {
  std::string real;
  if (!LinuxPath(NetDirLocalPath(path.c_str()).c_str(), &real)) return -1;
  std::string folder;
  SplitLast(real, &folder, name);
  return OpenFolderSafely(folder, refused);
}

}  // namespace

size_t LocalDirC::LongestName(const std::string& folder) {
  std::string real;
  RefusedLinkT refused;
  const int fd = LinuxPath(NetDirLocalPath(folder.c_str()).c_str(), &real)
                     ? OpenFolderSafely(real, &refused)
                     : -1;
  if (fd < 0) return 255;
  const long limit = fpathconf(fd, _PC_NAME_MAX);
  IgnoreStatus(close(fd), "a folder descriptor only asked");
  return limit > 0 ? static_cast<size_t>(limit) : 255;
}

HeldE LocalDirC::Look(const std::string& path, const std::string& localFile) {
  std::string name;
  RefusedLinkT refused;
  const int dirFd = OpenFolderOf(path, &name, &refused);
  if (dirFd < 0) return errno == ENOENT ? HeldE::kAbsent : HeldE::kUnknown;
  // Never through a link, and never held by a FIFO: whatever stands there
  // that is no plain file is another's.
  const int fd =
      openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  const int error = errno;
  struct stat info {};
  const bool stands = fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  IgnoreStatus(close(dirFd), "a folder descriptor only read through");
  if (fd < 0) {
    if (error == ENOENT && !stands) return HeldE::kAbsent;
    return stands ? HeldE::kNotOurs : HeldE::kUnknown;
  }
  HeldE held = HeldE::kNotOurs;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    LookMatchC match(localFile);
    char buffer[16384];
    ssize_t got = 0;
    bool going = true;
    while (going && (got = read(fd, buffer, std::min(sizeof buffer, match.Wanted()))) > 0) {
      going = match.Take(buffer, static_cast<size_t>(got));
    }
    held = going && got == 0 && match.Same() ? HeldE::kOurs : HeldE::kNotOurs;
  }
  IgnoreStatus(close(fd), "a file only read from");
  return held;
}

int32_t LocalDirC::Store(const std::string& localFile, const std::string& path, bool /*keep*/,
                         StoredT* stored) {
  NetTrace(g_dirTrace, "%.12T: Starting file copy\n", ArgListC());
  const std::string local = NetDirLocalPath(path.c_str());
  const int32_t code = CopyFile(localFile.c_str(), local.c_str(), kNetDirReadLocalFailed,
                                kNetDirWriteRemoteFailed, local.c_str(), true);
  if (stored != nullptr) {
    stored->whole = code == 0;
    stored->answered = true;
  }
  return code;
}

int64_t LocalDirC::StoredSize(const std::string& path) {
  std::string name;
  RefusedLinkT refused;
  const int dirFd = OpenFolderOf(path, &name, &refused);
  if (dirFd < 0) return kSizeCannotTell;
  struct stat info {};
  const bool stands = fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  const int error = errno;
  IgnoreStatus(close(dirFd), "a folder descriptor only asked");
  if (!stands) return error == ENOENT ? kSizeAbsent : kSizeCannotTell;
  return S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : kSizeCannotTell;
}

StepE LocalDirC::Move(const std::string& from, const std::string& to, std::string* reply) {
  std::string fromName;
  std::string toName;
  RefusedLinkT refused;
  const int dirFd = OpenFolderOf(from, &fromName, &refused);
  if (dirFd < 0) {
    if (reply != nullptr) *reply = strerror(errno);
    return StepE::kRefused;
  }
  const size_t slash = to.rfind('/');
  toName = slash == std::string::npos ? to : to.substr(slash + 1);
  const bool renamed = RenameUnlessTaken(dirFd, fromName, toName);
  // The move counts once the folder holds the new name on the disk.
  const bool moved = renamed && FolderSynced(dirFd);
  const int error = errno;
  IgnoreStatus(close(dirFd), "a folder descriptor only written through");
  if (moved) return StepE::kDone;
  if (error == EEXIST) return StepE::kTaken;
  if (reply != nullptr) *reply = strerror(error);
  return StepE::kRefused;
}

StepE LocalDirC::Claim(const std::string& path, std::string* reply) {
  std::string name;
  RefusedLinkT refused;
  const int dirFd = OpenFolderOf(path, &name, &refused);
  if (dirFd < 0) {
    if (reply != nullptr) *reply = strerror(errno);
    return StepE::kRefused;
  }
  const bool made = mkdirat(dirFd, name.c_str(), 0700) == 0;
  const int error = errno;
  IgnoreStatus(close(dirFd), "a folder descriptor only written through");
  if (made) return StepE::kDone;
  // Whatever stands under the name (a folder, a file, a link) holds it.
  if (error == EEXIST) return StepE::kTaken;
  // This account may make no folder here; nor can another run of it.
  if (error == EACCES || error == EPERM || error == EROFS) return StepE::kNotOffered;
  if (reply != nullptr) *reply = strerror(error);
  return StepE::kRefused;
}

RemovedE LocalDirC::Remove(const std::string& path, bool folder) {
  std::string name;
  RefusedLinkT refused;
  const int dirFd = OpenFolderOf(path, &name, &refused);
  if (dirFd < 0) return errno == ENOENT ? RemovedE::kAbsent : RemovedE::kRefused;
  RemovedE removed = RemovedE::kRemoved;
  if (unlinkat(dirFd, name.c_str(), folder ? AT_REMOVEDIR : 0) != 0) {
    removed = errno == ENOENT ? RemovedE::kAbsent : RemovedE::kRefused;
  }
  IgnoreStatus(close(dirFd), "a folder descriptor only written through");
  return removed;
}

StepE LocalDirC::List(const std::string& folder, ListedNamesI* names) {
  std::string real;
  RefusedLinkT refused;
  const int fd = LinuxPath(NetDirLocalPath(folder.c_str()).c_str(), &real)
                     ? OpenFolderSafely(real, &refused)
                     : -1;
  if (fd < 0) return StepE::kNotOffered;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    IgnoreStatus(close(fd), "a folder descriptor only read through");
    return StepE::kNotOffered;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!names->Listed(name, entry->d_type == DT_DIR)) break;
  }
  IgnoreStatus(closedir(listing), "a folder only read");
  return StepE::kDone;
}
