// Mounts whose content an account supplied (see the header).
#include "os/paths/SuppliedMounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/paths/PassedOverMounts.h"
#include "os/text/TextLines.h"

namespace {

constexpr size_t kMostFileBytes = 1 << 20;
// The most devices looked at below and above a mount's device.
constexpr size_t kMostDevicesLooked = 16;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The fields of line between blanks.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    size_t end = at;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// The options of a comma-separated list, each whole.
std::vector<std::string_view> Options(std::string_view list) {
  std::vector<std::string_view> options;
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = std::min(list.find(',', start), list.size());
    options.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return options;
}

// The account a mount point names below a folder of removable media
// ("/media/jo/stick", "/run/media/jo/stick"); empty for none.
std::string MediaAccount(std::string_view point) {
  for (const std::string_view base :
       {std::string_view("/media/"), std::string_view("/run/media/")}) {
    if (!point.starts_with(base)) continue;
    const std::string_view rest = point.substr(base.size());
    const size_t slash = rest.find('/');
    // The account's own folder is no mount of its media; one below it is.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 >= rest.size()) return {};
    return std::string(rest.substr(0, slash));
  }
  return {};
}

// The loop device a mount's source names ("/dev/loop3" gives "loop3").
std::string LoopDevice(std::string_view source) {
  constexpr std::string_view kLoop = "/dev/loop";
  if (!source.starts_with(kLoop) || source.size() == kLoop.size()) return {};
  for (const char c : source.substr(kLoop.size())) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(source.substr(5));
}

// "major:minor" as numbers; nothing where the text is not two numbers.
std::optional<std::pair<unsigned, unsigned>> DeviceNumber(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<unsigned> {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
  };
  const std::optional<unsigned> major = number(text.substr(0, colon));
  const std::optional<unsigned> minor = number(text.substr(colon + 1));
  if (!major || !minor) return std::nullopt;
  return std::make_pair(*major, *minor);
}

MountSupplierT ByAccountNamed(const MountFactsT& facts, std::string_view name, std::string how) {
  MountSupplierT supplier;
  supplier.byAccount = true;
  supplier.uidKnown = facts.accountUid && facts.accountUid(name, &supplier.uid);
  supplier.how = std::move(how);
  return supplier;
}

std::string ReadSmallFile(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return text;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[8192];
    for (ssize_t n; text.size() < kMostFileBytes && (n = read(fd, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return text;
}

}  // namespace

std::vector<UtabEntryT> ParseUtab(std::string_view text) {
  std::vector<UtabEntryT> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    UtabEntryT entry;
    bool targeted = false;
    for (const std::string_view field : Fields(NextTextLine(text, &pos))) {
      if (field.starts_with("TARGET=")) {
        entry.target = UnescapedMountField(field.substr(7));
        targeted = true;
      } else if (field.starts_with("OPTS=")) {
        entry.options = UnescapedMountField(field.substr(5));
      }
    }
    if (targeted) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<FstabEntryT> ParseFstab(std::string_view text) {
  std::vector<FstabEntryT> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    const std::vector<std::string_view> fields = Fields(NextTextLine(text, &pos));
    if (fields.size() < 4 || fields[0].starts_with('#')) continue;
    entries.push_back({UnescapedMountField(fields[1]), std::string(fields[3])});
  }
  return entries;
}

MountSupplierT MountSupplier(const MountT& mount, const MountFactsT& facts) {
  // The device by its number: the name the table shows may be any node
  // or link someone made for it.
  std::string number = mount.majorMinor;
  const std::optional<std::pair<unsigned, unsigned>> device = DeviceNumber(number);
  bool loop = device && device->first == kLoopMajor;
  if (!device || device->first == 0) {
    // A number of the file system's own: the source's name is all there is.
    const std::string named = LoopDevice(mount.source);
    number.clear();
    if (!named.empty()) {
      loop = true;
      if (facts.deviceNumber) (void)facts.deviceNumber(named, &number);
    }
  }
  LoopBackingT backing;
  const bool backed = !number.empty() && facts.loopBacking && facts.loopBacking(number, &backing);
  if (backed || loop) {
    MountSupplierT supplier;
    supplier.byAccount = true;
    if (!backed || backing.file.empty()) {
      supplier.how = "a loop device whose backing file cannot be told";
      return supplier;
    }
    const std::string file = "'" + backing.file + "'";
    if (backing.deleted) {
      supplier.deleted = true;
      supplier.how = "a loop device (" + backing.device + ") whose backing file " + file +
                     " was deleted since it was set up";
      return supplier;
    }
    if (backing.ownerKnown && backing.owner == 0) return {};
    supplier.uidKnown = backing.ownerKnown;
    supplier.uid = backing.owner;
    supplier.how = "a loop device backed by " + file + ", " +
                   (backing.ownerKnown ? "a file of uid " + std::to_string(backing.owner)
                                       : std::string("a file whose owner cannot be told"));
    return supplier;
  }
  if (const std::string account = MediaAccount(mount.mountPoint); !account.empty()) {
    return ByAccountNamed(facts, account, "a mount among the removable media of " + account);
  }
  for (const UtabEntryT& entry : ParseUtab(facts.utab)) {
    if (entry.target != mount.mountPoint) continue;
    for (const std::string_view option : Options(entry.options)) {
      if (!option.starts_with("user=")) continue;
      const std::string_view name = option.substr(5);
      return ByAccountNamed(facts, name,
                            "a mount " + std::string(name) + " made (/run/mount/utab says so)");
    }
  }
  for (const FstabEntryT& entry : ParseFstab(facts.fstab)) {
    if (entry.target != mount.mountPoint) continue;
    for (const std::string_view option : Options(entry.options)) {
      if (option == "user" || option == "users" || option == "owner" || option == "group") {
        MountSupplierT supplier;
        supplier.byAccount = true;
        supplier.how = "a mount /etc/fstab lets accounts make (option " + std::string(option) + ")";
        return supplier;
      }
    }
  }
  return {};
}

std::string WhyNotSuppliedFor(const MountSupplierT& supplier, uint32_t account) {
  if (!supplier.byAccount) return {};
  if (supplier.uidKnown && (supplier.uid == 0 || supplier.uid == account)) return {};
  const std::string whose =
      account == 0 ? std::string("root's") : "uid " + std::to_string(account) + "'s";
  if (supplier.deleted) {
    return "is a mount on " + supplier.how +
           ", so whose content it holds cannot be told: what lies on it is not taken as " + whose +
           ", whatever owners its files show";
  }
  const std::string who = supplier.uidKnown ? "uid " + std::to_string(supplier.uid)
                                            : std::string("an account other than root");
  return "is a mount whose content " + who + " supplied (" + supplier.how +
         "): what lies on it is not " + whose + ", whatever owners its files show";
}

MountFactsT LiveMountFacts(std::string_view mountInfo) {
  MountFactsT facts;
  facts.utab = ReadSmallFile("/run/mount/utab");
  facts.fstab = ReadSmallFile("/etc/fstab");
  const PassedOverMountsC fuse = PassedOverMountsC::FromMountInfo(mountInfo, 0);
  facts.loopBacking = [fuse](std::string_view majorMinor, LoopBackingT* backing) {
    *backing = {};
    if (!DeviceNumber(majorMinor)) return false;
    // The device's folder of /sys, then the devices it lies on: the whole
    // device above a partition, the devices below a mapped one.
    std::vector<std::string> pending = {"/sys/dev/block/" + std::string(majorMinor)};
    std::string loopFolder;
    for (size_t looked = 0; looked < pending.size() && looked < kMostDevicesLooked; ++looked) {
      const std::string& folder = pending[looked];
      if (access((folder + "/loop/backing_file").c_str(), F_OK) == 0) {
        loopFolder = folder;
        break;
      }
      if (access((folder + "/partition").c_str(), F_OK) == 0) pending.push_back(folder + "/..");
      if (DIR* slaves = opendir((folder + "/slaves").c_str())) {
        while (const dirent* entry = readdir(slaves)) {
          if (entry->d_name[0] != '.')
            pending.push_back("/sys/class/block/" + std::string(entry->d_name));
        }
        closedir(slaves);
      }
    }
    if (loopFolder.empty()) return false;
    char resolved[PATH_MAX];
    if (realpath(loopFolder.c_str(), resolved) != nullptr) {
      const std::string path = resolved;
      backing->device = path.substr(path.rfind('/') + 1);
    }
    std::string text = ReadSmallFile((loopFolder + "/loop/backing_file").c_str());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    if (text.empty()) return true;
    constexpr std::string_view kDeleted = " (deleted)";
    if (text.ends_with(kDeleted)) {
      backing->deleted = true;
      text.resize(text.size() - kDeleted.size());
    }
    backing->file = text;
    if (backing->deleted) return true;
    // Asking a FUSE daemon of another account could hold the run: its
    // mount's owner is the file's.
    std::string at;
    if (!fuse.WhyOnWay(text, &at).empty()) {
      for (const PassedOverMountsC::MountT& mount : fuse.Mounts()) {
        if (mount.mountPoint == at && mount.ownerKnown) {
          backing->ownerKnown = true;
          backing->owner = mount.owner;
        }
      }
      return true;
    }
    struct statx info {};
    if (statx(AT_FDCWD, text.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT,
              STATX_UID, &info) == 0 &&
        (info.stx_mask & STATX_UID) != 0) {
      backing->ownerKnown = true;
      backing->owner = info.stx_uid;
    }
    return true;
  };
  facts.deviceNumber = [](std::string_view name, std::string* majorMinor) {
    if (name.empty() || name.find('/') != std::string_view::npos || name.starts_with('.')) {
      return false;
    }
    std::string text = ReadSmallFile(("/sys/class/block/" + std::string(name) + "/dev").c_str());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!DeviceNumber(text)) return false;
    *majorMinor = text;
    return true;
  };
  facts.accountUid = [](std::string_view name, uint32_t* uid) {
    std::vector<char> buffer(4096);
    passwd record{};
    passwd* found = nullptr;
    const std::string copy(name);
    while (getpwnam_r(copy.c_str(), &record, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) return false;
    *uid = found->pw_uid;
    return true;
  };
  return facts;
}
