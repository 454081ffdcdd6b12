// Named mutexes and semaphores over flock'd files.
#include "os/locks/LockFileSetC.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/errors/Win32Error.h"
#include "os/locks/LockDirectoryC.h"
#include "os/paths/PrivateDirectory.h"

namespace {

constexpr mode_t kFileMode = 0600;
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

uint32_t ErrorOfOpen(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    case ENOENT:
    case ENOTDIR:
      return kErrorPathNotFound;
    default:
      return Win32FromErrno(error);
  }
}

void TellRefused(const std::string& path, const std::string& problem) {
  OsDiagnostic(OsDiagnosticE::kError, "The lock file '" + path + "' is refused: it " + problem +
                                          "; only a plain file of this account is used as a lock");
}

// Why a slot file could not be had, for the message that names it.
struct SlotFailureT {
  int error = 0;          // errno; 0 when nothing more is to be said
  const char* what = "";  // "opened", "made", ...
};

// Says why a lock file cannot be had for a reason of its file system
// (read-only, full, no permission): no run can hold it, so its callers end
// rather than wait.
void TellUnusable(const std::string& path, const SlotFailureT& failure) {
  if (failure.error == 0) return;
  OsDiagnostic(OsDiagnosticE::kError, "The lock file '" + path + "' cannot be " + failure.what +
                                          ": " + std::strerror(failure.error));
}

// Opens (making it when missing) one slot file and checks it: a plain
// file of the account, closed to others. What else stands under its name
// is refused and told (ERROR_INVALID_HANDLE); any other failure is left in
// *failure for the caller to tell.
uint32_t OpenSlotFile(const std::string& path, int* fd, SlotFailureT* failure) {
  *fd = -1;
  *failure = SlotFailureT{};
  const auto failed = [&](const char* what, int error) {
    *failure = SlotFailureT{error, what};
    return ErrorOfOpen(error);
  };
  for (int attempt = 0; attempt < 8; ++attempt) {
    const char* what = "opened";
    int opened = open(path.c_str(), kOpenFlags);
    if (opened < 0 && errno == ENOENT) {
      what = "made";
      opened = open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kFileMode);
      if (opened < 0 && errno == EEXIST) continue;  // made meanwhile by another run
    }
    if (opened < 0) {
      const int error = errno;
      // A link (O_NOFOLLOW), a socket (ENXIO) or the like: say what it is.
      struct stat st {};
      if (error != EACCES && error != EPERM && lstat(path.c_str(), &st) == 0) {
        std::string problem = WhyNotOwnEntry(st, false);
        if (!problem.empty()) {
          TellRefused(path, problem);
          return kErrorInvalidHandle;
        }
      }
      return failed(what, error);
    }
    struct stat st {};
    if (fstat(opened, &st) != 0) {
      const int error = errno;
      close(opened);
      *failure = SlotFailureT{error, "read"};
      return Win32FromErrno(error);
    }
    std::string problem = WhyNotOwnEntry(st, false);
    if (!problem.empty()) {
      close(opened);
      TellRefused(path, problem);
      return kErrorInvalidHandle;
    }
    // A file an earlier version left open to every account: closed to
    // them before it counts (the umask has narrowed a new one at most).
    if ((st.st_mode & 07077) != 0 && fchmod(opened, kFileMode) != 0) {
      const int error = errno;
      close(opened);
      return failed("closed to other accounts", error);
    }
    *fd = opened;
    return kErrorSuccess;
  }
  return kErrorAccessDenied;
}

}  // namespace

// A locked file, shared by the objects of one thread that hold the same
// mutex; the last one to let go unlocks it.
struct LockFileSetC::HeldFileT {
  HeldFileT(int fdIn, std::string pathIn)
      : fd(fdIn), owner(CurrentThreadId()), path(std::move(pathIn)) {}
  ~HeldFileT();
  HeldFileT(const HeldFileT&) = delete;
  HeldFileT& operator=(const HeldFileT&) = delete;

  int fd;
  uint32_t owner;
  std::string path;
};

namespace {

// The mutexes held in this process, by path, to know their owning thread.
struct HeldTableT {
  std::mutex mutex;
  std::unordered_map<std::string, std::weak_ptr<LockFileSetC::HeldFileT>> files;
};

HeldTableT& HeldTable() {
  static HeldTableT* table = new HeldTableT();
  return *table;
}

}  // namespace

LockFileSetC::HeldFileT::~HeldFileT() {
  {
    HeldTableT& table = HeldTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.files.find(path);
    if (it != table.files.end() && it->second.expired()) table.files.erase(it);
  }
  // Unlocking first, not only closing, releases the file also when a
  // forked child still holds a copy of the descriptor.
  flock(fd, LOCK_UN);
  close(fd);
}

