// The lock folder: root's machine-wide one, or the account's private one.
#include "os/locks/LockDirectoryC.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/errors/Win32Error.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/paths/AccountFolders.h"
#include "os/paths/PathMapperC.h"
#include "os/paths/PrivateDirectory.h"

namespace {

uint32_t ErrorOfMkdir(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    default:
      return Win32FromErrno(error);
  }
}

// What went wrong with a folder, for a message that names it: "cannot be
// made: Read-only file system".
std::string Failure(const char* what, int error) {
  return std::string("cannot be ") + what + ": " + std::strerror(error);
}

// Says why a lock folder cannot be used for a reason of its file system
// (read-only, full, no permission): no lock can be taken there, and the
// caller ends rather than waits.
void TellUnusable(const std::string& folder, const std::string& failure) {
  OsDiagnostic(OsDiagnosticE::kError, "The lock folder '" + folder + "' " + failure);
}

// Makes the folders of path below base that are missing (mode 0755); for
// machine folders only, whose tree the test or the capture owns.
void MakeParents(const std::string& base, const std::string& path) {
  for (size_t slash = path.find('/', base.size() + 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

void TellRefused(const std::string& folder, const std::string& problem) {
  // Without a folder the problem says it all, and what to set.
  OsDiagnostic(OsDiagnosticE::kError,
               folder.empty() ? problem
                              : "The lock folder '" + folder + "' is refused: it " + problem +
                                    "; the named locks of this account are kept only in a "
                                    "folder of its own");
}

constexpr const char* kRootsLockFolder = "run/tessvale";

// Why folder holds something that is not a plain file of the account (a
// FIFO, a link, another account's file, planted while it was open to
// others): "holds 'x.mutex', which is a FIFO, not a plain file"; empty
// when it holds none.
std::string WhyHoldsOthersEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::string("cannot be listed: ") + std::strerror(errno);
  std::string why;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string wrong = WhyNotOwnEntry(st, false);
    if (!wrong.empty()) {
      why = "holds '" + name + "', which " + wrong;
      break;
    }
  }
  closedir(dir);
  return why;
}

// The folder that holds folder.
std::string ParentOf(const std::string& folder) {
  const size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

}  // namespace

mode_t LockFolderMode() { return geteuid() == 0 ? 0755 : 0700; }

uint32_t EnsureLockDirectory(const std::string& folder, mode_t mode, std::string* problem,
                             std::string* failure) {
  problem->clear();
  std::string ignored;
  if (failure == nullptr) failure = &ignored;
  failure->clear();
  const auto failed = [&](const char* what) {
    const int error = errno;
    *failure = Failure(what, error);
    return ErrorOfMkdir(error);
  };
  if (mkdir(folder.c_str(), mode) == 0) {
    // The umask may have cut the bits root's folder lets others read by.
    if (chmod(folder.c_str(), mode) != 0) return failed("opened to its readers");
    return kErrorSuccess;
  }
  if (errno != EEXIST) return failed("made");
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return failed("read");
  *problem = WhyNotOwnEntry(st, true);
  if (!problem->empty()) return kErrorInvalidHandle;
  // Ours, but others may add entries (an earlier version shared it, 1777):
  // closed first, and whatever they left is refused file by file.
  if ((st.st_mode & 07022) != 0 && chmod(folder.c_str(), mode) != 0) return failed("closed");
  // Lock files are made here and the run's mark is written here: a folder
  // that cannot be written (a read-only file system) holds no lock of a run.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return failed("written");
  return kErrorSuccess;
}

LockDirectoryC::LockDirectoryC(const MachineI& machine) : machine_(&machine) {
  if (machine.IsFixture()) {
    std::string named = machine.Ini().Get("folders", "lock").value_or(kRootsLockFolder);
    for (char& c : named) {
      if (c == '\\') c = '/';
    }
    while (!named.empty() && named.back() == '/') named.pop_back();
    // Like the other folders of a machine folder: below it, or the default.
    if (named.empty() || named.front() == '/' ||
        ("/" + named + "/").find("/../") != std::string::npos) {
      named = kRootsLockFolder;
    }
    wanted_ = machine.Folder() + "/" + named;
  } else {
    wanted_ = machine.SystemPath(kRootsLockFolder);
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

uint32_t LockDirectoryC::PrivateFolder(std::string* folder, std::string* problem,
                                       std::string* failure) const {
  // Never a temporary folder made for this run alone: it would keep out
  // nobody. Root's (and a machine folder's) are below its temporary
  // folder; any other account's below its state folder.
  std::string base;
  uint32_t error = kErrorSuccess;
  if (machine_->IsFixture() || geteuid() == 0) {
    error = PathMapperC(*machine_).AccountTempFolder(&base, problem);
  } else {
    error = LiveAccountFolder(*machine_, AccountFolderE::kState, &base, problem);
  }
  if (error != kErrorSuccess) {
    if (base.empty()) {
      folder->clear();
      return problem->empty() ? error : kErrorInvalidHandle;
    }
    *folder = base + "/locks";
    if (problem->empty()) return error;
    *problem = "lies in '" + base + "', which " + *problem;
    return kErrorInvalidHandle;
  }
  *folder = base + "/locks";
  return EnsureLockDirectory(*folder, 0700, problem, failure);
}

uint32_t LockDirectoryC::ResolveLocked() {
  folder_.clear();
  fallback_ = false;
  note_.reset();
  std::string problem;
  std::string failure;
  if (machine_ != nullptr && geteuid() != 0) {
    std::string folder;
    uint32_t error = PrivateFolder(&folder, &problem, &failure);
    if (error == kErrorSuccess) {
      folder_ = folder;
    } else if (!problem.empty()) {
      TellRefused(folder, problem);
    } else if (!failure.empty()) {
      TellUnusable(folder, failure);
    }
    return error;
  }

  uint32_t error = kErrorSuccess;
  if (machine_ != nullptr) {
    if (machine_->IsFixture() &&
        wanted_.compare(0, machine_->Folder().size(), machine_->Folder()) == 0) {
      MakeParents(machine_->Folder(), wanted_);
    }
    // Root's folder sits at a fixed name: only in a folder where no other
    // account can make entries (/run) is that name surely root's own. In
    // one others may write (/run/lock is), whoever makes the name first
    // would stop every run of root's, so it is not even looked at.
    const std::string parent = ParentOf(wanted_);
    struct stat st {};
    if (stat(parent.c_str(), &st) != 0) {
      const int cause = errno;
      error = ErrorOfMkdir(cause);
      failure = "cannot be made: '" + parent + "' " + Failure("read", cause);
    } else {
      const std::string why = WhyNotClosedOwnFolder(*machine_, parent);
      if (!why.empty()) {
        error = kErrorAccessDenied;
        problem = "'" + parent + "' " + why;
      }
    }
  }
  if (error == kErrorSuccess) {
    error = EnsureLockDirectory(wanted_, LockFolderMode(), &problem, &failure);
    // What another account put in root's folder while it was open to
    // others stays there (only root can take it out now that it is
    // closed): the folder is passed over as a whole, so every run meets
    // the same folder.
    if (error == kErrorSuccess && machine_ != nullptr) {
      problem = WhyHoldsOthersEntries(wanted_);
      if (!problem.empty()) error = kErrorInvalidHandle;
    }
    if (error == kErrorSuccess) {
      folder_ = wanted_;
      return error;
    }
    if (!problem.empty() && machine_ == nullptr) {
      TellRefused(wanted_, problem);
      return error;
    }
  }
  if (machine_ == nullptr) {
    if (!failure.empty()) TellUnusable(wanted_, failure);
    return error;
  }

  // The machine's folder cannot be made, or not safely (another account's
  // folder, or one that holds another account's entries, as an open /run
  // would let it be): root's private folder, the same at every run, holds
  // its locks. Another account cannot make that folder usable again
  // either: it can neither take its own folder back out of /run nor add
  // to root's.
  std::string privateFolder;
  std::string privateProblem;
  std::string privateFailure;
  uint32_t privateError = PrivateFolder(&privateFolder, &privateProblem, &privateFailure);
  note_ =
      LockFallbackT{wanted_, error, problem.empty() ? failure : problem,
                    privateError == kErrorSuccess ? privateFolder : std::string(), privateError};
  if (privateError != kErrorSuccess) {
    // Neither folder holds root's locks: each says why.
    if (!problem.empty()) TellRefused(wanted_, problem);
    if (problem.empty() && !failure.empty()) TellUnusable(wanted_, failure);
    if (!privateProblem.empty()) {
      TellRefused(privateFolder, privateProblem);
    } else if (!privateFailure.empty()) {
      TellUnusable(privateFolder, privateFailure);
    }
    return error;
  }
  if (!problem.empty()) {
    // The folder's own fault, or that of the folder that holds it ("'/run'
    // can be written by ...").
    const std::string why = problem.front() == '\'' ? problem : "it " + problem;
    OsDiagnostic(OsDiagnosticE::kRefused, "The lock folder '" + wanted_ + "' is refused: " + why +
                                              "; root's named locks are kept in '" + privateFolder +
                                              "' instead");
  }
  folder_ = privateFolder;
  fallback_ = true;
  return kErrorSuccess;
}
