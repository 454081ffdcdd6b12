// Finding and registering the installer stand-in library.
#include "os/msi/MsiStandIn.h"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "os/libraries/Libraries.h"
#include "os/msi/MsiApi.h"

namespace {

using TableFn = const LibrarySymbolT* (*)(size_t* count);

// Loaded once and never freed: the registered table points into it.
OsLibraryT* g_library = nullptr;

// The folder this library was loaded from.
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool Register() {
  std::string folder = OwnFolder();
  if (folder.empty() || folder.front() != '/') return false;
  OsLibraryT* library = OsLoadLibrary((folder + "/libwymsi.so").c_str());
  if (library == nullptr) return false;
  auto table = reinterpret_cast<TableFn>(OsGetProcAddress(library, kMsiStandInTableExport));
  size_t count = 0;
  const LibrarySymbolT* symbols = table != nullptr ? table(&count) : nullptr;
  if (symbols == nullptr || !RegisterLibraryStandIn("msi", symbols, count)) {
    OsFreeLibrary(library);
    return false;
  }
  g_library = library;
  return true;
}

}  // namespace

bool EnsureMsiStandIn() {
  static std::once_flag once;
  static std::atomic<bool> registered{false};
  std::call_once(once, [] { registered = Register(); });
  return registered;
}
