// Machine construction from the setting WY_MACHINE.
#include "os/machine/Machine.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/machine/fixture/FixtureMachineC.h"
#include "os/machine/linux/LiveMachineC.h"
#include "os/text/AsciiCase.h"

std::unique_ptr<MachineI> CreateLiveMachine() { return std::make_unique<LiveMachineC>(); }

std::unique_ptr<MachineI> CreateFixtureMachine(std::string_view folder) {
  std::string path(folder);
  if (path.empty() || path.front() != '/') {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE || cwd.size() >= (1u << 20)) {
        cwd.assign(1, '\0');
        break;
      }
      cwd.resize(cwd.size() * 2);
    }
    std::string base(cwd.data());
    path = base.empty() || base == "/" ? base + path : base + "/" + path;
    if (path.empty() || path.front() != '/') path.insert(0, "/");
  }
  return std::make_unique<FixtureMachineC>(std::move(path));
}

std::unique_ptr<MachineI> CreateMachineFromEnvironment() {
  const char* folder = std::getenv("WY_MACHINE");
  if (folder == nullptr || *folder == '\0') return CreateLiveMachine();
  return CreateFixtureMachine(folder);
}

bool MachineIs64Bit(const MachineI& machine) {
  if (machine.IsFixture()) {
    std::string arch = machine.Ini().Get("machine", "architecture").value_or("");
    static const char* const k32[] = {"x86", "i386", "i486", "i586", "i686", "arm", "armhf", "32"};
    for (const char* name : k32) {
      if (strcasecmp(arch.c_str(), name) == 0) return false;
    }
    return true;
  }
  utsname names{};
  return uname(&names) != 0 || std::strstr(names.machine, "64") != nullptr ||
         std::strcmp(names.machine, "s390x") == 0;
}

std::string RemoteMachineFolder(const MachineI& machine, std::string_view name) {
  if (!machine.IsFixture() || name.empty() || name.size() > 255 || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos) {
    return {};
  }
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return {};
  }
  std::string remotes = machine.Folder() + "/remote";
  std::string folder;
  if (DIR* dir = opendir(remotes.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string candidate = entry->d_name;
      if (candidate == "." || candidate == ".." || !EqualsIgnoringAsciiCase(candidate, name)) {
        continue;
      }
      struct stat info {};
      std::string path = remotes + "/" + candidate;
      if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        folder = path;
        break;
      }
    }
    closedir(dir);
  }
  return folder;
}
