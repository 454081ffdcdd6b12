// Mounts whose content an account supplied (see the header).
#include "os/paths/SuppliedMounts.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "os/paths/PassedOverMounts.h"
#include "os/text/TextLines.h"

namespace {

constexpr size_t kMostFileBytes = 1 << 20;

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
  if (const std::string device = LoopDevice(mount.source); !device.empty()) {
    std::string file;
    bool ownerKnown = false;
    uint32_t owner = 0;
    MountSupplierT supplier;
    if (!facts.loopBacking || !facts.loopBacking(device, &file, &ownerKnown, &owner)) {
      supplier.byAccount = true;
      supplier.how = "a loop device whose backing file cannot be told";
      return supplier;
    }
    if (ownerKnown && owner == 0) return {};
    supplier.byAccount = true;
    supplier.uidKnown = ownerKnown;
    supplier.uid = owner;
    supplier.how = "a loop device backed by '" + file + "', " +
                   (ownerKnown ? "a file of uid " + std::to_string(owner)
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
  const std::string who = supplier.uidKnown ? "uid " + std::to_string(supplier.uid)
                                            : std::string("an account other than root");
  const std::string whose =
      account == 0 ? std::string("root's") : "uid " + std::to_string(account) + "'s";
  return "is a mount whose content " + who + " supplied (" + supplier.how +
         "): what lies on it is not " + whose + ", whatever owners its files show";
}

MountFactsT LiveMountFacts(std::string_view mountInfo) {
  MountFactsT facts;
  facts.utab = ReadSmallFile("/run/mount/utab");
  facts.fstab = ReadSmallFile("/etc/fstab");
  const PassedOverMountsC fuse = PassedOverMountsC::FromMountInfo(mountInfo, 0);
  facts.loopBacking = [fuse](std::string_view device, std::string* file, bool* ownerKnown,
                             uint32_t* owner) {
    *ownerKnown = false;
    const std::string path = "/sys/block/" + std::string(device) + "/loop/backing_file";
    std::string text = ReadSmallFile(path.c_str());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    if (text.empty()) return false;
    *file = text;
    constexpr std::string_view kDeleted = " (deleted)";
    if (text.ends_with(kDeleted)) return true;
    // Asking a FUSE daemon of another account could hold the run: its
    // mount's owner is the file's.
    std::string at;
    if (!fuse.WhyOnWay(text, &at).empty()) {
      for (const PassedOverMountsC::MountT& mount : fuse.Mounts()) {
        if (mount.mountPoint == at && mount.ownerKnown) {
          *ownerKnown = true;
          *owner = mount.owner;
        }
      }
      return true;
    }
    struct statx info {};
    if (statx(AT_FDCWD, text.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT,
              STATX_UID, &info) == 0 &&
        (info.stx_mask & STATX_UID) != 0) {
      *ownerKnown = true;
      *owner = info.stx_uid;
    }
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
