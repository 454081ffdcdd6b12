// Registration of the process, session and security stand-ins.
#include "os/process/StandInTables.h"

#include "os/process/ProcessTable.h"
#include "os/process/SecurityStandIns.h"
#include "os/process/Sessions.h"

namespace {

// Fills the caller's map from library name, without ".dll", to pairs of function name and address.
// The "kernel32" entries join whatever list is there, while the other four lists are replaced
// whole, so a caller's own entries for those must be added afterwards. Address turns each function
// into the untyped pointer the pairs hold.
template <typename FunctionT>
void* Address(FunctionT function) {
  // The signature is lost here, so a caller must cast the pointer back to the function's exact
  // type.
  return reinterpret_cast<void*>(function);
}

}  // namespace

void AddProcessStandIns(std::map<std::string, StandInSymbolsT>* tables) {
  StandInSymbolsT& kernel32 = (*tables)["kernel32"];
  // Names are not checked for duplicates: a second call on the same map would append these eight
  // pairs again. "CloseHandle" is answered by CloseProcessHandle, the one name here that differs
  // from its function's.
  kernel32.insert(kernel32.end(),
                  {{"GetNativeSystemInfo", Address(&GetNativeSystemInfo)},
                   {"WTSGetActiveConsoleSessionId", Address(&WTSGetActiveConsoleSessionId)},
                   {"ProcessIdToSessionId", Address(&ProcessIdToSessionId)},
                   {"OpenProcess", Address(&OpenProcess)},
                   {"CloseHandle", Address(&CloseProcessHandle)},
                   {"TerminateProcess", Address(&TerminateProcess)},
                   {"Wow64DisableWow64FsRedirection", Address(&Wow64DisableWow64FsRedirection)},
                   {"Wow64RevertWow64FsRedirection", Address(&Wow64RevertWow64FsRedirection)}});
  (*tables)["psapi"] = {
      {"EnumProcesses", Address(&EnumProcesses)},
      {"GetModuleBaseNameW", Address(&GetModuleBaseNameW)},
      {"GetProcessImageFileNameW", Address(&GetProcessImageFileNameW)},
  };
  (*tables)["wtsapi32"] = {
      {"WTSQueryUserToken", Address(&WTSQueryUserToken)},
      {"WTSQuerySessionInformationW", Address(&WTSQuerySessionInformationW)},
      {"WTSEnumerateSessionsW", Address(&WTSEnumerateSessionsW)},
      {"WTSFreeMemory", Address(&WTSFreeMemory)},
  };
  (*tables)["advapi32"] = {
      {"LsaOpenPolicy", Address(&LsaOpenPolicy)},
      {"LsaQueryInformationPolicy", Address(&LsaQueryInformationPolicy)},
      {"LsaNtStatusToWinError", Address(&LsaNtStatusToWinError)},
      {"LsaFreeMemory", Address(&LsaFreeMemory)},
      {"LsaClose", Address(&LsaClose)},
  };
  (*tables)["secur32"] = {
      {"LsaGetLogonSessionData", Address(&LsaGetLogonSessionData)},
      {"LsaFreeReturnBuffer", Address(&LsaFreeReturnBuffer)},
  };
}
