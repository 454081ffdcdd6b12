// Who the agent runs as, and whether a user can see it: LocalSystem and
// Administrators tests, account names, the logon session's user and
// domain, the machine's domain, the Winlogon shell check, the interactive
// desktop test and the terminal-services functions loaded by name.
//
// The identity comes from the platform's machine (MachineI: the acting uid, its
// SID, LocalSystem for uid 0, Administrators for uid 0 and the members of
// "sudo" or "wheel"), so tests present any identity. Session, domain and
// process facts come from the stand-in libraries ("wtsapi32.dll",
// "secur32.dll", "advapi32.dll", "psapi.dll"), loaded by name as Windows
// loads them, and answer for the process's platform (Platform()).
//
// Statuses: 0, E_FAIL (0x80004005), E_POINTER (0x80004003), E_NOTIMPL
// (0x80004001), or a Win32 error as 0x8007xxxx.
#pragma once

#include <cstdint>

#include "common/system/DynLoadC.h"
#include "common/text/StringC.h"

// The SID of the acting account ("S-1-5-18" for LocalSystem).
StringC GetTokenUserSid();
StringC CreateLocalSystemSid();
StringC CreateAdministratorsSid();

[[nodiscard]] int32_t IsLocalSystem(bool* out);
// Whether the account of the SID userSid holds the group SID (only the
// Administrators group S-1-5-32-544 and the account's own SID are known
// groups here). E_POINTER for an empty group SID.
[[nodiscard]] int32_t TokenHasEnabledGroup(const StringC& userSid, const StringC& groupSid,
                                           bool* out);
[[nodiscard]] int32_t IsAdministratorsMember(bool* out);
// On the Windows NT family IsLocalSystem, then IsAdministratorsMember;
// elsewhere true.
[[nodiscard]] int32_t IsLocalSystemOrAdministrator(bool* out);
// 0 with name and domain (the computer name for a local account); 1 with
// the acting account's name only; E_FAIL.
[[nodiscard]] int32_t GetCurrentUserName(StringC* name, StringC* domain);
[[nodiscard]] int32_t GetAccountNameOfSid(const StringC& sid, StringC* name, StringC* domain);
// The current logon session's user, logon domain, DNS domain and logon
// server (each empty when absent).
[[nodiscard]] int32_t GetLogonSessionInfo(StringC* user, StringC* domain, StringC* dnsDomain,
                                          StringC* logonServer);
bool IsLogonSessionDataUsable();
// The NetBIOS and DNS domain of the machine; both empty (and 0) in a
// workgroup. dnsName may be null.
[[nodiscard]] int32_t GetMachineDomain(StringC* name, StringC* dnsName);
// Whether the program named by the Winlogon "shell" value runs.
bool IsShellProcessRunning();
// False when the process's session is not the active one.
bool IsOnInteractiveDesktop();

// The terminal-services function table.
struct WtsApiC {
  void* getActiveConsoleSessionId = nullptr;
  void* queryUserToken = nullptr;
  void* querySessionInformationW = nullptr;
  void* enumerateSessionsW = nullptr;
  void* freeMemory = nullptr;
  DynLoadC* kernel32 = nullptr;
  DynLoadC* wtsapi32 = nullptr;
};
// The process-wide table; null when the libraries or functions are
// missing.
const WtsApiC* GetWtsApi();
// 0 (buffer null) without the table, else the function's result.
int WtsQuerySessionInformation(void* server, uint32_t session, uint32_t infoClass, void** buffer,
                               uint32_t* size);
void WtsFreeMemory(void* buffer);
// The session's connection state (0 active ... 9 init); state -1 and
// E_NOTIMPL without the table; the Win32 error when the query fails.
[[nodiscard]] int32_t WtsGetConnectState(void* server, uint32_t session, int32_t* state);
