// A name another account could have chosen, judged by the object it leads
// to (see the header).
#include "os/paths/JudgedObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string_view>

#include "os/hardware/HardwareReaders.h"
#include "os/paths/PassedOverMounts.h"
#include "os/paths/SuppliedMounts.h"
#include "os/text/QuotedValue.h"

namespace {

// The file system of /proc, and the inode of its root folder: the only
// links of /proc that name a path are there ("self", "mounts", ...); every
// other one leads to an object a process holds (a descriptor, its current
// or root folder, its program, a name space).
constexpr long kProcSuperMagic = 0x9fa0;
constexpr uint64_t kProcRootInode = 1;

// The most of the mount table read.
constexpr size_t kMostTableBytes = 16 << 20;

constexpr const char kUnknownMountWhy[] =
    "is a mount the mount table does not name, which a run as root does not enter: it could be "
    "another account's FUSE mount, whose daemon could hold the run in the kernel past every stop";

std::string Quoted(const std::string& path) { return QuotedValue(path); }

std::string ModeText(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

// The live process's mount table: the FUSE mounts passed over, and every
// mount point.
struct MountTableT {
  bool read = false;
  std::string text;
  PassedOverMountsC passedOver;
  std::set<std::string> mountPoints;
  std::vector<MountT> mounts;
};

bool ReadTableText(std::string* text) {
  text->clear();
  const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[16384];
  bool done = false;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      done = n == 0;
      break;
    }
    if (text->size() + static_cast<size_t>(n) > kMostTableBytes) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return done;
}

MountTableT ReadTable(uid_t account) {
  MountTableT table;
  if (!ReadTableText(&table.text)) return table;
  table.read = true;
  table.passedOver = PassedOverMountsC::FromMountInfo(table.text, account);
  table.mounts = ParseMountInfo(table.text);
  for (MountT& mount : table.mounts) {
    while (mount.mountPoint.size() > 1 && mount.mountPoint.back() == '/') {
      mount.mountPoint.pop_back();
    }
    table.mountPoints.insert(mount.mountPoint);
  }
  return table;
}

// Why what lies on the mount of the object open as fd, which shownPath
// names (the mount point, where the walk crossed into it), is not
// account's: another account supplied its content. The mount is found by
// its number, else as the last one at shownPath.
std::string WhyNotSupplied(const MountTableT& table, int fd, const std::string& shownPath,
                           uid_t account) {
  struct statx st {};
  std::string id;
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT,
            STATX_MNT_ID, &st) == 0 &&
      (st.stx_mask & STATX_MNT_ID) != 0) {
    id = std::to_string(st.stx_mnt_id);
  }
  const MountT* found = nullptr;
  for (const MountT& mount : table.mounts) {
    if (id.empty() ? mount.mountPoint == shownPath : mount.mountId == id) found = &mount;
  }
  if (found == nullptr) return {};
  const std::string why =
      WhyNotSuppliedFor(MountSupplier(*found, LiveMountFacts(table.text)), account);
  if (why.empty()) return {};
  return found->mountPoint == shownPath
             ? Quoted(shownPath) + " " + why
             : Quoted(shownPath) + " lies on " + Quoted(found->mountPoint) + ", which " + why;
}

// Whether a link in the folder open as folderFd leads to an object a
// process holds rather than to a path: a link of /proc outside its root.
bool IsObjectLinkFolder(int folderFd) {
  struct statfs fs {};
  if (fstatfs(folderFd, &fs) != 0) return true;
  if (fs.f_type != kProcSuperMagic) return false;
  struct statx folder {};
  return !HeldAttributes(folderFd, &folder) || folder.stx_ino != kProcRootInode;
}

// Why the object open as fd, which path names, is a file or folder of
// /proc; empty when it is not.
std::string WhyProcFile(int fd, const std::string& path) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) == 0 && fs.f_type != kProcSuperMagic) return {};
  return Quoted(path) +
         " is a file of /proc, which holds what a process put there (its environment, its "
         "command line), not a file of root's";
}

std::string OwnerText(uid_t owner) {
  return owner == 0 ? std::string("root") : "uid " + std::to_string(owner) + " or root";
}

