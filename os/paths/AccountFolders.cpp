// The account's own folders on the live machine.
#include "os/paths/AccountFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PrivateDirectory.h"

namespace {

constexpr const char* kLiveParent = "/var/lib";
constexpr const char* kLiveRootName = "tessvale";

// The folder an environment variable names: set and absolute, else empty.
std::string AbsoluteSetting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

std::string PasswordHome(uid_t uid) {
  AccountEntryT entry;
  return LookUpAccount(uid, &entry) ? entry.home : std::string();
}

// The password database's home of the process's account where that is a
// folder of the account's own that no other account can write in (the
// rule every folder on the way meets); empty otherwise (no entry, a home
// that is missing, /nonexistent, root's or open to others), and the
// account's own HOME rule applies.
std::string AccountsOwnHome(const MachineI& accounts) {
  const std::string home = PasswordHome(geteuid());
  if (home.empty() || !WhyNotClosedOwnFolder(accounts, home).empty()) return std::string();
  return home;
}

// Warns of a folder passed over, once in the process for each key.
void WarnOnce(const std::string& key, const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (!warned.insert(key).second) return;
  }
  OsDiagnostic(OsDiagnosticE::kWarning, text);
}

// Makes (with mode, when missing) and checks each folder of names below
// base, which is only checked. Returns why the first one at fault cannot
// be used, with *path naming it; empty when all can be, with *path the
// last folder.
std::string EnsureClosedChain(const MachineI& accounts, const std::string& base,
                              const std::vector<const char*>& names, mode_t mode,
                              std::string* path) {
  *path = base;
  std::string why = WhyNotClosedOwnFolder(accounts, base);
  if (!why.empty()) return why;
  for (const char* name : names) {
    *path += "/";
    *path += name;
    if (mkdir(path->c_str(), mode) == 0) {
      // The umask may have cut the bits of a folder every account passes
      // through.
      if (chmod(path->c_str(), mode) != 0)
        return std::string("cannot be made: ") + std::strerror(errno);
      continue;
    }
    if (errno != EEXIST) return std::string("cannot be made: ") + std::strerror(errno);
    why = WhyNotClosedOwnFolder(accounts, *path);
    if (!why.empty()) return why;
  }
  return std::string();
}

// Root's: temp below the live root, which only root may change, nor any
// folder on the way to it. Where it cannot be had, root has no temporary
// folder at all: a fresh one beside it would lie in a folder another
// account may change, and one at the file system's root is no place of
// root's either.
uint32_t RootsTempFolder(const MachineI& accounts, std::string* folder, std::string* problem) {
  std::string why = WhyNotClosedWay(accounts, 0, "/", kLiveParent);
  if (why.empty()) {
    std::string at;
    why = EnsureClosedChain(accounts, kLiveParent, {kLiveRootName}, 0755, &at);
    if (!why.empty()) why = "'" + at + "' " + why;
  }
  if (!why.empty()) {
    *problem =
        "Root has no folder for its temporary files and log that only it can write in: " + why +
        ". Make '" + kLiveParent + "/" + kLiveRootName +
        "' a folder of root's that no other account can write in";
    return kErrorAccessDenied;
  }
  *folder = std::string(kLiveParent) + "/" + kLiveRootName + "/temp";
  return EnsurePrivateDirectory(*folder, problem);
}

// The folder the XDG setting names where it is the account's own: a
// folder, itself no link, of the account that no other account can write
// in (the rule a home meets). Empty otherwise; *why then says what is
// wrong with a setting that is there, for a message naming it.
std::string OwnXdgFolder(const MachineI& accounts, const char* setting, std::string* why) {
  why->clear();
  const char* value = std::getenv(setting);
  if (value == nullptr || value[0] == '\0') return {};
  if (value[0] != '/') {
    *why = "is not an absolute path";
    return {};
  }
  struct stat st {};
  if (lstat(value, &st) != 0) {
    *why = std::string("cannot be read: ") + std::strerror(errno);
    return {};
  }
  // A link is not looked through: whoever made it may turn it elsewhere
  // once it has been checked.
  *why = WhyNotOwnEntry(st, true);
  if (why->empty()) *why = WhyOpenToOthers(accounts, st, geteuid());
  return why->empty() ? std::string(value) : std::string();
}

}  // namespace

bool LookUpAccount(uid_t uid, AccountEntryT* entry) {
  std::vector<char> buffer(4096);
  passwd record{};
  passwd* found = nullptr;
  while (getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_name == nullptr) return false;
  entry->name = found->pw_name;
  entry->gid = found->pw_gid;
  entry->home = found->pw_dir != nullptr && found->pw_dir[0] == '/' ? found->pw_dir : "";
  return true;
}

