// The section table and the registry paths of preference sections.
#include "config/registry/PreferenceRegistryPaths.h"

#include "config/EnvPreferencesC.h"
#include "config/Globals.h"
#include "config/names/PreferenceNames.h"
#include "foundation/containers/StringMapC.h"

namespace {

// Sub-keys in the order of env_section::kAll.
const char* const kSubKeys[env_section::kCount] = {
    "",
    "\\Common",
    "\\Common\\Rules",
    "\\Common\\DownloadSettings",
    "\\Common\\UploadSettings",
    "\\Common\\Run",
    "\\Common\\RunOnce",
    "\\Relaunch\\CurrentVersion",
    "\\Fennick\\CurrentVersion",
    "\\Ostrel\\CurrentVersion",
    "\\Launcher\\CurrentVersion",
    "\\Tracker\\CurrentVersion",
    "\\Brenlow\\CurrentVersion",
    "\\Tindle\\CurrentVersion",
    "\\Quarrow\\CurrentVersion",
    "\\Pelgrave\\CurrentVersion",
    "\\Uploader\\CurrentVersion",
    "\\Selector\\CurrentVersion",
    "\\Tarnwick\\CurrentVersion",
    "\\Harrowby\\CurrentVersion",
    "\\Selbourne\\CurrentVersion",
    "\\Policy\\CurrentVersion",
    "\\Cradwell\\CurrentVersion",
    "\\Dunmere\\CurrentVersion",
    "\\Ravelsby\\CurrentVersion",
    "\\Ketterby\\CurrentVersion",
};

const StringC& RootPrefix(bool machine) {
  static const StringC kMachine("HKLM\\", "ascii");
  static const StringC kUser("HKCU\\", "ascii");
  return machine ? kMachine : kUser;
}

StringC WithRoot(const StringC& key, bool machine) {
  return key.IsEmpty() ? StringC() : RootPrefix(machine) + key;
}

}  // namespace

StringMapC* GetSectionTable() {
  // A function-local object rather than a leaked one: the upload library
  // carries this code and is loaded and unloaded around every call.
  static StringMapC table(false);
  static const bool complete = [] {
    for (int i = 0; i < env_section::kCount; ++i) {
      if (!table.Put(*env_section::kAll[i], StringC(kSubKeys[i], "ascii"))) return false;
    }
    return true;
  }();
  return complete ? &table : nullptr;
}

StringC SectionToSubKey(const StringC& section) {
  StringMapC* table = GetSectionTable();
  const StringC* subKey = table != nullptr ? table->Lookup(section) : nullptr;
  return subKey != nullptr ? *subKey : StringC();
}

StringC GetSectionRegistryKey(const StringC& section) {
  return env_regroot::Preferences + SectionToSubKey(section);
}

StringC GetSectionRegistryPath(const StringC& section, bool machine) {
  return WithRoot(GetSectionRegistryKey(section), machine);
}

StringC GetPolicyRegistryKey(const StringC& section, bool machine) {
  // The current context's environment, not any particular preference set's:
  // the value loaded there from the Common section moves the policy key.
  EnvPreferencesC current(nullptr);
  StringC policyKey = current.GetValueByName(
      machine ? env_name::MachineAlternateRegistryHive : env_name::UserAlternateRegistryHive, true);
  if (policyKey.IsEmpty()) policyKey = env_regroot::Policies;
  return policyKey + SectionToSubKey(section);
}

StringC GetPolicyRegistryPath(const StringC& section, bool machine) {
  return WithRoot(GetPolicyRegistryKey(section, machine), machine);
}
