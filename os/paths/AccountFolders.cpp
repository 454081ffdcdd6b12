// The account's own folders on the live machine.
#include "os/paths/AccountFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Makes (with mode, when missing) and checks each folder of names below
// base, which is only checked. Returns why the first one at fault cannot
// be used, with *path naming it; empty when all can be, with *path the
// last folder.
std::string EnsureClosedChain(const std::string& base, const std::vector<const char*>& names,
                              mode_t mode, std::string* path) {
  *path = base;
  std::string why = WhyNotClosedOwnFolder(base);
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
    why = WhyNotClosedOwnFolder(*path);
    if (!why.empty()) return why;
  }
  return std::string();
}

// Root's: temp below the live root. A live root others may write in is
// not used; the temporary folder is then refused, so that a fresh one is
// made for the run beside it.
uint32_t RootsTempFolder(std::string* folder, std::string* problem) {
  std::string at;
  const std::string why = EnsureClosedChain(kLiveParent, {kLiveRootName}, 0755, &at);
  *folder = std::string(kLiveParent) + "/" + kLiveRootName + "/temp";
  if (!why.empty()) {
    *problem = "lies below '" + at + "', which " + why;
    return kErrorAccessDenied;
  }
  return EnsurePrivateDirectory(*folder, problem);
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

uint32_t LiveAccountFolder(AccountFolderE kind, std::string* folder, std::string* problem) {
  folder->clear();
  problem->clear();
  if (geteuid() == 0) return RootsTempFolder(folder, problem);

  const std::string runtime = AbsoluteSetting("XDG_RUNTIME_DIR");
  if (!runtime.empty() && IsPrivateDirectory(runtime)) {
    *folder = runtime + "/tessvale";
    return EnsurePrivateDirectory(*folder, problem);
  }

  const bool temp = kind == AccountFolderE::kTemp;
  const char* setting = temp ? "XDG_CACHE_HOME" : "XDG_STATE_HOME";
  std::string base = AbsoluteSetting(setting);
  std::vector<const char*> below;
  if (base.empty()) {
    base = OwnHomeFolder();
    below = temp ? std::vector<const char*>{".cache"} : std::vector<const char*>{".local", "state"};
  }
  std::string why = "the password database names no home for it";
  if (!base.empty()) {
    std::string at;
    why = EnsureClosedChain(base, below, 0700, &at);
    if (why.empty()) {
      *folder = at + "/tessvale";
      return EnsurePrivateDirectory(*folder, problem);
    }
    why = "'" + at + "' " + why;
  }
  *problem = "This account (uid " + std::to_string(geteuid()) + ") has no folder " +
             (temp ? "for its temporary files and log" : "for its named locks") +
             " that only it can write in: " + why + "; " +
             (runtime.empty() ? std::string("XDG_RUNTIME_DIR is not set")
                              : "XDG_RUNTIME_DIR '" + runtime + "' is not its own private folder") +
             ". Set " + setting + " or HOME to a folder of this account that no other account " +
             "can write in";
  return kErrorAccessDenied;
}
