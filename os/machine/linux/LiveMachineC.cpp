// The live machine's facts, read from the system's own files and the
// account database.
#include "os/machine/linux/LiveMachineC.h"

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "os/machine/linux/ProcStandIns.h"

namespace {

// The reentrant account calls want a caller buffer; grow it while the
// answer does not fit, up to a bound, so a huge group never runs away.
constexpr size_t kMaxAccountBuffer = 1 << 20;

bool LookupPasswdByUid(uint32_t uid, std::string* name, gid_t* gid) {
  std::vector<char> buffer(1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < kMaxAccountBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return false;
    if (name != nullptr) *name = found->pw_name;
    if (gid != nullptr) *gid = found->pw_gid;
    return true;
  }
}

bool LookupPasswdByName(const std::string& name, uint32_t* uid) {
  std::vector<char> buffer(1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < kMaxAccountBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return false;
    *uid = found->pw_uid;
    return true;
  }
}

// One entry of the group database through lookup (getgrgid_r or
// getgrnam_r bound to its key): its gid and members.
template <typename LookupT>
bool LookupGroup(LookupT lookup, gid_t* gid, std::vector<std::string>* members) {
  std::vector<char> buffer(1024);
  for (;;) {
    group entry{};
    group* found = nullptr;
    int rc = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < kMaxAccountBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return false;
    *gid = found->gr_gid;
    members->clear();
    for (char** m = found->gr_mem; m != nullptr && *m != nullptr; ++m) members->emplace_back(*m);
    return true;
  }
}

bool LookupGroupByGid(gid_t gid, std::vector<std::string>* members) {
  gid_t found = 0;
  return LookupGroup([gid](group* entry, char* buffer, size_t size,
                           group** result) { return getgrgid_r(gid, entry, buffer, size, result); },
                     &found, members);
}

bool LookupGroupByName(const std::string& name, gid_t* gid, std::vector<std::string>* members) {
  return LookupGroup(
      [&name](group* entry, char* buffer, size_t size, group** result) {
        return getgrnam_r(name.c_str(), entry, buffer, size, result);
      },
      gid, members);
}

}  // namespace

std::string DomainFromResolvConf(std::string_view text) {
  std::string search;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    bool isDomain = line.rfind("domain", 0) == 0;
    bool isSearch = line.rfind("search", 0) == 0;
    if (!isDomain && !isSearch) continue;
    std::string_view rest = line.substr(6);
    if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) continue;
    rest = TrimBlanks(rest);
    size_t blank = rest.find_first_of(" \t");
    std::string first(rest.substr(0, blank));
    // The resolver's own "no domain" marker.
    if (first.empty() || first == ".") continue;
    if (isDomain) return first;
    if (search.empty()) search = first;
  }
  return search;
}

std::string LiveMachineC::SystemPath(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return "/" + std::string(path);
}

int LiveMachineC::ReadSystemFile(std::string_view path, std::string* text, size_t maxBytes) const {
  const int error = ReadWholeFile(SystemPath(path), text, maxBytes);
  if (error != ENOENT) return error;
  // A /proc that shows only the processes (subset=pid): the same facts
  // from where the system also gives them.
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::optional<std::string> standIn = LiveProcStandIn(path);
  if (!standIn) return error;
  if (standIn->size() > maxBytes) return EFBIG;
  *text = std::move(*standIn);
  return 0;
}

std::string LiveMachineC::HostName() const {
  // gethostname need not terminate a name that fills the buffer.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  name[sizeof name - 1] = '\0';
  std::string host(name);
  size_t dot = host.find('.');
  if (dot != std::string::npos) host.resize(dot);
  return host;
}

std::string LiveMachineC::DomainName() const {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) == 0) {
    name[sizeof name - 1] = '\0';
    const char* dot = std::char_traits<char>::find(name, std::char_traits<char>::length(name), '.');
    if (dot != nullptr && dot[1] != '\0') return std::string(dot + 1);
  }
  std::string text;
  if (ReadSystemFile("etc/resolv.conf", &text, 64 * 1024) != 0) return {};
  return DomainFromResolvConf(text);
}

std::string LiveMachineC::MachineId() const {
  std::string text;
  if (ReadSystemFile("etc/machine-id", &text, 4096) != 0 &&
      ReadSystemFile("var/lib/dbus/machine-id", &text, 4096) != 0) {
    return {};
  }
  return std::string(TrimBlanks(text));
}

std::optional<uint32_t> LiveMachineC::UidOfUser(std::string_view name) const {
  uint32_t uid = 0;
  if (!LookupPasswdByName(std::string(name), &uid)) return std::nullopt;
  return uid;
}

std::optional<std::string> LiveMachineC::UserName(uint32_t uid) const {
  std::string name;
  if (!LookupPasswdByUid(uid, &name, nullptr)) return std::nullopt;
  return name;
}

bool LiveMachineC::IsGroupMember(uint32_t uid, std::string_view groupName) const {
  gid_t groupId = 0;
  std::vector<std::string> members;
  if (!LookupGroupByName(std::string(groupName), &groupId, &members)) return false;
  std::string user;
  gid_t primary = 0;
  if (!LookupPasswdByUid(uid, &user, &primary)) return false;
  if (primary == groupId) return true;
  for (const std::string& member : members) {
    if (member == user) return true;
  }
  return false;
}

bool LiveMachineC::GroupHasOtherMember(uint32_t gid, uint32_t uid) const {
  // A name the password database does not know may still log in through
  // another: it counts as someone else.
  const auto isOther = [uid](const std::string& member) {
    uint32_t memberUid = 0;
    return !LookupPasswdByName(member, &memberUid) || (memberUid != uid && memberUid != 0);
  };
  const auto anyOther = [&](const std::vector<std::string>& members) {
    return std::any_of(members.begin(), members.end(), isOther);
  };
  std::vector<std::string> members;
  if (LookupGroupByGid(static_cast<gid_t>(gid), &members) && anyOther(members)) return true;
  // The lookup by gid answers its first entry only, and a gid may have
  // several (groupadd -o): the members of every one of them are in the
  // group, as the system's group lists count them. The walks' places are
  // the process's own; this lock keeps the machine's walks apart.
  static std::mutex walking;
  std::lock_guard<std::mutex> guard(walking);
  std::vector<char> buffer(4096);
  bool other = false;
  setgrent();
  for (;;) {
    group entry{};
    group* found = nullptr;
    const int rc = getgrent_r(&entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < kMaxAccountBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) break;
    if (found->gr_gid != static_cast<gid_t>(gid)) continue;
    members.clear();
    for (char** m = found->gr_mem; m != nullptr && *m != nullptr; ++m) members.emplace_back(*m);
    if (anyOther(members)) {
      other = true;
      break;
    }
  }
  endgrent();
  if (other) return true;
  // Accounts whose primary group it is.
  setpwent();
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = getpwent_r(&entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < kMaxAccountBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) break;
    if (found->pw_gid == gid && found->pw_uid != uid && found->pw_uid != 0) {
      other = true;
      break;
    }
  }
  endpwent();
  return other;
}

uint32_t LiveMachineC::BaseEffectiveUid() const { return static_cast<uint32_t>(geteuid()); }
