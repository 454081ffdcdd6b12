// Private folders for temporary files.
#include "os/paths/PrivateDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/errors/Win32Error.h"
#include "os/machine/MachineI.h"
#include "os/paths/PassedOverMounts.h"
#include "os/status/StatusCodes.h"

namespace {

uint32_t CheckPrivate(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return kErrorAccessDenied;
  if (!S_ISDIR(st.st_mode)) return kErrorPathNotFound;
  if (st.st_uid != geteuid()) return kErrorAccessDenied;
  // A folder others could write into may already hold their links; it is
  // not tightened and reused, it is refused.
  if ((st.st_mode & 077) != 0) return kErrorAccessDenied;
  return kErrorSuccess;
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

const char* KindOfEntry(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISREG(mode)) return "a plain file";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "of an unknown kind";
}

std::string WhyNotOwnEntry(const struct stat& st, bool folder) {
  const bool rightKind = folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  if (!rightKind) {
    // A link is named as such whatever it points to: it is not followed.
    std::string why = std::string("is ") + KindOfEntry(st.st_mode);
    if (!S_ISLNK(st.st_mode)) why += folder ? ", not a folder" : ", not a plain file";
    return why;
  }
  const uid_t self = geteuid();
  if (st.st_uid != self) {
    return "belongs to uid " + std::to_string(st.st_uid) + ", not to this account (uid " +
           std::to_string(self) + ")";
  }
  return {};
}

bool IsPrivateDirectory(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return CheckPrivate(st) == kErrorSuccess;
}

std::string WhyNotPrivateDirectory(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    return std::string("cannot be read: ") + std::strerror(errno);
  }
  std::string why = WhyNotOwnEntry(st, true);
  if (why.empty() && (st.st_mode & 077) != 0) {
    why = "is open to other accounts (mode " + ModeText(st.st_mode) + ")";
  }
  return why;
}

std::string WhyOpenToOthers(const MachineI& accounts, const struct stat& st, uint32_t account) {
  if ((st.st_mode & S_IWOTH) != 0) {
    return "can be written by other accounts (mode " + ModeText(st.st_mode) + ")";
  }
  // The group of an account alone (a user-private group) is that account.
  if ((st.st_mode & S_IWGRP) != 0 && accounts.GroupHasOtherMember(st.st_gid, account)) {
    return "can be written by other accounts (mode " + ModeText(st.st_mode) + "; its group " +
           std::to_string(st.st_gid) + " has other members)";
  }
  return {};
}

std::string WhyReadableByOthers(const MachineI& accounts, const std::string& path) {
  struct stat file {};
  if (path.empty() || path.front() != '/' || stat(path.c_str(), &file) != 0) return {};
  // Which bits let an account other than the owner and root at an entry:
  // others' always, its group's where that group has such a member.
  const auto opens = [&accounts](const struct stat& st, mode_t other, mode_t group) {
    if ((st.st_mode & other) != 0) return 1;
    if ((st.st_mode & group) != 0 && accounts.GroupHasOtherMember(st.st_gid, st.st_uid)) return 2;
    return 0;
  };
  const int how = opens(file, S_IROTH, S_IRGRP);
  if (how == 0) return {};
  // Every folder on the way, from the file's own up to "/".
  for (std::string folder = path.substr(0, path.find_last_of('/'));;
       folder = folder.substr(0, folder.find_last_of('/'))) {
    struct stat st {};
    if (stat(folder.empty() ? "/" : folder.c_str(), &st) != 0) return {};
    if (opens(st, S_IXOTH, S_IXGRP) == 0) return {};
    if (folder.empty()) break;
  }
  if (how == 1) return "every account can read it (mode " + ModeText(file.st_mode) + ")";
  return "the other members of its group " + std::to_string(file.st_gid) + " can read it (mode " +
         ModeText(file.st_mode) + ")";
}

std::string WhyNotClosedOwnFolder(const MachineI& accounts, const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  std::string why = WhyNotOwnEntry(st, true);
  if (why.empty()) why = WhyOpenToOthers(accounts, st, geteuid());
  return why;
}

std::string WhyNotClosedWay(const MachineI& accounts, uint32_t account, const std::string& top,
                            const std::string& path, const PassedOverMountsC* passedOver) {
  const std::string who = account == 0 ? std::string("root") : "uid " + std::to_string(account);
  const bool guarded = passedOver != nullptr && !passedOver->Empty();
  std::string at = top;
  if (guarded) {
    // Every path looked at below is resolved, so that the mount table's
    // names meet it before it is looked at.
    std::string mountPoint;
    const std::string why = passedOver->Resolve(top, &at, &mountPoint);
    if (!why.empty()) return "'" + mountPoint + "' " + why;
  }
  size_t next = top.size();
  for (;;) {
    if (guarded) {
      const std::string why = passedOver->WhyAt(at);
      if (!why.empty()) return "'" + at + "' " + why;
    }
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0) {
      // What is missing can only be made in the closed folder above it.
      if (errno == ENOENT && next > top.size()) return {};
      return "'" + at + "' cannot be read: " + std::strerror(errno);
    }
    if (S_ISLNK(st.st_mode)) {
      // Whoever made a link may turn it once it is checked.
      if (st.st_uid != account && st.st_uid != 0) {
        return "'" + at + "' is a symbolic link of uid " + std::to_string(st.st_uid);
      }
      if (guarded) {
        std::string mountPoint;
        std::string target;
        const std::string why = passedOver->Resolve(at, &target, &mountPoint);
        if (!why.empty()) return "'" + mountPoint + "' " + why;
        at = target;
      }
      if (stat(at.c_str(), &st) != 0) {
        return "'" + at + "' cannot be read: " + std::strerror(errno);
      }
    }
    if (!S_ISDIR(st.st_mode))
      return "'" + at + "' is " + KindOfEntry(st.st_mode) + ", not a folder";
    if (st.st_uid != account && st.st_uid != 0) {
      return "'" + at + "' belongs to uid " + std::to_string(st.st_uid) + ", not to " + who;
    }
    const std::string open = WhyOpenToOthers(accounts, st, account);
    if (!open.empty()) return "'" + at + "' " + open;
    while (next < path.size() && path[next] == '/') ++next;
    if (next >= path.size()) return {};
    const size_t end = std::min(path.find('/', next), path.size());
    if (at.empty() || at.back() != '/') at += '/';
    at.append(path, next, end - next);
    next = end;
  }
}

uint32_t EnsurePrivateDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask can only have removed bits; make sure the owner has all
    // three.
    if (chmod(path.c_str(), 0700) != 0) return Win32FromErrno(errno);
    return kErrorSuccess;
  }
  if (errno != EEXIST) return Win32FromErrno(errno);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Win32FromErrno(errno);
  return CheckPrivate(st);
}

uint32_t EnsurePrivateDirectory(const std::string& path, std::string* problem) {
  const uint32_t error = EnsurePrivateDirectory(path);
  if (error != kErrorSuccess) {
    *problem = WhyNotPrivateDirectory(path);
    if (problem->empty()) {
      const char* text = Win32DefaultText(error);
      *problem = text != nullptr ? text : "cannot be used";
    }
  }
  return error;
}
