// The stand-in table and the file loader behind OsLoadLibrary.
#include "os/libraries/Libraries.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "os/directory/DirectoryService.h"
#include "os/errors/Win32Error.h"
#include "os/kernel32/PerformanceCounter.h"
#include "os/kernel32/ThreadStorage.h"
#include "os/machine/Machine.h"
#include "os/msi/MsiStandIn.h"
#include "os/netstate/NetState.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/process/StandInTables.h"
#include "os/setupapi/SetupApi.h"
#include "os/snmp/SnmpAgent.h"
#include "os/sspi/SspiStandIns.h"
#include "os/text/AsciiCase.h"
#include "os/version/Workstation.h"

struct OsLibraryT {
  std::string name;
  void* dl = nullptr;  // null for a stand-in
  std::vector<std::pair<std::string, void*>> symbols;
};

namespace {

using SymbolListT = std::vector<std::pair<std::string, void*>>;

// WOW64 as the 32-bit agent sees it: true on a 64-bit machine.
int IsWow64ProcessStandIn(void* /*process*/, int* wow64) {
  if (wow64 == nullptr) return 0;
  *wow64 = MachineIs64Bit(Platform().Machine()) ? 1 : 0;
  return 1;
}

template <typename FunctionT>
void* Address(FunctionT function) {
  return reinterpret_cast<void*>(function);
}

std::map<std::string, SymbolListT> BuiltInStandIns() {
  std::map<std::string, SymbolListT> tables;
  tables["kernel32"] = {
      {"FlsAlloc", Address(&FlsAlloc)},
      {"FlsFree", Address(&FlsFree)},
      {"FlsGetValue", Address(&FlsGetValue)},
      {"FlsSetValue", Address(&FlsSetValue)},
      {"TlsAlloc", Address(&TlsAlloc)},
      {"TlsFree", Address(&TlsFree)},
      {"TlsGetValue", Address(&TlsGetValue)},
      {"TlsSetValue", Address(&TlsSetValue)},
      {"IsWow64Process", Address(&IsWow64ProcessStandIn)},
      {"QueryPerformanceCounter", Address(&QueryPerformanceCounter)},
      {"QueryPerformanceFrequency", Address(&QueryPerformanceFrequency)},
  };
  tables["netapi32"] = {
      {"NetWkstaGetInfo", Address(&NetWkstaGetInfo)},
      {"DsGetDcNameA", Address(&DsGetDcNameA)},
      {"NetApiBufferFree", Address(&NetApiBufferFree)},
      {"NetShareGetInfo", Address(&NetShareGetInfo)},
      {"NetDfsGetClientInfo", Address(&NetDfsGetClientInfo)},
  };
  tables["iphlpapi"] = {
      {"GetIfTable", Address(&GetIfTable)},
      {"GetBestInterface", Address(&GetBestInterface)},
  };
  tables["wininet"] = {
      {"InternetGetConnectedState", Address(&InternetGetConnectedState)},
  };
  AddProcessStandIns(&tables);
  AddSnmpStandIns(&tables);
  AddSetupApiStandIns(&tables);
  AddSspiStandIns(&tables);
  return tables;
}

struct RegistryT {
  std::mutex lock;
  std::map<std::string, SymbolListT> tables = BuiltInStandIns();
};

// Made on first use and kept to the end of the process, so a load from any
// static initialiser or destructor finds the built-in tables.
RegistryT& Registry() {
  static RegistryT* registry = new RegistryT;
  return *registry;
}

// The calling thread's text of the last failure, freed with the thread or
// when the library unloads.
constinit ThreadSlotC g_errorTextSlot([](void* text) { delete static_cast<std::string*>(text); });

__attribute__((destructor)) void ReleaseErrorTextSlot() { g_errorTextSlot.Release(); }

void SetErrorText(std::string text) {
  auto* slot = static_cast<std::string*>(g_errorTextSlot.Get());
  if (slot == nullptr) {
    slot = new (std::nothrow) std::string();
    if (slot == nullptr) return;
    if (!g_errorTextSlot.Set(slot)) {
      delete slot;
      return;
    }
  }
  *slot = std::move(text);
}

void ClearErrorText() {
  if (auto* text = static_cast<std::string*>(g_errorTextSlot.Get())) text->clear();
}

OsLibraryT* Fail(uint32_t error, std::string text) {
  SetLastError(error);
  SetErrorText(std::move(text));
  return nullptr;
}

std::string_view BaseName(std::string_view name) {
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // "C:kernel32.dll"
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  return name;
}

bool IsBareName(std::string_view name) {
  return name.find_first_of("\\/") == std::string_view::npos &&
         !(name.size() >= 2 && name[1] == ':');
}

// The files that may hold a library of this name, in order: "X.dll" and "X"
// are "X.so" then "libX.so"; any other extension is taken as it is.
std::vector<std::string> FileCandidates(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string stem;
  if (EndsWithIgnoringAsciiCase(base, ".dll")) {
    stem = base.substr(0, base.size() - 4);
  } else if (base.find('.') == std::string::npos) {
    stem = base;
  } else {
    return {path};
  }
  if (stem.empty()) return {};
  std::vector<std::string> candidates{folder + stem + ".so"};
  if (stem.rfind("lib", 0) != 0) candidates.push_back(folder + "lib" + stem + ".so");
  return candidates;
}

// An empty or relative entry of LD_LIBRARY_PATH makes the loader search
// the current folder.
bool SearchPathIsSafe() {
  const char* value = std::getenv("LD_LIBRARY_PATH");
  if (value == nullptr) return true;
  std::string_view path(value);
  if (path.empty()) return true;
  size_t pos = 0;
  for (;;) {
    size_t end = path.find_first_of(":;", pos);
    std::string_view entry = path.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (entry.empty() || entry.front() != '/') return false;
    if (end == std::string_view::npos) return true;
    pos = end + 1;
  }
}

OsLibraryT* Open(const std::string& file, const std::string& name, uint32_t flags) {
  dlerror();
  const int keep = (flags & kOsLoadKeepLoaded) != 0 ? RTLD_NODELETE : 0;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | keep);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Fail(kErrorBadExeFormat, why != nullptr ? why : "dlopen failed for " + file);
  }
  auto* library = new (std::nothrow) OsLibraryT;
  if (library == nullptr) {
    dlclose(handle);
    return Fail(kErrorNotEnoughMemory, "out of memory loading " + name);
  }
  library->name = file;
  library->dl = handle;
  ClearErrorText();
  return library;
}