uint32_t LockFileSetC::Open(LockDirectoryC& directory, LockKindE kind, std::string_view name,
                            int32_t slots, std::unique_ptr<LockFileSetC>* out) {
  out->reset();
  if (slots < 1 || slots > kMaxSlots || (kind == LockKindE::kMutex && slots != 1)) {
    return kErrorInvalidParameter;
  }
  std::unique_ptr<LockFileSetC> set(new (std::nothrow) LockFileSetC(kind));
  if (!set) return kErrorNotEnoughMemory;
  std::string_view bare = StripNamespacePrefix(name);
  if (bare.empty()) {
    // A file named after no name would be one lock shared by every
    // unnamed object of the machine.
    try {
      set->paths_.push_back("(unnamed)");
    } catch (...) {
      return kErrorNotEnoughMemory;
    }
    set->unnamed_ = true;
    *out = std::move(set);
    return kErrorSuccess;
  }
  bool retried = false;
  for (;;) {
    std::string folder;
    uint32_t error = directory.Resolve(&folder);
    if (error != kErrorSuccess) return error;
    bool vanished = false;
    // The first slot file that could not be had, and why.
    std::string deniedPath;
    SlotFailureT denied;
    std::string failedPath;
    SlotFailureT failure;
    try {
      // Room first, so that no descriptor is opened and then lost.
      set->paths_.reserve(static_cast<size_t>(slots));
      set->fds_.reserve(static_cast<size_t>(slots));
      for (int32_t slot = 0; slot < slots; ++slot) {
        std::string path = folder + "/" + LockFileName(kind, bare, slot);
        int fd = -1;
        error = OpenSlotFile(path, &fd, &failure);
        if (error == kErrorAccessDenied) {
          // Another slot may still do.
          if (deniedPath.empty()) {
            deniedPath = path;
            denied = failure;
          }
          continue;
        }
        if (error != kErrorSuccess) {
          vanished = error == kErrorPathNotFound;
          failedPath = std::move(path);
          break;
        }
        set->paths_.push_back(std::move(path));
        set->fds_.push_back(fd);
      }
    } catch (...) {
      error = kErrorNotEnoughMemory;
      failure = SlotFailureT{};
    }
    if (error != kErrorSuccess && error != kErrorAccessDenied) {
      for (int fd : set->fds_) close(fd);
      set->fds_.clear();
      set->paths_.clear();
      // The folder was removed under us (a cleaned /run): make it again once.
      if (vanished && !retried) {
        retried = true;
        directory.Reset();
        continue;
      }
      TellUnusable(failedPath, failure);
      return error;
    }
    if (set->fds_.empty()) {
      if (deniedPath.empty()) return kErrorInvalidParameter;
      TellUnusable(deniedPath, denied);
      return kErrorAccessDenied;
    }
    break;
  }
  // Making or opening takes no recursive ownership (a Windows mutex that
  // exists is opened without it); TryAcquire in the wait does.
  bool held = set->LockFreeSlot();
  *out = std::move(set);
  return held ? kErrorSuccess : kErrorAlreadyExists;
}

LockFileSetC::~LockFileSetC() {
  held_.reset();
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
  if (inotify_ >= 0) close(inotify_);
}

bool LockFileSetC::TakeRecursive() {
  if (kind_ != LockKindE::kMutex) return false;
  HeldTableT& table = HeldTable();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto it = table.files.find(paths_.front());
  if (it == table.files.end()) return false;
  std::shared_ptr<HeldFileT> file = it->second.lock();
  if (!file || file->owner != CurrentThreadId()) return false;
  held_ = std::move(file);
  DropWaiting();
  return true;
}

bool LockFileSetC::TryAcquire() {
  if (held_ || unnamed_) return true;
  return TakeRecursive() || LockFreeSlot();
}

bool LockFileSetC::LockFreeSlot() {
  if (held_) return true;
  bool taken = false;
  for (size_t i = 0; !taken && i < fds_.size(); ++i) {
    if (fds_[i] < 0) continue;
    int result;
    do {
      result = flock(fds_[i], LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) continue;
    auto* file = new (std::nothrow) HeldFileT(fds_[i], paths_[i]);
    if (file == nullptr) {
      flock(fds_[i], LOCK_UN);
      return false;
    }
    fds_[i] = -1;
    held_.reset(file);
    taken = true;
    if (kind_ == LockKindE::kMutex) {
      HeldTableT& table = HeldTable();
      std::lock_guard<std::mutex> guard(table.mutex);
      try {
        table.files[paths_[i]] = held_;
      } catch (...) {
        // Held all the same; only a recursive Lock of this thread would
        // then wait for itself.
      }
    }
  }
  if (!taken) return false;
  DropWaiting();
  return true;
}

void LockFileSetC::DropWaiting() {
  // The other slots are not needed any more.
  for (int& fd : fds_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (inotify_ >= 0) close(inotify_);
  inotify_ = -1;
}

int LockFileSetC::WakeFd() {
  if (inotify_ >= 0 || inotifyFailed_ || held_ || unnamed_) return inotify_;
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) {
    inotifyFailed_ = true;
    return -1;
  }
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (fds_[i] < 0) continue;
    if (inotify_add_watch(inotify_, paths_[i].c_str(),
                          IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DONT_FOLLOW) < 0) {
      close(inotify_);
      inotify_ = -1;
      inotifyFailed_ = true;
      return -1;
    }
  }
  return inotify_;
}

void LockFileSetC::ClearWake() {
  if (inotify_ < 0) return;
  alignas(struct inotify_event) char buffer[4096];
  while (read(inotify_, buffer, sizeof buffer) > 0) {
  }
}
