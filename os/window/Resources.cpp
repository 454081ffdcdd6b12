// Module handles of the window layer and the files of their resources.
#include "os/window/Resources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "os/errors/Win32Error.h"

namespace {

struct ModuleT {
  std::string file;
};

// A handle is the address of a ModuleT. Each one sits in its own allocation, so handles stay valid
// while the map grows; the mutex guards the map.
struct ModulesT {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<ModuleT>> byFile;
};

// Handles live as long as the process: a window class or a dialog may
// keep one.
ModulesT& Modules() {
  static auto* modules = new ModulesT();
  return *modules;
}

std::string ProgramFile() {
  char buffer[4096];
  // readlink writes no NUL, so the string is built from the returned length. A failure gives an
  // empty path, which ResourceModuleOfFile refuses.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

// The name becomes part of a file path, so '/' and '.' are refused and the result cannot leave the
// module's resource folder. 64 characters pass, a 65th fails.
bool IsResourceName(const char* name) {
  // Numbered resources (a number in place of the name) have no files.
  if (reinterpret_cast<uintptr_t>(name) < 0x10000 || *name == '\0') return false;
  size_t length = 0;
  for (const char* at = name; *at != '\0'; ++at, ++length) {
    const auto c = static_cast<unsigned char>(*at);
    if (length >= 64 || (std::isalnum(c) == 0 && c != '_' && c != '-')) return false;
  }
  return true;
}

}  // namespace

HINSTANCE GetModuleHandleA(const char* name) {
  if (name != nullptr) {
    SetLastError(kErrorModNotFound);
    return nullptr;
  }
  static const std::string program = ProgramFile();
  return ResourceModuleOfFile(program);
}

HINSTANCE ResourceModuleOfFile(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  ModulesT& modules = Modules();
  std::lock_guard<std::mutex> hold(modules.mutex);
  // The lookup inserts an empty entry for a new path, filled on the next line. Whether the file
  // exists is not checked here.
  std::unique_ptr<ModuleT>& module = modules.byFile[path];
  if (module == nullptr) module = std::make_unique<ModuleT>(ModuleT{path});
  return module.get();
}

std::string ModuleFileOf(HINSTANCE instance) {
  if (instance == nullptr) return std::string();
  ModulesT& modules = Modules();
  std::lock_guard<std::mutex> hold(modules.mutex);
  // Compares addresses only, so a foreign handle is never dereferenced.
  for (const auto& [file, module] : modules.byFile) {
    if (module.get() == instance) return file;
  }
  return std::string();
}

std::string ModuleResourceFile(HINSTANCE instance, const char* name, const char* type,
                               uint32_t* error) {
  const std::string module = ModuleFileOf(instance);
  if (module.empty()) {
    *error = kErrorInvalidHandle;
    return std::string();
  }
  if (!IsResourceName(name)) {
    *error = kErrorResourceNameNotFound;
    return std::string();
  }
  std::string file = module + ".res/" + name + "." + type;
  // Lowers the name and type but keeps the module path's case. The 5 is the length of ".res/": for
  // module "/opt/app" and name "Logo" the change starts at index 13 and gives
  // "/opt/app.res/logo.bmp".
  for (size_t at = module.size() + 5; at < file.size(); ++at) {
    file[at] = static_cast<char>(std::tolower(static_cast<unsigned char>(file[at])));
  }
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    *error = kErrorResourceNameNotFound;
    return std::string();
  }
  *error = 0;
  return file;
}