// A library file, and the folder holding it, must belong to root or to the
// account the process runs as and must not be writable by its group or by
// others, or another account could put its code into the process.
bool IsTrustedLocation(const std::string& file) {
  uid_t self = geteuid();
  auto trusted = [self](const struct stat& st) {
    return (st.st_uid == 0 || st.st_uid == self) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  };
  struct stat st {};
  if (stat(file.c_str(), &st) != 0 || !trusted(st)) return false;
  size_t slash = file.rfind('/');
  std::string folder = slash == 0 ? "/" : file.substr(0, slash);
  return stat(folder.c_str(), &st) == 0 && trusted(st);
}

OsLibraryT* LoadFromSearchPath(const std::string& name) {
  if (!SearchPathIsSafe()) {
    return Fail(kErrorAccessDenied,
                "library search refused: LD_LIBRARY_PATH names a relative or empty folder");
  }
  std::string lastError;
  for (const std::string& candidate : FileCandidates(name)) {
    dlerror();
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      auto* library = new (std::nothrow) OsLibraryT;
      if (library == nullptr) {
        dlclose(handle);
        return Fail(kErrorNotEnoughMemory, "out of memory loading " + name);
      }
      library->name = candidate;
      library->dl = handle;
      ClearErrorText();
      return library;
    }
    const char* why = dlerror();
    if (why != nullptr) lastError = why;
  }
  return Fail(kErrorModNotFound, lastError.empty() ? name + ": library not found" : lastError);
}

}  // namespace

std::string OsLibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OsLibraryFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.front() != '/') return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LibraryStandInKey(std::string_view name) {
  std::string key(BaseName(name));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (EndsWithIgnoringAsciiCase(key, ".dll")) key.resize(key.size() - 4);
  return key;
}

