// Users, sessions and the machine's domain through the identity seam and
// the stand-in libraries.
#include "platform/process/UserSession.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "common/containers/StringArrayC.h"
#include "os/errors/Win32Error.h"
#include "os/machine/MachineDomain.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/process/SecurityStandIns.h"
#include "os/registry/RegistryAnsi.h"
#include "os/registry/RegistryI.h"
#include "os/status/StatusCodes.h"
#include "os/version/OsVersion.h"
#include "platform/process/ProcessListC.h"

namespace {

constexpr char kLocalSystemSid[] = "S-1-5-18";
constexpr char kAdministratorsSid[] = "S-1-5-32-544";
constexpr uint32_t kCurrentSession = 0xFFFFFFFFu;
constexpr uint32_t kWtsConnectStateClass = 8;

OsVersionInfoT Version() {
  OsVersionInfoT info{};
  info.size = kOsVersionInfoSize;
  if (!OsGetVersionEx(Platform().Machine(), &info)) info.platformId = 2;
  return info;
}

bool IsNtFamily() { return Version().platformId == 2; }

StringC Utf8(const std::string& text) { return StringC::FromUtf8(text); }

StringC Text(const char16_t* text) { return text != nullptr ? StringC(text) : StringC(); }

}  // namespace

StringC GetTokenUserSid() {
  const MachineI& machine = Platform().Machine();
  return Utf8(machine.SidOfUid(machine.EffectiveUid()));
}

StringC CreateLocalSystemSid() { return StringC(kLocalSystemSid, "ascii"); }
StringC CreateAdministratorsSid() { return StringC(kAdministratorsSid, "ascii"); }

int32_t IsLocalSystem(bool* out) {
  if (out == nullptr) return kComPointer;
  *out = GetTokenUserSid() == CreateLocalSystemSid();
  return 0;
}

int32_t TokenHasEnabledGroup(const StringC& userSid, const StringC& groupSid, bool* out) {
  if (out == nullptr || groupSid.IsEmpty()) return kComPointer;
  *out = false;
  const MachineI& machine = Platform().Machine();
  auto uid = machine.UidOfSid(userSid.ToStdString());
  if (!uid) return 0;
  if (groupSid == CreateAdministratorsSid()) {
    *out = machine.IsAdministratorUid(*uid);
  } else {
    *out = groupSid == userSid;
  }
  return 0;
}

int32_t IsAdministratorsMember(bool* out) {
  if (out == nullptr) return kComPointer;
  return TokenHasEnabledGroup(GetTokenUserSid(), CreateAdministratorsSid(), out);
}

int32_t IsLocalSystemOrAdministrator(bool* out) {
  if (out == nullptr) return kComPointer;
  if (!IsNtFamily()) {
    *out = true;
    return 0;
  }
  int32_t status = IsLocalSystem(out);
  if (status >= 0 && !*out) status = IsAdministratorsMember(out);
  return status;
}

int32_t GetAccountNameOfSid(const StringC& sid, StringC* name, StringC* domain) {
  if (name == nullptr || domain == nullptr) return kComPointer;
  *name = StringC();
  *domain = StringC();
  const MachineI& machine = Platform().Machine();
  if (auto uid = machine.UidOfSid(sid.ToStdString())) {
    if (auto account = machine.UserName(*uid)) {
      *name = Utf8(*account);
      *domain = Utf8(ComputerName(machine));
      return 0;
    }
  }
  if (auto account = machine.UserName(machine.EffectiveUid())) {
    *name = Utf8(*account);
    return 1;
  }
  return kComFail;
}

int32_t GetCurrentUserName(StringC* name, StringC* domain) {
  return GetAccountNameOfSid(GetTokenUserSid(), name, domain);
}

bool IsLogonSessionDataUsable() {
  if (Version().majorVersion >= 6) return true;
  DynLoadC kernel32(StringC("kernel32.dll", "ascii"), false);
  auto native =
      reinterpret_cast<void (*)(NativeSystemInfoT*)>(kernel32.GetSymbol("GetNativeSystemInfo"));
  if (native == nullptr) return true;
  NativeSystemInfoT info{};
  native(&info);
  return info.processorArchitecture != 9;
}

