// Whether a user's shell runs: the Winlogon "shell" value and the process
// list of the "psapi.dll" stand-in.
#include "platform/process/ShellProcess.h"

#include <string>

#include "common/containers/StringArrayC.h"
#include "os/platform/PlatformC.h"
#include "os/version/OsVersion.h"
#include "platform/process/ProcessListC.h"
#include "platform/toolkit/wyk_Registry.h"

bool IsShellProcessRunning() {
  OsVersionInfoT info{};
  info.size = kOsVersionInfoSize;
  if (!OsGetVersionEx(Platform().Machine(), &info) || info.platformId != 2) return true;
  static const char kKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
  // Asked for its type first, so a missing value is an answer, not a
  // failure for the log.
  const char* type = nullptr;
  if (!wyk_RegGetValueType("HKLM", kKey, "shell", &type)) return false;
  const char* value = wyk_RegGetValueText("HKLM", kKey, "shell", type, nullptr);
  std::string shell = value != nullptr ? value : "";
  // The program is the first word of the command (a quoted one whole).
  if (!shell.empty() && shell.front() == '"') {
    const size_t end = shell.find('"', 1);
    shell = shell.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  } else {
    shell = shell.substr(0, shell.find(' '));
  }
  const size_t slash = shell.find_last_of("\\/");
  if (slash != std::string::npos) shell.erase(0, slash + 1);
  if (shell.empty()) return false;
  StringArrayC names;
  names.Add(StringC(shell.c_str(), "system-8"));
  ProcessListC processes;
  return processes.WaitForProcesses(names, 1, false, false, nullptr) == 0;
}
