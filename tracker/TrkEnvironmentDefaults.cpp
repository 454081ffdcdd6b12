// The tracker's environment defaults: the compiled-in default table and the
// few machine facts the tracker's own defaults name.
#include "tracker/TrkEnvironmentDefaults.h"

#include <algorithm>
#include <optional>
#include <string>

#include "config/EnvPreferencesC.h"
#include "config/names/DefaultsTables.h"
#include "foundation/system/SystemInfo.h"
#include "os/machine/MachineI.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"

namespace {

std::string Folder(KnownFolderE which) {
  std::string path;
  if (Platform().PathMapper().KnownFolder(which, &path) != 0) path.clear();
  return path;
}

}  // namespace

void trk_BuildEnvironmentDefaults(env_EnvironmentI* environment) {
  if (environment == nullptr) return;
  EnvPreferencesC prefs(environment);
  auto set = [&prefs](const char* name, const std::string& value) {
    prefs.SetValueByName(StringC(name, "ascii"), StringC::FromUtf8(value), true);
  };

  const MachineI& machine = Platform().Machine();
  set("ComputerName", machine.HostName());
  set("ComputerDomain", machine.DomainName());
  const std::optional<std::string> user = machine.UserName(machine.EffectiveUid());
  set("UserName", user.value_or(std::string()));

  const std::string windows = GetWindowsRoot() != nullptr ? GetWindowsRoot() : "";
  const std::string system = GetSystemDirectoryPath() != nullptr ? GetSystemDirectoryPath() : "";
  const std::string program = GetProgramDirectory() != nullptr ? GetProgramDirectory() : "";
  set("WindowsFolder", windows);
  set("WinDirectory", windows);
  set("SysDirectory", system);
  set("TempDirectory", Folder(KnownFolderE::kTemp));
  set("CommonAppDataFolder", Folder(KnownFolderE::kCommonAppData));
  set("AppDataFolder", Folder(KnownFolderE::kRoamingAppData));
  set("ProgramFilesX86Folder", Folder(KnownFolderE::kProgramFiles));
  set("ProgramFilesX64Folder", Folder(KnownFolderE::kProgramFiles));
  set("ProgramPath", program);
  // Plug-ins live in their own folder below the program's.
  set("PluginDirectory", program.empty() ? std::string() : program + "/plugins");

  for (const env_DefaultsEntryT* entry = env_MainDefaultsTable; entry->name != nullptr; ++entry) {
    // The machine facts above win over the table's compiled-in texts.
    if (!prefs.IsEmptyByName(*entry->name)) continue;
    prefs.SetValueByName(*entry->name, *entry->value, true);
  }
}