int32_t GetLogonSessionInfo(StringC* user, StringC* domain, StringC* dnsDomain,
                            StringC* logonServer) {
  StringC* outputs[] = {user, domain, dnsDomain, logonServer};
  for (StringC* output : outputs) {
    if (output == nullptr) return kComPointer;
    *output = StringC();
  }
  OsVersionInfoT version = Version();
  if (version.platformId != 2 || version.majorVersion < 5) return kStatusNotImplemented;
  uint64_t logonId = CurrentLogonId();
  DynLoadC secur32(StringC("secur32.dll", "ascii"), false);
  if (!secur32.IsLoaded()) return HresultFromWin32(secur32.ErrorCode());
  if (!IsLogonSessionDataUsable()) return 0;
  auto getData = reinterpret_cast<int32_t (*)(const uint64_t*, LogonSessionDataT**)>(
      secur32.GetSymbol("LsaGetLogonSessionData"));
  auto freeData = reinterpret_cast<int32_t (*)(void*)>(secur32.GetSymbol("LsaFreeReturnBuffer"));
  if (getData == nullptr || freeData == nullptr) return HresultFromWin32(kErrorProcNotFound);
  LogonSessionDataT* data = nullptr;
  int32_t nt = getData(&logonId, &data);
  if (nt != 0 || data == nullptr) return HresultFromWin32(LsaNtStatusToWinError(nt));
  *user = Text(data->userName);
  *domain = Text(data->logonDomain);
  if (version.majorVersion > 5 || version.minorVersion >= 1) {
    *dnsDomain = Text(data->dnsDomainName);
    *logonServer = Text(data->logonServer);
  }
  freeData(data);
  return 0;
}

int32_t GetMachineDomain(StringC* name, StringC* dnsName) {
  if (dnsName != nullptr) *dnsName = StringC();
  if (name == nullptr) return kComPointer;
  *name = StringC();
  DynLoadC advapi(StringC("advapi32", "ascii"), true);
  using OpenFn = int32_t (*)(void*, void*, uint32_t, void**);
  using QueryFn = int32_t (*)(void*, uint32_t, void**);
  using ToWinFn = uint32_t (*)(int32_t);
  using FreeFn = int32_t (*)(void*);
  auto open = reinterpret_cast<OpenFn>(advapi.GetSymbol("LsaOpenPolicy"));
  auto query = reinterpret_cast<QueryFn>(advapi.GetSymbol("LsaQueryInformationPolicy"));
  auto toWin = reinterpret_cast<ToWinFn>(advapi.GetSymbol("LsaNtStatusToWinError"));
  auto freeMemory = reinterpret_cast<FreeFn>(advapi.GetSymbol("LsaFreeMemory"));
  auto close = reinterpret_cast<FreeFn>(advapi.GetSymbol("LsaClose"));
  if (open == nullptr || query == nullptr || toWin == nullptr || freeMemory == nullptr ||
      close == nullptr) {
    uint32_t error = GetLastError();
    return HresultFromWin32(error != 0 ? error : kErrorProcNotFound);
  }
  void* policy = nullptr;
  int32_t nt = open(nullptr, nullptr, 0x1 /* view local information */, &policy);
  if (nt != 0) return HresultFromWin32(toWin(nt));
  void* buffer = nullptr;
  nt = query(policy, kPolicyDnsDomainInformation, &buffer);
  if (nt == 0) {
    auto* info = static_cast<PolicyDnsDomainInfoT*>(buffer);
    if (info->hasSid != 0) {
      *name = Text(info->name);
      if (dnsName != nullptr) *dnsName = Text(info->dnsDomainName);
    }
    freeMemory(buffer);
  } else {
    nt = query(policy, kPolicyPrimaryDomainInformation, &buffer);
    if (nt == 0) {
      auto* info = static_cast<PolicyPrimaryDomainInfoT*>(buffer);
      StringC primary = Text(info->name);
      if (info->hasSid != 0 && !primary.IsEmpty()) *name = primary;
      freeMemory(buffer);
    }
  }
  close(policy);
  return nt == 0 ? 0 : HresultFromWin32(toWin(nt));
}

