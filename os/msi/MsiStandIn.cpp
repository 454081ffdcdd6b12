// Finding and registering the installer stand-in library.
#include "os/msi/MsiStandIn.h"

#include <cstddef>
#include <string>
#include <vector>

#include "os/libraries/Libraries.h"
#include "os/msi/MsiApi.h"
#include "os/msi/MsiProducts.h"

namespace {

using TableFn = const LibrarySymbolT* (*)(size_t* count);

// The stand-in's table, put together once from the loaded engine, which
// is never freed (the table points into it); empty when it cannot be had.
struct StandInT {
  std::vector<LibrarySymbolT> table;
  OsLibraryT* engine = nullptr;
};

const std::vector<LibrarySymbolT>& StandInTable() {
  static const StandInT* standIn = [] {
    auto* made = new StandInT;
    std::string folder = OsLibraryFolder();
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