bool IsOwnFolder(const std::string& path) {
  // A link is not looked through: whoever made it may turn it elsewhere
  // once it has been checked.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

std::string OwnHomeFolder() {
  const std::string home = AbsoluteSetting("HOME");
  if (!home.empty() && IsOwnFolder(home)) return home;
  return PasswordHome(geteuid());
}

bool HomeSettingsAreOwn() {
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && !IsOwnFolder(value)) return false;
  }
  return true;
}

uint32_t LiveAccountFolder(const MachineI& accounts, AccountFolderE kind, std::string* folder,
                           std::string* problem) {
  folder->clear();
  problem->clear();
  if (geteuid() == 0) return RootsTempFolder(accounts, folder, problem);

  if (kind == AccountFolderE::kData) {
    // No setting names another place for it: the home's alone.
    const std::string home = OwnHomeFolder();
    std::string why = "the password database names no home for it";
    if (!home.empty()) {
      std::string at;
      why = EnsureClosedChain(accounts, home, {".local", "share"}, 0700, &at);
      if (why.empty()) {
        *folder = at + "/tessvale";
        return EnsurePrivateDirectory(*folder, problem);
      }
      why = "'" + at + "' " + why;
    }
    *problem = "This account (uid " + std::to_string(geteuid()) +
               ") has no folder for its own data (its registry hive and application data) that "
               "only it can write in: " +
               why + ". Set HOME to a folder of this account that no other account can write in";
    return kErrorAccessDenied;
  }

  const bool temp = kind == AccountFolderE::kTemp;
  // Only temporary files go to the runtime folder, which a desktop session
  // has and cron or su do not: the locks stay in one place whatever the
  // session, so every run of the account meets the others there.
  const std::string runtime = AbsoluteSetting("XDG_RUNTIME_DIR");
  if (temp && !runtime.empty() && IsPrivateDirectory(runtime)) {
    *folder = runtime + "/tessvale";
    return EnsurePrivateDirectory(*folder, problem);
  }

  // The state folder is the home's own, whatever XDG_STATE_HOME says: a
  // desktop session sets it and cron does not, and two runs of the
  // account that took their locks from different folders would not
  // exclude each other while they work among the same files of the home.
  // Nor does HOME choose it where the password database names a home of
  // the account's own: a script, a service or sudo -u may set HOME to
  // another folder of the account, and runs that follow it would take a
  // lock and a run-name mark each.
  const char* setting = temp ? "XDG_CACHE_HOME" : nullptr;
  std::string xdgWhy;
  std::string base = setting != nullptr ? OwnXdgFolder(accounts, setting, &xdgWhy) : std::string();
  std::vector<const char*> below;
  bool databaseHome = false;
  if (base.empty()) {
    base = temp ? std::string() : AccountsOwnHome(accounts);
    databaseHome = !base.empty();
    if (base.empty()) base = OwnHomeFolder();
    below = temp ? std::vector<const char*>{".cache"} : std::vector<const char*>{".local", "state"};
  }
  const std::string xdgNamed =
      xdgWhy.empty() ? std::string()
                     : std::string(setting) + " '" + std::getenv(setting) + "' " + xdgWhy;
  std::string why = "the password database names no home for it";
  if (!base.empty()) {
    std::string at;
    why = EnsureClosedChain(accounts, base, below, 0700, &at);
    if (why.empty()) {
      *folder = at + "/tessvale";
      if (!xdgNamed.empty()) {
        WarnOnce(setting, std::string(setting) + " '" + std::getenv(setting) +
                              "' is passed over: it " + xdgWhy +
                              "; this account's temporary files and log are kept in '" + *folder +
                              "'");
      }
      return EnsurePrivateDirectory(*folder, problem);
    }
    why = "'" + at + "' " + why;
  }
  if (!xdgNamed.empty()) why += "; " + xdgNamed;
  if (temp) {
    why += "; " + (runtime.empty()
                       ? std::string("XDG_RUNTIME_DIR is not set")
                       : "XDG_RUNTIME_DIR '" + runtime + "' is not its own private folder");
  }
  *problem =
      "This account (uid " + std::to_string(geteuid()) + ") has no folder " +
      (temp ? "for its temporary files and log" : "for its named locks") +
      " that only it can write in: " + why + ". " +
      (databaseHome ? "Its runs keep them below its home in the password database, '" + base +
                          "': make the folders on that way this account's, closed "
                          "to other accounts"
                    : std::string("Set ") + (temp ? "XDG_CACHE_HOME or " : "") +
                          "HOME to a folder of this account that no other account can "
                          "write in");
  return kErrorAccessDenied;
}