namespace {

// mapper null: the process-wide one, made only when a file name needs it
// (stand-ins are loaded during the common library's static start-up).
OsLibraryT* Load(const PathMapperC* mapper, const char* utf8Name, uint32_t flags) {
  if (utf8Name == nullptr || *utf8Name == '\0') {
    return Fail(kErrorInvalidParameter, "no library name");
  }
  std::string name(utf8Name);
  std::string key = LibraryStandInKey(name);
  // The installer stand-in is a library of its own, registered on first use
  // unless a table for "msi.dll" is registered already (a host's or a test's).
  if (key == "msi" && !IsLibraryStandIn("msi.dll")) EnsureMsiStandIn();
  // So is the certificate library, beside the TLS package.
  if (key == "crypt32" && !IsLibraryStandIn("crypt32.dll")) EnsureCrypt32StandIn();
  {
    RegistryT& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.tables.find(key);
    if (it != registry.tables.end()) {
      auto* library = new (std::nothrow) OsLibraryT;
      if (library == nullptr) return Fail(kErrorNotEnoughMemory, "out of memory loading " + name);
      library->name = key;
      library->symbols = it->second;
      ClearErrorText();
      return library;
    }
  }

  if (IsBareName(name)) {
    if ((flags & kOsLoadSearchSystemPath) != 0) return LoadFromSearchPath(name);
    return Fail(kErrorModNotFound,
                name + ": no stand-in of that name, and a bare name is not searched for");
  }

  std::string path;
  if (mapper == nullptr) mapper = &Platform().PathMapper();
  uint32_t error = mapper->MapName(name, &path);
  if (error != kErrorSuccess) return Fail(error, name + ": the name has no local path");
  if (path.empty() || path.front() != '/') {
    return Fail(kErrorModNotFound, name + ": a library is loaded from an absolute path only");
  }
  for (const std::string& candidate : FileCandidates(path)) {
    struct stat st {};
    if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!IsTrustedLocation(candidate)) {
      return Fail(kErrorAccessDenied,
                  candidate + ": refused, the file or its folder is open to other accounts");
    }
    return Open(candidate, name, flags);
  }
  return Fail(kErrorModNotFound, name + ": no library file at " + path);
}

}  // namespace

std::string OsFindLibraryFile(const char* utf8Name, uint32_t* error) {
  *error = kErrorModNotFound;
  if (utf8Name == nullptr || *utf8Name == '\0') {
    *error = kErrorInvalidParameter;
    return {};
  }
  const std::string name(utf8Name);
  if (IsBareName(name) || IsLibraryStandIn(utf8Name)) return {};
  std::string path;
  const uint32_t mapped = Platform().PathMapper().MapName(name, &path);
  if (mapped != kErrorSuccess) {
    *error = mapped;
    return {};
  }
  if (path.empty() || path.front() != '/') return {};
  for (const std::string& candidate : FileCandidates(path)) {
    struct stat st {};
    if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!IsTrustedLocation(candidate)) {
      *error = kErrorAccessDenied;
      return {};
    }
    *error = kErrorSuccess;
    return candidate;
  }
  return {};
}

OsLibraryT* OsLoadLibrary(const char* utf8Name, uint32_t flags) {
  return Load(nullptr, utf8Name, flags);
}

OsLibraryT* OsLoadLibraryWith(const PathMapperC& mapper, const char* utf8Name, uint32_t flags) {
  return Load(&mapper, utf8Name, flags);
}

void* OsGetProcAddress(OsLibraryT* library, const char* symbol) {
  if (library == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  if (symbol == nullptr || *symbol == '\0') {
    SetLastError(kErrorProcNotFound);
    return nullptr;
  }
  if (library->dl != nullptr) {
    dlerror();
    void* address = dlsym(library->dl, symbol);
    if (address != nullptr) return address;
  } else {
    for (const auto& [name, address] : library->symbols) {
      if (name == symbol) return address;
    }
  }
  SetLastError(kErrorProcNotFound);
  SetErrorText(std::string(symbol) + ": not found in " + library->name);
  return nullptr;
}

bool OsFreeLibrary(OsLibraryT* library) {
  if (library == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  if (library->dl != nullptr) dlclose(library->dl);
  delete library;
  return true;
}

const char* OsLibraryError() {
  auto* text = static_cast<std::string*>(g_errorTextSlot.Get());
  return text != nullptr ? text->c_str() : "";
}

bool RegisterLibraryStandIn(const char* name, const LibrarySymbolT* table, size_t count) {
  if (name == nullptr || *name == '\0' || (table == nullptr && count != 0)) return false;
  std::string key = LibraryStandInKey(name);
  if (key.empty()) return false;
  SymbolListT symbols;
  symbols.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (table[i].name != nullptr) symbols.emplace_back(table[i].name, table[i].address);
  }
  RegistryT& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.tables[key] = std::move(symbols);
  return true;
}

bool RemoveLibraryStandIn(const char* name) {
  if (name == nullptr) return false;
  RegistryT& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.tables.erase(LibraryStandInKey(name)) > 0;
}

void RestoreLibraryStandIns() {
  RegistryT& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.tables = BuiltInStandIns();
}

bool IsLibraryStandIn(const char* name) {
  if (name == nullptr) return false;
  RegistryT& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.tables.count(LibraryStandInKey(name)) > 0;
}
