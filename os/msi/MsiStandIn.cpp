// Finding and registering the installer stand-in library.
#include "os/msi/MsiStandIn.h"

#include <dlfcn.h>

#include <cstddef>
#include <string>
#include <vector>

#include "os/libraries/Libraries.h"
#include "os/msi/MsiApi.h"
#include "os/msi/MsiProducts.h"

namespace {

using TableFn = const LibrarySymbolT* (*)(size_t* count);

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


// The stand-in's table, put together once from the loaded engine, which
// is never freed (the table points into it); empty when it cannot be had.
struct StandInT {
  std::vector<LibrarySymbolT> table;
  OsLibraryT* engine = nullptr;
};

const std::vector<LibrarySymbolT>& StandInTable() {
  static const StandInT* standIn = [] {
    auto* made = new StandInT;
    std::string folder = OwnFolder();
    if (folder.empty() || folder.front() != '/') return made;
    OsLibraryT* library = OsLoadLibrary((folder + "/libwymsi.so").c_str());
    if (library == nullptr) return made;
    auto engine = reinterpret_cast<TableFn>(OsGetProcAddress(library, kMsiStandInTableExport));
    size_t count = 0;
    const LibrarySymbolT* entries = engine != nullptr ? engine(&count) : nullptr;
    if (entries != nullptr && BuildMsiStandInTable(entries, count, &made->table)) {
      made->engine = library;
    } else {
      made->table.clear();
      OsFreeLibrary(library);
    }
    return made;
  }();
  return standIn->table;
}

}  // namespace

bool EnsureMsiStandIn() {
  if (IsLibraryStandIn("msi.dll")) return true;
  const std::vector<LibrarySymbolT>& table = StandInTable();
  return !table.empty() && RegisterLibraryStandIn("msi", table.data(), table.size());
}