bool IsShellProcessRunning() {
  if (!IsNtFamily()) return true;
  RegistryI& registry = Platform().Registry();
  HKEY key = nullptr;
  if (RegOpenKeyExA(registry, HKEY_LOCAL_MACHINE,
                    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0, KEY_READ,
                    &key) != ERROR_SUCCESS) {
    return false;
  }
  uint32_t type = 0;
  uint32_t size = 0;
  std::string shell;
  if (RegQueryValueExA(registry, key, "shell", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      size > 0 && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    shell.resize(size);
    if (RegQueryValueExA(registry, key, "shell", nullptr, &type,
                         reinterpret_cast<uint8_t*>(shell.data()), &size) != ERROR_SUCCESS) {
      shell.clear();
    }
    shell.resize(shell.find('\0') == std::string::npos ? shell.size() : shell.find('\0'));
  }
  registry.CloseKey(key);
  if (shell.empty()) return false;
  StringArrayC names;
  names.Append(StringC(shell.c_str(), "system-8"));
  ProcessListC list;
  return list.WaitForProcesses(names, 1, false, false, nullptr) == 0;
}

bool IsOnInteractiveDesktop() {
  if (!IsNtFamily()) return true;
  int32_t state = -1;
  if (GetWtsApi() != nullptr) {
    int32_t status = WtsGetConnectState(nullptr, kCurrentSession, &state);
    if (status == 0) return state == 0;
  }
  // Without session facts: a process that can reach a display is on the
  // user's desktop.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
}

const WtsApiC* GetWtsApi() {
  static WtsApiC* table = [] {
    auto* api = new WtsApiC;
    api->kernel32 = new DynLoadC(StringC("kernel32.dll", "ascii"), false);
    api->wtsapi32 = new DynLoadC(StringC("wtsapi32.dll", "ascii"), false);
    OsVersionInfoT version = Version();
    bool recent =
        version.majorVersion > 5 || (version.majorVersion == 5 && version.minorVersion >= 1);
    if (recent && api->kernel32->IsLoaded() && api->wtsapi32->IsLoaded()) {
      api->getActiveConsoleSessionId = api->kernel32->GetSymbol("WTSGetActiveConsoleSessionId");
      api->queryUserToken = api->wtsapi32->GetSymbol("WTSQueryUserToken");
      api->querySessionInformationW = api->wtsapi32->GetSymbol("WTSQuerySessionInformationW");
      api->enumerateSessionsW = api->wtsapi32->GetSymbol("WTSEnumerateSessionsW");
      api->freeMemory = api->wtsapi32->GetSymbol("WTSFreeMemory");
    }
    if (api->getActiveConsoleSessionId == nullptr || api->queryUserToken == nullptr ||
        api->querySessionInformationW == nullptr || api->enumerateSessionsW == nullptr ||
        api->freeMemory == nullptr) {
      delete api->kernel32;
      delete api->wtsapi32;
      delete api;
      return static_cast<WtsApiC*>(nullptr);
    }
    return api;
  }();
  return table;
}

int WtsQuerySessionInformation(void* server, uint32_t session, uint32_t infoClass, void** buffer,
                               uint32_t* size) {
  const WtsApiC* api = GetWtsApi();
  if (api == nullptr) {
    if (buffer != nullptr) *buffer = nullptr;
    return 0;
  }
  using QueryFn = int (*)(void*, uint32_t, uint32_t, void**, uint32_t*);
  return reinterpret_cast<QueryFn>(api->querySessionInformationW)(server, session, infoClass,
                                                                  buffer, size);
}

void WtsFreeMemory(void* buffer) {
  const WtsApiC* api = GetWtsApi();
  if (api != nullptr && buffer != nullptr)
    reinterpret_cast<void (*)(void*)>(api->freeMemory)(buffer);
}

int32_t WtsGetConnectState(void* server, uint32_t session, int32_t* state) {
  if (state == nullptr) return kComPointer;
  *state = -1;
  if (GetWtsApi() == nullptr) return kStatusNotImplemented;
  void* buffer = nullptr;
  uint32_t size = 0;
  if (WtsQuerySessionInformation(server, session, kWtsConnectStateClass, &buffer, &size) == 0) {
    uint32_t error = GetLastError();
    return HresultFromWin32(error != 0 ? error : kErrorGenFailure);
  }
  if (buffer != nullptr && size >= sizeof(uint32_t)) *state = *static_cast<int32_t*>(buffer);
  WtsFreeMemory(buffer);
  return 0;
}
