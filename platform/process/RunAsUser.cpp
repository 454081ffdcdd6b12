// Starting a child as another account.
//
// What maps from Windows: a process running as root starts the child under
// the uid, primary gid and supplementary groups of a token (UserTokenC),
// with the account's environment unless the caller gave one. What does not:
// a logon by password (LogonUser, the secondary-logon service) and the
// window-station and desktop access entries, which Linux has no
// counterpart of; those roads answer 0x80004001 (not implemented).
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/trace/TraceVarRefC.h"
#include "os/errors/Win32Error.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "platform/process/ProcessC.h"
#include "platform/process/UserTokenC.h"
#include "platform/streams/FileStatusCodes.h"

namespace {

TraceVarRefC g_trace("Communication/Process");

constexpr uint32_t kErrorPrivilegeNotHeld = 1314;
constexpr uint32_t kErrorNoneMapped = 1332;

void TraceStatus(const char* format, int32_t status) {
  if (g_trace.IsEnabled()) {
    g_trace.Print(format, Args(static_cast<unsigned long>(static_cast<uint32_t>(status))));
  }
}

bool LookupAccount(const std::string& account, passwd* entry, std::vector<char>* buffer) {
  bool numeric = !account.empty() && account.find_first_not_of("0123456789") == std::string::npos;
  for (;;) {
    passwd* found = nullptr;
    int rc = numeric ? getpwuid_r(static_cast<uid_t>(std::strtoul(account.c_str(), nullptr, 10)),
                                  entry, buffer->data(), buffer->size(), &found)
                     : getpwnam_r(account.c_str(), entry, buffer->data(), buffer->size(), &found);
    if (rc == ERANGE && buffer->size() < (1u << 20)) {
      buffer->resize(buffer->size() * 2);
      continue;
    }
    return rc == 0 && found != nullptr;
  }
}

}  // namespace

UserTokenC::UserTokenC(uid_t uid, gid_t gid, std::vector<gid_t> groups, std::string name,
                       std::string home, std::string shell)
    : uid_(uid),
      gid_(gid),
      groups_(std::move(groups)),
      name_(std::move(name)),
      home_(std::move(home)),
      shell_(std::move(shell)) {}

int32_t UserTokenC::ForAccount(const std::string& account, std::unique_ptr<UserTokenC>* token) {
  if (token == nullptr) return kComPointer;
  token->reset();
  std::vector<char> buffer(4096);
  passwd entry{};
  if (!LookupAccount(account, &entry, &buffer)) return HresultFromWin32(kErrorNoneMapped);
  if (geteuid() != 0) return HresultFromWin32(kErrorPrivilegeNotHeld);
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  while (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count) + 1);
    count = static_cast<int>(groups.size());
  }
  groups.resize(static_cast<size_t>(count));
  *token = std::make_unique<UserTokenC>(entry.pw_uid, entry.pw_gid, std::move(groups),
                                        entry.pw_name, entry.pw_dir != nullptr ? entry.pw_dir : "",
                                        entry.pw_shell != nullptr ? entry.pw_shell : "");
  return 0;
}

std::vector<std::string> UserTokenC::EnvironmentBlock(char** inherited) const {
  const std::pair<const char*, const std::string*> own[] = {
      {"HOME", &home_}, {"USER", &name_}, {"LOGNAME", &name_}, {"SHELL", &shell_}};
  std::vector<std::string> block;
  for (char** entry = inherited; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : own) {
      std::string prefix = std::string(name) + "=";
      if (text.rfind(prefix, 0) == 0) replaced = true;
    }
    if (!replaced) block.push_back(std::move(text));
  }
  for (const auto& [name, value] : own) {
    if (!value->empty()) block.push_back(std::string(name) + "=" + *value);
  }
  return block;
}

int32_t ProcessC::CreateWithLogon(const StringC& commandLine, bool /*inherit*/) {
  if (userToken_ == nullptr && !Platform().Machine().IsLocalSystem()) {
    // The secondary-logon service starts a child from a password; the
    // "advapi32.dll" stand-in has no such service.
    TraceStatus("CreateProcessWithLogon failed: error %#lx\n", kStatusNotImplemented);
    return kStatusNotImplemented;
  }
  // Root holds every privilege the own-logon road asks for; a process that
  // is LocalSystem only through the identity seam does not.
  if (geteuid() != 0) {
    PostWin32Error(kErrorPrivilegeNotHeld);
    TraceStatus("AdjustTokenPrivileges failed: error %#lx\n",
                HresultFromWin32(kErrorPrivilegeNotHeld));
  }
  if (userToken_ == nullptr) {
    // A logon by password has no counterpart here; without a token the
    // create below cannot run.
    TraceStatus("LogonUser failed: error %#lx\n", kStatusNotImplemented);
    TraceStatus("CreateProcessAsUser failed: error %#lx\n", kStatusNotImplemented);
    return kStatusNotImplemented;
  }
  int32_t status = Spawn(commandLine, userToken_.get());
  if (status < 0) {
    PostWin32Error(static_cast<uint32_t>(status) & 0xFFFF);
    TraceStatus("CreateProcessAsUser failed: error %#lx\n", status);
  }
  return status;
}

void ProcessC::CleanUpLogon() {
  // No profile was loaded and no access entries were added: nothing to
  // take back.
  profileLoaded_ = false;
}
