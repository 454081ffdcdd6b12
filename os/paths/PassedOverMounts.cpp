// Other accounts' FUSE mounts, which a run as root reads nothing below.
#include "os/paths/PassedOverMounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <deque>
#include <vector>

#include "os/hardware/HardwareReaders.h"
#include "os/machine/MachineI.h"

namespace {

bool IsFuseType(std::string_view type) {
  return type == "fuse" || type == "fuseblk" || type.substr(0, 5) == "fuse.";
}

// The user_id=N of a FUSE mount's own options.
bool OwnerOf(std::string_view options, uint32_t* owner) {
  size_t pos = 0;
  while (pos <= options.size()) {
    size_t comma = options.find(',', pos);
    if (comma == std::string_view::npos) comma = options.size();
    const std::string_view option = options.substr(pos, comma - pos);
    pos = comma + 1;
    constexpr std::string_view kKey = "user_id=";
    if (option.substr(0, kKey.size()) != kKey) continue;
    const std::string_view digits = option.substr(kKey.size());
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
      return false;
    }
    *owner = value;
    return true;
  }
  return false;
}

// Whether path is at or below folder ("/" holds everything).
bool Holds(std::string_view folder, std::string_view path) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  return path.substr(0, folder.size()) == folder &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string Why(const PassedOverMountsC::MountT& mount) {
  const std::string owner =
      mount.ownerKnown ? "uid " + std::to_string(mount.owner) : std::string("an unknown account");
  return "is the FUSE mount (" + mount.fsType + ") of " + owner +
         ", which a run as root does not enter: its daemon could hold the run in the kernel "
         "past every stop";
}

}  // namespace

std::deque<std::string> PassedOverMountsC::Components(std::string_view path) {
  std::deque<std::string> names;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) names.emplace_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return names;
}

PassedOverMountsC PassedOverMountsC::FromMountInfo(std::string_view text, uint32_t account) {
  PassedOverMountsC passed;
  for (::MountT& mount : ParseMountInfo(text)) {
    if (!IsFuseType(mount.fsType) || mount.mountPoint.empty() || mount.mountPoint[0] != '/') {
      continue;
    }
    MountT entry;
    entry.ownerKnown = OwnerOf(mount.superOptions, &entry.owner);
    if (entry.ownerKnown && (entry.owner == account || entry.owner == 0)) continue;
    entry.mountPoint = std::move(mount.mountPoint);
    // One slash at the end would keep the comparisons from matching.
    while (entry.mountPoint.size() > 1 && entry.mountPoint.back() == '/') {
      entry.mountPoint.pop_back();
    }
    entry.fsType = std::move(mount.fsType);
    passed.mounts_.push_back(std::move(entry));
  }
  return passed;
}

PassedOverMountsC PassedOverMountsC::ForRun(const MachineI& machine) {
  if (machine.EffectiveUid() != 0) return PassedOverMountsC();
  std::string text;
  if (machine.ReadSystemFile("proc/self/mountinfo", &text, 16 << 20) != 0) {
    return PassedOverMountsC();
  }
  return FromMountInfo(text, 0);
}

namespace {

// Whether the entry name of folderFd (with AT_EMPTY_PATH: folderFd itself,
// compared with parentFd) is the root of a mount. AT_STATX_DONT_SYNC: a
// FUSE file system then answers from what the kernel holds, without a
// request to its daemon. -1 when it cannot be looked at.
int MountRootAt(int folderFd, const char* name, int flags, int parentFd) {
  struct statx entry {};
  if (statx(folderFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, 0,
            &entry) != 0) {
    return -1;
  }
  if ((entry.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (entry.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0 ? 1 : 0;
  }
  struct stat folder {};
  if (fstat(parentFd, &folder) != 0) return -1;
  return makedev(entry.stx_dev_major, entry.stx_dev_minor) != folder.st_dev ? 1 : 0;
}

}  // namespace

bool PassedOverMountsC::IsMountRootAt(int folderFd, const char* name) {
  return MountRootAt(folderFd, name, 0, folderFd) == 1;
}

int PassedOverMountsC::OpenFolderOnSameMount(int folderFd, const char* name, bool followLink) {
  // Where the folder is, without opening it: no file system is asked
  // anything until it is known to be the parent's.
  const int place =
      openat(folderFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (place < 0) return -1;
  const int root = MountRootAt(place, "", AT_EMPTY_PATH, folderFd);
  if (root != 0) {
    const int error = root == 1 ? EXDEV : errno;
    close(place);
    errno = error;
    return -1;
  }
  const int fd = openat(place, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int error = errno;
  close(place);
  errno = error;
  return fd;
}

std::string PassedOverMountsC::WhyAt(std::string_view path) const {
  for (const MountT& mount : mounts_) {
    if (mount.mountPoint == path) return Why(mount);
  }
  return {};
}

std::string PassedOverMountsC::WhyOnWay(std::string_view path, std::string* at) const {
  const MountT* outer = nullptr;
  for (const MountT& mount : mounts_) {
    if (Holds(mount.mountPoint, path) &&
        (outer == nullptr || mount.mountPoint.size() < outer->mountPoint.size())) {
      outer = &mount;
    }
  }
  if (outer == nullptr) return {};
  *at = outer->mountPoint;
  return Why(*outer);
}

std::string PassedOverMountsC::WhyBelow(std::string_view folder, std::string* at) const {
  for (const MountT& mount : mounts_) {
    if (mount.mountPoint != folder && Holds(folder, mount.mountPoint)) {
      *at = mount.mountPoint;
      return Why(mount);
    }
  }
  return {};
}

std::string PassedOverMountsC::Resolve(const std::string& path, std::string* resolved,
                                       std::string* at) const {
  resolved->clear();
  std::deque<std::string> pending = Components(path);
  // The part resolved so far; empty for the root.
  std::string done;
  int links = 0;
  bool reachable = true;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // done is resolved: its parent is the folder above it.
      done.resize(done.empty() ? 0 : done.rfind('/'));
      continue;
    }
    const std::string candidate = done + "/" + name;
    const std::string why = WhyAt(candidate);
    if (!why.empty()) {
      *at = candidate;
      return why;
    }
    struct stat info {};
    // Past a part that is missing or cannot be looked at, the rest is
    // taken as written.
    if (!reachable || lstat(candidate.c_str(), &info) != 0) {
      reachable = false;
      done = candidate;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      done = candidate;
      continue;
    }
    if (++links > kMostLinks) {
      reachable = false;
      done = candidate;
      continue;
    }
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = readlink(candidate.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) {
      reachable = false;
      done = candidate;
      continue;
    }
    const std::string_view text(target.data(), static_cast<size_t>(length));
    if (!text.empty() && text.front() == '/') done.clear();
    std::deque<std::string> names = Components(text);
    pending.insert(pending.begin(), names.begin(), names.end());
  }
  *resolved = done.empty() ? std::string("/") : done;
  return {};
}