// Why the entry st at path may be changed by an account other than root
// and rule.owner; last: it is what the name leads to (else a folder on the
// way).
std::string WhyNotEntry(const std::string& path, const struct statx& st, bool last,
                        const ObjectRuleT& rule) {
  if (st.stx_uid != 0 && st.stx_uid != rule.owner) {
    return Quoted(path) + " belongs to uid " + std::to_string(st.stx_uid) + ", not to " +
           OwnerText(rule.owner);
  }
  const mode_t mode = st.stx_mode;
  if (S_ISLNK(mode)) return {};
  if (!last && !S_ISDIR(mode)) return Quoted(path) + " is not a folder";
  // Others may make entries in a sticky folder on the way, but they cannot
  // move or replace root's own.
  const bool sticky = (!last || (rule.stickyLast && S_ISDIR(mode))) && (mode & S_ISVTX) != 0;
  if ((mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
    return Quoted(path) + " can be written by other accounts (mode " + ModeText(mode) + ")";
  }
  if (last && rule.regularFile && !S_ISREG(mode)) return Quoted(path) + " is not a regular file";
  // Opening one may hold the run in the kernel (a FIFO without a writer,
  // a console, a kernel log), or change what it serves: never taken.
  if (last && (S_ISCHR(mode) || S_ISBLK(mode))) {
    return Quoted(path) + " is a device, not a file or folder";
  }
  if (last && S_ISFIFO(mode)) return Quoted(path) + " is a FIFO, not a file or folder";
  if (last && S_ISSOCK(mode)) return Quoted(path) + " is a socket, not a file or folder";
  return {};
}

// "is the FUSE mount ..." as said of a name below the mount point.
std::string BelowMount(const std::string& shown, const std::string& point, const std::string& why) {
  constexpr std::string_view kIs = "is ";
  const std::string what = why.starts_with(kIs) ? why.substr(kIs.size()) : why;
  return Quoted(shown) + " lies at or below " + Quoted(point) + ", " + what;
}

}  // namespace

