// A small program over the os library alone, for the tests that run it
// from a copy of the build folder: it prints the sub-keys of a key of
// HKEY_LOCAL_MACHINE (native view) of the machine WY_MACHINE names, one a
// line, and exits 0; 1 when the key cannot be opened.
//
//   wy_registry_tool SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall
#include <cstdio>
#include <memory>
#include <string>

#include "os/machine/Machine.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryC.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wy_registry_tool <key below HKEY_LOCAL_MACHINE>\n");
    return 2;
  }
  std::unique_ptr<MachineI> machine = CreateMachineFromEnvironment();
  RegistryC registry(*machine);
  HKEY key = nullptr;
  std::u16string path = RegUtf16(argv[1]);
  if (registry.OpenKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    return 1;
  }
  for (uint32_t i = 0;; ++i) {
    char16_t name[256];
    uint32_t chars = 256;
    if (registry.EnumKey(key, i, name, &chars) != ERROR_SUCCESS) break;
    std::printf("%s\n", RegUtf8(std::u16string_view(name, chars)).c_str());
  }
  registry.CloseKey(key);
  return 0;
}
