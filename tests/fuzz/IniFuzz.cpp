// INI texts written by others: a machine folder's machine.ini, a
// preference file or a package's symbol file ("pkg.sym") as the
// preference reader loads it, and the section calls of the profile API.
#include <string>
#include <vector>

#include "config/prefs/PrefsC.h"
#include "os/kernel32/ProfileSections.h"
#include "os/machine/MachineIni.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string_view text = FuzzBytes(data, size);
  const MachineIniC ini = MachineIniC::Parse(text);
  for (const MachineIniC::SectionT& section : ini.Sections()) {
    for (const auto& entry : section.entries) (void)ini.Get(section.name, entry.first);
  }
  const std::string path = FuzzWriteFile("pkg.sym", text);
  PrefsC prefs;
  if (prefs.Load(path.c_str())) (void)prefs.GetValue("Symbols", "Name", nullptr);
  PrefsC joined;
  (void)joined.LoadText(text, false, true);
  std::vector<char> names(4096);
  const uint32_t length = OsGetPrivateProfileSectionNames(
      names.data(), static_cast<uint32_t>(names.size()), path.c_str());
  if (length > 0 && names[0] != '\0') {
    std::vector<char> section(4096);
    (void)OsGetPrivateProfileSection(names.data(), section.data(),
                                     static_cast<uint32_t>(section.size()), path.c_str());
  }
  return 0;
}
