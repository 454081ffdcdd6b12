// wyrecord: records the program's folder as the agent's installation, as an
// installer does: "QXMRInstallDir" under the product key and
// "ProgramFilesDir" under the system's CurrentVersion key, both in the view
// the agent reads (the 32-bit view on a 64-bit machine). Only root may
// write the machine hive. `make run` calls it, so that its run counts as a
// local installation.
#include <cstdio>
#include <string>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/InstallConfiguration.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryI.h"

int main() {
  ScopedPlatformC platform(PlatformC::FromEnvironment());
  InstallConfiguration();
  const std::string folder = ProgramFolder();
  ConfigurationI* configuration = getConfiguration(1);
  ConfRegistryI* registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
  if (registry == nullptr) {
    std::fprintf(stderr, "wyrecord: the registry cannot be reached\n");
    return 1;
  }
  struct ValueT {
    const char* key;
    const char* name;
    std::string value;
  };
  const ValueT values[] = {
      {"SOFTWARE\\Tessvale Corp\\Tessvale", "QXMRInstallDir", folder + "/"},
      {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", folder},
  };
  // Both values reach the machine hive in one save.
  RegistrySaveGroupC saves(Platform().Registry());
  for (const ValueT& v : values) {
    const int32_t status =
        registry->WriteString(HKEY_LOCAL_MACHINE, StringC(v.key, "ascii"), StringC(v.name, "ascii"),
                              StringC::FromUtf8(v.value));
    if (status != 0) {
      std::fprintf(stderr, "wyrecord: cannot write \"%s\" under HKLM\\%s (0x%08X)\n", v.name, v.key,
                   static_cast<unsigned>(status));
      return 1;
    }
  }
  const int32_t saved = saves.End();
  if (saved != 0) {
    std::fprintf(stderr, "wyrecord: cannot save the machine hive (error %d)\n",
                 static_cast<int>(saved));
    return 1;
  }
  std::printf("wyrecord: recorded %s as the agent's installation folder\n", folder.c_str());
  return 0;
}
