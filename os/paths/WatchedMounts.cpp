// The mounts a run as root passes over, as they are now, and links judged
// against them where they are followed.
#include "os/paths/WatchedMounts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "os/hardware/HardwareReaders.h"
#include "os/machine/MachineI.h"

namespace {

// The most of the mount table read, as PassedOverMountsC::ForRun reads it.
constexpr size_t kMostTableBytes = 16 << 20;

// Why a mount the way crosses into is passed over when the table (read
// after the crossing) does not name it: it went, or came and went, in
// between, and its file system could be any.
constexpr const char kUnknownMountWhy[] =
    "is a mount the mount table does not name, which a run as root does not enter: it could be "
    "another account's FUSE mount, whose daemon could hold the run in the kernel past every stop";

// Reads what the descriptor holds from its start: 0, or the errno.
int ReadWhole(int fd, std::string* text) {
  text->clear();
  if (lseek(fd, 0, SEEK_SET) < 0) return errno;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (text->size() + static_cast<size_t>(n) > kMostTableBytes) return EFBIG;
    text->append(buffer, static_cast<size_t>(n));
  }
}

bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

bool ReadLinkText(int fd, const char* name, std::string* text) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlinkat(fd, name, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      text->assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    if (buffer.size() >= (1u << 16)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

bool HeldAttributes(int fd, struct statx* info) {
  return statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT,
               STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO, info) == 0;
}

bool CrossesMount(int current, const struct statx& next) {
  if ((next.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (next.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  struct statx folder {};
  if (!HeldAttributes(current, &folder)) return true;
  return makedev(folder.stx_dev_major, folder.stx_dev_minor) !=
         makedev(next.stx_dev_major, next.stx_dev_minor);
}

OwnedFdC& OwnedFdC::operator=(OwnedFdC&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int OwnedFdC::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void OwnedFdC::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

WatchedMountsC::WatchedMountsC(const MachineI& machine)
    : watching_(machine.EffectiveUid() == 0),
      live_(!machine.IsFixture()),
      path_(machine.SystemPath("proc/self/mountinfo")) {
  if (!watching_) return;
  if (live_) tableFd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  Read();
}

WatchedMountsC::~WatchedMountsC() {
  if (tableFd_ >= 0) close(tableFd_);
}

bool WatchedMountsC::Changed() {
  if (!watching_) return false;
  if (live_) {
    if (tableFd_ < 0) return false;
    // Each change is told once to each reader of the open table, whether
    // or not it read the table since.
    pollfd watch{tableFd_, POLLPRI, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & (POLLPRI | POLLERR)) != 0;
  }
  struct stat now {};
  const bool known = stat(path_.c_str(), &now) == 0;
  if (known != readKnown_) return true;
  return known && !SameState(now, read_);
}

void WatchedMountsC::Read() {
  std::string text;
  int error = 0;
  if (live_) {
    // A change told now is one this reading includes.
    (void)Changed();
    error = tableFd_ >= 0 ? ReadWhole(tableFd_, &text) : ENOENT;
  } else {
    readKnown_ = stat(path_.c_str(), &read_) == 0;
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    error = fd >= 0 ? ReadWhole(fd, &text) : errno;
    if (fd >= 0) close(fd);
  }
  passedOver_.reset();
  mountPoints_.clear();
  if (error != 0) return;
  PassedOverMountsC mounts = PassedOverMountsC::FromMountInfo(text, 0);
  if (!mounts.Empty()) passedOver_ = std::make_shared<const PassedOverMountsC>(std::move(mounts));
  for (MountT& mount : ParseMountInfo(text)) {
    std::string point = std::move(mount.mountPoint);
    while (point.size() > 1 && point.back() == '/') point.pop_back();
    mountPoints_.insert(std::move(point));
  }
}

const std::shared_ptr<const PassedOverMountsC>& WatchedMountsC::Now() {
  if (Changed()) Read();
  return passedOver_;
}

LinkTargetT WatchedMountsC::FollowLink(int folderFd, const char* name,
                                       const std::string& folderPath) {
  std::string text;
  if (!ReadLinkText(folderFd, name, &text)) {
    LinkTargetT nowhere;
    nowhere.error = errno;
    return nowhere;
  }
  return Follow(OwnedFdC(openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)),
                folderPath == "/" ? std::string() : folderPath, text);
}

LinkTargetT WatchedMountsC::FollowPath(const std::string& path) {
  return Follow(OwnedFdC(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), std::string(), path);
}

std::string WatchedMountsC::WhyPassedOverForRun(const MachineI& machine, const std::string& path,
                                                std::string* at) {
  if (machine.EffectiveUid() != 0) return {};
  WatchedMountsC mounts(machine);
  LinkTargetT target = mounts.FollowPath(path);
  *at = target.at;
  return target.why;
}

LinkTargetT WatchedMountsC::Follow(OwnedFdC start, std::string startPath, const std::string& text) {
  LinkTargetT result;
  // The table as it is when the way is followed.
  (void)Now();
  std::deque<std::string> pending = PassedOverMountsC::Components(text);
  OwnedFdC current = std::move(start);
  // The part resolved so far; empty for the root.
  std::string done = std::move(startPath);
  const auto startAtRoot = [&] {
    current.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    done.clear();
  };
  if (!text.empty() && text.front() == '/') startAtRoot();
  // Past a part that is missing or cannot be looked at, nothing is looked
  // at any more: the rest, as written, is only held against the table.
  bool reachable = current.Valid();
  if (!reachable) result.error = errno;
  int links = 1;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      done.resize(done.empty() ? 0 : done.rfind('/'));
      if (!reachable) continue;
      OwnedFdC up(openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!up.Valid()) {
        reachable = false;
        result.error = errno;
      }
      current = std::move(up);
      continue;
    }
    const std::string candidate = done + "/" + part;
    const auto passOver = [&](std::string why) {
      result.fd.Reset();
      result.at = candidate;
      result.why = std::move(why);
      result.path = candidate;
      for (const std::string& rest : pending) result.path += "/" + rest;
      return std::move(result);
    };
    // A mount the table names there, as it was last read.
    if (passedOver_ != nullptr) {
      std::string why = passedOver_->WhyAt(candidate);
      if (!why.empty()) return passOver(std::move(why));
    }
    done = candidate;
    if (!reachable) continue;
    // Found without asking: a mount made there since is entered by the
    // descriptor, never asked anything, and judged below.
    OwnedFdC next(openat(current.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct statx here {};
    if (!next.Valid() || !HeldAttributes(next.Get(), &here)) {
      reachable = false;
      result.error = errno;
      current.Reset();
      continue;
    }
    if (CrossesMount(current.Get(), here)) {
      // The table read after the crossing was made names the mount there.
      (void)Now();
      std::string why = passedOver_ != nullptr ? passedOver_->WhyAt(candidate) : std::string();
      if (why.empty() && live_ && !mountPoints_.empty() && mountPoints_.count(candidate) == 0) {
        why = kUnknownMountWhy;
      }
      if (!why.empty()) return passOver(std::move(why));
    }
    if (S_ISLNK(here.stx_mode)) {
      std::string target;
      if (++links > PassedOverMountsC::kMostLinks || !ReadLinkText(next.Get(), "", &target)) {
        reachable = false;
        result.error = links > PassedOverMountsC::kMostLinks ? ELOOP : errno;
        current.Reset();
        continue;
      }
      // The link's folder stays the one the way goes on from.
      done.resize(done.rfind('/'));
      std::deque<std::string> names = PassedOverMountsC::Components(target);
      pending.insert(pending.begin(), names.begin(), names.end());
      if (!target.empty() && target.front() == '/') {
        startAtRoot();
        if (!current.Valid()) {
          reachable = false;
          result.error = errno;
        }
      }
      continue;
    }
    current = std::move(next);
  }
  result.path = done.empty() ? std::string("/") : done;
  if (reachable) {
    result.fd = std::move(current);
  }
  return result;
}
