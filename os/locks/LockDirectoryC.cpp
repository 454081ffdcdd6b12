// The lock folder: the machine's shared one, or the account's private one.
#include "os/locks/LockDirectoryC.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/errors/Win32Error.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/paths/PathMapperC.h"
#include "os/paths/PrivateDirectory.h"

namespace {

constexpr mode_t kSharedMode = 01777;

uint32_t ErrorOfMkdir(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrorAccessDenied;
    default:
      return Win32FromErrno(error);
  }
}

// Makes the folders of path below base that are missing (mode 0755); for
// machine folders only, whose tree the test or the capture owns.
void MakeParents(const std::string& base, const std::string& path) {
  for (size_t slash = path.find('/', base.size() + 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

}  // namespace

uint32_t EnsureSharedLockDirectory(const std::string& folder) {
  if (mkdir(folder.c_str(), kSharedMode) == 0) {
    // The umask has cut the bits others need.
    if (chmod(folder.c_str(), kSharedMode) != 0) return ErrorOfMkdir(errno);
    return kErrorSuccess;
  }
  if (errno != EEXIST) return ErrorOfMkdir(errno);
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return ErrorOfMkdir(errno);
  if (S_ISLNK(st.st_mode)) return kErrorAccessDenied;
  if (!S_ISDIR(st.st_mode)) return kErrorPathNotFound;
  if (st.st_uid == geteuid()) {
    if ((st.st_mode & 07777) != kSharedMode && chmod(folder.c_str(), kSharedMode) != 0) {
      return ErrorOfMkdir(errno);
    }
  } else if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) {
    // Anyone could replace the files of other accounts there.
    return kErrorAccessDenied;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) return kErrorAccessDenied;
  return kErrorSuccess;
}

LockDirectoryC::LockDirectoryC(const MachineI& machine) : machine_(&machine) {
  if (machine.IsFixture()) {
    std::string named = machine.Ini().Get("folders", "lock").value_or("run/lock/tessvale");
    for (char& c : named) {
      if (c == '\\') c = '/';
    }
    while (!named.empty() && named.back() == '/') named.pop_back();
    // Like the other folders of a machine folder: below it, or the default.
    if (named.empty() || named.front() == '/' ||
        ("/" + named + "/").find("/../") != std::string::npos) {
      named = "run/lock/tessvale";
    }
    wanted_ = machine.Folder() + "/" + named;
  } else {
    wanted_ = machine.SystemPath("run/lock/tessvale");
  }
}

LockDirectoryC::LockDirectoryC(std::string folder) : wanted_(std::move(folder)) {}

uint32_t LockDirectoryC::Resolve(std::string* folder) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!resolved_) {
    error_ = ResolveLocked();
    resolved_ = true;
  }
  *folder = folder_;
  return error_;
}

void LockDirectoryC::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  resolved_ = false;
}

bool LockDirectoryC::IsFallback() {
  std::string ignored;
  Resolve(&ignored);
  std::lock_guard<std::mutex> guard(mutex_);
  return fallback_;
}

std::optional<LockFallbackT> LockDirectoryC::TakeFallbackNote() {
  std::string ignored;
  Resolve(&ignored);
  std::lock_guard<std::mutex> guard(mutex_);
  std::optional<LockFallbackT> note;
  note.swap(note_);
  return note;
}

uint32_t LockDirectoryC::ResolveLocked() {
  folder_.clear();
  fallback_ = false;
  note_.reset();
  if (machine_ != nullptr && machine_->IsFixture() &&
      wanted_.compare(0, machine_->Folder().size(), machine_->Folder()) == 0) {
    MakeParents(machine_->Folder(), wanted_);
  }
  uint32_t error = EnsureSharedLockDirectory(wanted_);
  if (error == kErrorSuccess || machine_ == nullptr) {
    if (error == kErrorSuccess) folder_ = wanted_;
    return error;
  }

  std::string temp;
  uint32_t tempError = PathMapperC(*machine_).KnownFolder(KnownFolderE::kTemp, &temp);
  std::string privateFolder = temp + "/locks";
  if (tempError == kErrorSuccess) tempError = EnsurePrivateDirectory(privateFolder);
  note_ = LockFallbackT{wanted_, error, tempError == kErrorSuccess ? privateFolder : std::string(),
                        tempError};
  if (tempError != kErrorSuccess) return error;
  folder_ = privateFolder;
  fallback_ = true;
  return kErrorSuccess;
}
