// Finding and registering the installer stand-in library.
#include "os/msi/MsiStandIn.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/libraries/Libraries.h"
#include "os/msi/MsiApi.h"
#include "os/msi/MsiProducts.h"
#include "os/status/StatusCodes.h"

namespace {

using TableFn = const LibrarySymbolT* (*)(size_t* count);

std::string EnginePath() {
  const std::string folder = OsLibraryFolder();
  if (folder.empty() || folder.front() != '/') return {};
  return folder + "/libwymsi.so";
}

// The engine over libmsi, loaded at the first call of one of its
// functions and never freed (the stand-in's table points into it): the
// product, patch and component queries answer from the store without it,
// and most runs never open a database. Empty when it cannot be had.
struct EngineT {
  std::vector<LibrarySymbolT> table;
  OsLibraryT* library = nullptr;
};

std::atomic<bool> gEngineLoaded{false};

const EngineT& LoadedEngine() {
  static const EngineT* engine = [] {
    auto* made = new EngineT;
    const std::string path = EnginePath();
    OsLibraryT* library = path.empty() ? nullptr : OsLoadLibrary(path.c_str());
    auto tableOf =
        library != nullptr
            ? reinterpret_cast<TableFn>(OsGetProcAddress(library, kMsiStandInTableExport))
            : nullptr;
    size_t count = 0;
    const LibrarySymbolT* entries = tableOf != nullptr ? tableOf(&count) : nullptr;
    if (entries != nullptr) {
      made->table.assign(entries, entries + count);
      made->library = library;
    } else {
      if (library != nullptr) OsFreeLibrary(library);
      OsDiagnostic(OsDiagnosticE::kWarning,
                   "The installer database engine '" + path +
                       "' could not be loaded: installer databases cannot be opened");
    }
    gEngineLoaded.store(true);
    return made;
  }();
  return *engine;
}

void* EngineAddress(const char* name) {
  for (const LibrarySymbolT& entry : LoadedEngine().table) {
    if (std::strcmp(entry.name, name) == 0) return entry.address;
  }
  return nullptr;
}

template <typename R>
R EngineMissing() {
  if constexpr (std::is_same_v<R, int32_t>) {
    return kMsiNullInteger;  // MsiRecordGetInteger
  } else {
    return kErrorInstallServiceFailure;  // the installer service cannot be reached
  }
}

// The table entry that stands for the engine's function "name" of type Fn
// until the first call, which loads the engine and calls its function.
template <size_t Index, typename Fn>
struct DeferredT;

template <size_t Index, typename R, typename... A>
struct DeferredT<Index, R (*)(A...)> {
  static R Call(A... args);
};

// The names of the engine's table, in its order.
constexpr const char* kEngineNames[] = {
#define WY_MSI_ENGINE_NAME(name, type, function) name,
    WY_MSI_ENGINE_TABLE(WY_MSI_ENGINE_NAME)
#undef WY_MSI_ENGINE_NAME
};

template <size_t Index, typename R, typename... A>
R DeferredT<Index, R (*)(A...)>::Call(A... args) {
  static const auto function = reinterpret_cast<R (*)(A...)>(EngineAddress(kEngineNames[Index]));
  if (function == nullptr) return EngineMissing<R>();
  return function(args...);
}

// Closing needs no engine while none is loaded: no handle of it exists.
uint32_t CloseHandle(MSIHANDLE handle) {
  if (!gEngineLoaded.load()) return handle == 0 ? 0 : kErrorInvalidHandle;
  static const auto close = reinterpret_cast<MsiCloseHandleFn>(EngineAddress("MsiCloseHandle"));
  if (close == nullptr) return handle == 0 ? 0 : kErrorInvalidHandle;
  return close(handle);
}

uint32_t CloseAllHandles() {
  if (!gEngineLoaded.load()) return 0;
  static const auto close =
      reinterpret_cast<MsiCloseAllHandlesFn>(EngineAddress("MsiCloseAllHandles"));
  return close != nullptr ? close() : 0;
}

using EngineTypesT = std::tuple<
#define WY_MSI_ENGINE_TYPE(name, type, function) type,
    WY_MSI_ENGINE_TABLE(WY_MSI_ENGINE_TYPE)
#undef WY_MSI_ENGINE_TYPE
        void>;

template <size_t... Index>
std::vector<LibrarySymbolT> DeferredTable(std::index_sequence<Index...>) {
  return {{kEngineNames[Index],
           reinterpret_cast<void*>(
               &DeferredT<Index, std::tuple_element_t<Index, EngineTypesT>>::Call)}...};
}

// The engine's table with every function deferred, closing handled here.
std::vector<LibrarySymbolT> DeferredEngineTable() {
  std::vector<LibrarySymbolT> table =
      DeferredTable(std::make_index_sequence<std::size(kEngineNames)>());
  for (LibrarySymbolT& entry : table) {
    if (std::strcmp(entry.name, "MsiCloseHandle") == 0 ||
        std::strcmp(entry.name, kMsiOrdinalCloseHandle) == 0) {
      entry.address = reinterpret_cast<void*>(&CloseHandle);
    } else if (std::strcmp(entry.name, "MsiCloseAllHandles") == 0) {
      entry.address = reinterpret_cast<void*>(&CloseAllHandles);
    }
  }
  return table;
}

// The stand-in's table, put together once; empty when the engine is not
// there.
const std::vector<LibrarySymbolT>& StandInTable() {
  static const std::vector<LibrarySymbolT>* standIn = [] {
    auto* made = new std::vector<LibrarySymbolT>;
    const std::string path = EnginePath();
    if (path.empty() || access(path.c_str(), R_OK) != 0) return made;
    const std::vector<LibrarySymbolT> engine = DeferredEngineTable();
    if (!BuildMsiStandInTable(engine.data(), engine.size(), made)) made->clear();
    return made;
  }();
  return *standIn;
}

}  // namespace

bool EnsureMsiStandIn() {
  if (IsLibraryStandIn("msi.dll")) return true;
  const std::vector<LibrarySymbolT>& table = StandInTable();
  return !table.empty() && RegisterLibraryStandIn("msi", table.data(), table.size());
}