JudgedObjectT OpenJudgedObject(const std::string& path, const ObjectRuleT& rule) {
  JudgedObjectT result;
  const auto refuse = [&](std::string why) {
    result.why = std::move(why);
    result.fd.Reset();
    return std::move(result);
  };
  if (path.empty() || path.front() != '/') return refuse(Quoted(path) + " is not an absolute name");
  // The table decides before anything is looked at.
  MountTableT table = ReadTable(rule.owner);
  OwnedFdC current(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct statx here {};
  if (!current.Valid() || !HeldAttributes(current.Get(), &here)) {
    return refuse(std::string("'/' cannot be read: ") + std::strerror(errno));
  }
  std::deque<std::string> pending = PassedOverMountsC::Components(path);
  result.path = "/";
  if (std::string why = WhyNotEntry("/", here, pending.empty(), rule); !why.empty()) {
    return refuse(std::move(why));
  }
  // The part resolved so far; empty for "/".
  std::string done;
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      done.resize(done.empty() ? 0 : done.rfind('/'));
      current.Reset(openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!current.Valid()) {
        return refuse(Quoted(done.empty() ? "/" : done) +
                      " cannot be read: " + std::strerror(errno));
      }
      continue;
    }
    const std::string candidate = done + "/" + part;
    result.path = candidate;
    if (std::string why = table.passedOver.WhyAt(candidate); !why.empty()) {
      return refuse(Quoted(candidate) + " " + why);
    }
    // Found without asking: a mount made there since the table was read is
    // entered by the descriptor, never asked anything, and judged below.
    OwnedFdC next(openat(current.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid() && errno == ENOENT && pending.empty() && rule.mayBeMissing) {
      // What would make the name judged in its place.
      const std::string folder = done.empty() ? "/" : done;
      result.path = folder;
      if (!HeldAttributes(current.Get(), &here)) {
        return refuse(Quoted(folder) + " cannot be read: " + std::strerror(errno));
      }
      // Nothing is made in /proc: a name missing there is one that may
      // come to be a descriptor or a process of any kind (the run's own
      // log, say) before a library opens it.
      struct statfs fs {};
      if (fstatfs(current.Get(), &fs) != 0 || fs.f_type == kProcSuperMagic) {
        return refuse(Quoted(candidate) +
                      " cannot be made: it would be a name of /proc, which may come to name "
                      "whatever a process opens");
      }
      ObjectRuleT asFolder = rule;
      asFolder.stickyLast = false;
      asFolder.regularFile = false;
      result.why = WhyNotEntry(folder, here, true, asFolder);
      result.path = candidate;
      return result;
    }
    if (!next.Valid() || !HeldAttributes(next.Get(), &here)) {
      return refuse(Quoted(candidate) + " cannot be read: " + std::strerror(errno));
    }
    if (CrossesMount(current.Get(), here)) {
      // The table read after the crossing names the mount there.
      table = ReadTable(rule.owner);
      std::string why = table.passedOver.WhyAt(candidate);
      if (why.empty() && table.read && table.mountPoints.count(candidate) == 0) {
        why = kUnknownMountWhy;
      }
      if (!why.empty()) return refuse(Quoted(candidate) + " " + why);
      // A file system whose content another account supplied shows the
      // owners that account chose.
      if (std::string supplied = WhyNotSupplied(table, next.Get(), candidate, rule.owner);
          !supplied.empty()) {
        return refuse(std::move(supplied));
      }
    }
    if (std::string why = WhyNotEntry(candidate, here, pending.empty(), rule); !why.empty()) {
      return refuse(std::move(why));
    }
    if (S_ISLNK(here.stx_mode)) {
      if (IsObjectLinkFolder(current.Get())) {
        return refuse(Quoted(candidate) +
                      " is a link of /proc to an object a process holds (a descriptor, a "
                      "folder, a program), not a name of a file, and may lead into another "
                      "account's mounts whatever its text says");
      }
      std::string target;
      if (++links > PassedOverMountsC::kMostLinks) {
        return refuse(Quoted(path) + " leads through too many links");
      }
      if (!ReadLinkText(next.Get(), "", &target)) {
        return refuse(Quoted(candidate) + " cannot be read as a link");
      }
      std::deque<std::string> names = PassedOverMountsC::Components(target);
      pending.insert(pending.begin(), names.begin(), names.end());
      if (!target.empty() && target.front() == '/') {
        current.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        done.clear();
        if (!current.Valid()) {
          return refuse(std::string("'/' cannot be read: ") + std::strerror(errno));
        }
      }
      continue;
    }
    current = std::move(next);
    done = candidate;
  }
  result.path = done.empty() ? std::string("/") : done;
  // Judged as what the name leads to where the walk ended on a folder it
  // came to by "..", "." or a link's text.
  if (!HeldAttributes(current.Get(), &here)) {
    return refuse(Quoted(result.path) + " cannot be read: " + std::strerror(errno));
  }
  if (std::string why = WhyNotEntry(result.path, here, true, rule); !why.empty()) {
    return refuse(std::move(why));
  }
  // What a file of /proc holds a process chose (its environment, its
  // command line), whoever owns it.
  if (std::string why = WhyProcFile(current.Get(), result.path); !why.empty()) {
    return refuse(std::move(why));
  }
  result.fd = std::move(current);
  return result;
}

std::string WhyNotJudgedDescriptor(int fd, const std::string& shownPath, const ObjectRuleT& rule) {
  struct statx st {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT,
            STATX_TYPE | STATX_MODE | STATX_UID | STATX_MNT_ID, &st) != 0) {
    return Quoted(shownPath) + " cannot be read: " + std::strerror(errno);
  }
  if ((st.stx_mask & STATX_MNT_ID) != 0) {
    std::string text;
    if (ReadTableText(&text)) {
      // The line of the mount the object sits on: its mount id comes first.
      const std::string id = std::to_string(st.stx_mnt_id) + " ";
      size_t start = 0;
      while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.starts_with(id)) continue;
        const PassedOverMountsC mount = PassedOverMountsC::FromMountInfo(line, rule.owner);
        if (!mount.Empty()) {
          const PassedOverMountsC::MountT& passed = mount.Mounts().front();
          return BelowMount(shownPath, passed.mountPoint, mount.WhyAt(passed.mountPoint));
        }
        break;
      }
    }
  }
  if (std::string text; ReadTableText(&text)) {
    MountTableT table;
    table.text = std::move(text);
    table.mounts = ParseMountInfo(table.text);
    if (std::string why = WhyNotSupplied(table, fd, shownPath, rule.owner); !why.empty()) {
      return why;
    }
  }
  if (S_ISLNK(st.stx_mode)) return Quoted(shownPath) + " is a link";
  if (std::string why = WhyNotEntry(shownPath, st, true, rule); !why.empty()) return why;
  return WhyProcFile(fd, shownPath);
}
