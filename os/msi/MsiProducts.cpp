// The installer functions of "msi.dll" that answer from the machine's
// installer store (products, patches, components, product properties),
// the installing and user-interface functions, and the file-name mapping
// in front of the database engine's functions that take a path.
#include "os/msi/MsiProducts.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "os/machine/MachineI.h"
#include "os/msi/MsiApi.h"
#include "os/msi/MsiStore.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"

namespace {

using OpenDatabaseFn = uint32_t (*)(const char*, const char*, MSIHANDLE*);
using OpenPackageFn = uint32_t (*)(const char*, MSIHANDLE*);
using GetSummaryFn = uint32_t (*)(MSIHANDLE, const char*, uint32_t, MSIHANDLE*);
using ExportFn = uint32_t (*)(MSIHANDLE, const char*, const char*, const char*);
using ImportFn = uint32_t (*)(MSIHANDLE, const char*, const char*);
using SetStreamFn = uint32_t (*)(MSIHANDLE, uint32_t, const char*);

// The database engine's functions the mapping wrappers hand on to; set once
// when the stand-in is put together, before any wrapper can be called.
struct EngineT {
  OpenDatabaseFn openDatabase = nullptr;
  OpenPackageFn openPackage = nullptr;
  GetSummaryFn getSummary = nullptr;
  ExportFn exportTable = nullptr;
  ImportFn importTable = nullptr;
  SetStreamFn setStream = nullptr;
};

EngineT& Engine() {
  static EngineT engine;
  return engine;
}

// --- The store --------------------------------------------------------------

// The products the acting account sees: every per-machine product and its
// own per-user ones.
bool Visible(const MsiStoreProductT& product) {
  if (!product.perUser || product.userSid.empty()) return true;
  const MachineI& machine = Platform().Machine();
  return MsiSameCode(product.userSid, machine.SidOfUid(machine.EffectiveUid()));
}

std::vector<const MsiStoreProductT*> VisibleProducts(const MsiStoreT& store) {
  std::vector<const MsiStoreProductT*> products;
  for (const MsiStoreProductT& product : store.products) {
    if (Visible(product)) products.push_back(&product);
  }
  return products;
}

// The product of a code, seen by the acting account or not.
const MsiStoreProductT* FindProduct(const MsiStoreT& store, std::string_view code) {
  for (const MsiStoreProductT& product : store.products) {
    if (MsiSameCode(product.code, code) && Visible(product)) return &product;
  }
  for (const MsiStoreProductT& product : store.products) {
    if (MsiSameCode(product.code, code)) return &product;
  }
  return nullptr;
}

// The product of a code the acting account sees, or the error to return.
uint32_t FindVisible(const MsiStoreT& store, const char* code, const MsiStoreProductT** out) {
  *out = nullptr;
  if (code == nullptr || !IsMsiCode(code)) return kErrorInvalidParameter;
  if (store.error != 0) return store.error;
  const MsiStoreProductT* product = FindProduct(store, code);
  if (product == nullptr || !Visible(*product)) return kErrorUnknownProduct;
  *out = product;
  return kErrorSuccess;
}

void PutCode(const std::string& code, char* out) {
  std::memcpy(out, code.c_str(), code.size() + 1);  // codes are checked: 38 characters
}

// "1.2.3" as the installer packs a version: major in the top byte, minor in
// the next, build in the low 16 bits.
bool PackedVersion(const std::string& text, uint32_t* major, uint32_t* minor, uint32_t* build) {
  uint32_t parts[3] = {0, 0, 0};
  size_t part = 0;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      parts[part] = parts[part] * 10 + static_cast<uint32_t>(c - '0');
      if (parts[part] > 0xFFFF) return false;
      digit = true;
    } else if (c == '.' && digit && part < 2) {
      ++part;
      digit = false;
    } else if (c == '.' && digit) {
      break;  // a fourth field is not part of the packed version
    } else {
      return false;
    }
  }
  if (!digit && part == 0) return false;
  if (parts[0] > 0xFF || parts[1] > 0xFF) return false;
  *major = parts[0];
  *minor = parts[1];
  *build = parts[2];
  return true;
}

// A product property: the store's, else one the installer derives from
// the product's registration.
bool ProductProperty(const MsiStoreProductT& product, std::string_view name, std::string* value) {
  auto given = [&product](std::string_view wanted, std::string* out) {
    for (const auto& [key, text] : product.properties) {
      if (key == wanted) {
        *out = text;
        return true;
      }
    }
    return false;
  };
  if (given(name, value)) return true;
  if (name == "AssignmentType") {
    *value = product.perUser ? "0" : "1";
    return true;
  }
  if (name == "ProductName") return given("InstalledProductName", value);
  if (name == "InstalledProductName") return given("ProductName", value);
  if (name == "Version" || name == "VersionMajor" || name == "VersionMinor") {
    std::string text;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    if (!given("VersionString", &text) || !PackedVersion(text, &major, &minor, &build)) {
      return false;
    }
    uint32_t number = name == "VersionMajor"   ? major
                      : name == "VersionMinor" ? minor
                                               : (major << 24) | (minor << 16) | build;
    *value = std::to_string(number);
    return true;
  }
  return false;
}

// The Linux path of a Windows file name of the machine; false when it has
// none.
bool MapPath(const char* name, std::string* path) {
  return name != nullptr && Platform().PathMapper().MapName(name, path) == kErrorSuccess;
}

// --- Products ---------------------------------------------------------------

uint32_t EnumProducts(uint32_t index, char* product) {
  if (product == nullptr) return kErrorInvalidParameter;
  auto store = CurrentMsiStore();
  if (store->error != 0) return store->error;
  auto products = VisibleProducts(*store);
  if (index >= products.size()) return kErrorNoMoreItems;
  PutCode(products[index]->code, product);
  return kErrorSuccess;
}

uint32_t EnumRelatedProducts(const char* upgradeCode, uint32_t reserved, uint32_t index,
                             char* product) {
  if (upgradeCode == nullptr || !IsMsiCode(upgradeCode) || reserved != 0 || product == nullptr) {
    return kErrorInvalidParameter;
  }
  auto store = CurrentMsiStore();
  if (store->error != 0) return store->error;
  uint32_t seen = 0;
  for (const MsiStoreProductT* candidate : VisibleProducts(*store)) {
    if (!MsiSameCode(candidate->upgradeCode, upgradeCode)) continue;
    if (seen++ == index) {
      PutCode(candidate->code, product);
      return kErrorSuccess;
    }
  }
  return kErrorNoMoreItems;
}

int32_t QueryProductState(const char* code) {
  if (code == nullptr || !IsMsiCode(code)) return kMsiStateInvalidArg;
  auto store = CurrentMsiStore();
  if (store->error != 0) return kMsiStateUnknown;
  const MsiStoreProductT* product = FindProduct(*store, code);
  if (product == nullptr) return kMsiStateUnknown;
  // Installed, but for another account.
  if (!Visible(*product)) return kMsiStateAbsent;
  return product->state;
}

uint32_t GetProductInfo(const char* code, const char* property, char* buffer, uint32_t* chars) {
  if (property == nullptr || (buffer != nullptr && chars == nullptr)) {
    return kErrorInvalidParameter;
  }
  auto store = CurrentMsiStore();
  const MsiStoreProductT* product = nullptr;
  uint32_t status = FindVisible(*store, code, &product);
  if (status != kErrorSuccess) return status;
  std::string value;
  if (!ProductProperty(*product, property, &value)) return kErrorUnknownProperty;
  return MsiCopyText(value, buffer, chars);
}

uint32_t IsProductElevated(const char* code, int32_t* elevated) {
  if (elevated == nullptr) return kErrorInvalidParameter;
  *elevated = 0;
  auto store = CurrentMsiStore();
  const MsiStoreProductT* product = nullptr;
  uint32_t status = FindVisible(*store, code, &product);
  if (status == kErrorSuccess) *elevated = product->elevated ? 1 : 0;
  return status;
}

// The product's cached package, opened for its properties.
uint32_t OpenProduct(const char* code, MSIHANDLE* handle) {
  if (handle == nullptr) return kErrorInvalidParameter;
  *handle = 0;
  auto store = CurrentMsiStore();
  const MsiStoreProductT* product = nullptr;
  uint32_t status = FindVisible(*store, code, &product);
  if (status != kErrorSuccess) return status;
  std::string package;
  std::string path;
  if (!ProductProperty(*product, "LocalPackage", &package) || !MapPath(package.c_str(), &path)) {
    return kErrorInstallPackageOpenFailed;
  }
  return Engine().openPackage(path.c_str(), handle);
}

// --- Patches ----------------------------------------------------------------

uint32_t EnumPatches(const char* code, uint32_t index, char* patch, char* transforms,
                     uint32_t* transformsChars) {
  if (patch == nullptr || transforms == nullptr || transformsChars == nullptr) {
    return kErrorInvalidParameter;
  }
  auto store = CurrentMsiStore();
  const MsiStoreProductT* product = nullptr;
  uint32_t status = FindVisible(*store, code, &product);
  if (status != kErrorSuccess) return status;
  if (index >= product->patches.size()) return kErrorNoMoreItems;
  const MsiStorePatchT& entry = product->patches[index];
  PutCode(entry.code, patch);
  return MsiCopyText(entry.transforms, transforms, transformsChars);
}

// --- Components -------------------------------------------------------------

uint32_t EnumComponents(uint32_t index, char* component) {
  if (component == nullptr) return kErrorInvalidParameter;
  auto store = CurrentMsiStore();
  if (store->error != 0) return store->error;
  std::vector<const std::string*> codes;
  for (const MsiStoreProductT* product : VisibleProducts(*store)) {
    for (const MsiStoreComponentT& entry : product->components) {
      bool known = false;
      for (const std::string* code : codes) known = known || MsiSameCode(*code, entry.code);
      if (known) continue;
      if (codes.size() == index) {
        PutCode(entry.code, component);
        return kErrorSuccess;
      }
      codes.push_back(&entry.code);
    }
  }
  return kErrorNoMoreItems;
}

// A registry key path ("02:\Software\...") rather than a file.
bool IsRegistryKeyPath(const std::string& path) {
  return path.size() >= 3 && path[0] >= '0' && path[0] <= '9' && path[1] >= '0' && path[1] <= '9' &&
         path[2] == ':';
}

int32_t GetComponentPath(const char* code, const char* component, char* buffer, uint32_t* chars) {
  if (code == nullptr || !IsMsiCode(code) || component == nullptr || !IsMsiCode(component) ||
      (buffer != nullptr && chars == nullptr)) {
    return kMsiStateInvalidArg;
  }
  auto store = CurrentMsiStore();
  const MsiStoreProductT* product = nullptr;
  if (FindVisible(*store, code, &product) != kErrorSuccess) return kMsiStateUnknown;
  for (const MsiStoreComponentT& entry : product->components) {
    if (!MsiSameCode(entry.code, component)) continue;
    if (entry.state == kMsiStateAbsent) {
      IgnoreStatus(MsiCopyText("", buffer, chars),
                   "the state is the answer; the empty text is a courtesy to the caller");
      return kMsiStateAbsent;
    }
    int32_t state = entry.state;
    // A local component whose key file is gone is broken: absent, with its
    // path, as the installer answers it.
    if (state == kMsiStateLocal && !IsRegistryKeyPath(entry.path)) {
      std::string path;
      struct stat info {};
      if (!MapPath(entry.path.c_str(), &path) || stat(path.c_str(), &info) != 0) {
        state = kMsiStateAbsent;
      }
    }
    if (chars != nullptr && MsiCopyText(entry.path, buffer, chars) != kErrorSuccess) {
      return kMsiStateMoreData;
    }
    return state;
  }
  return kMsiStateUnknown;
}

uint32_t GetProductCode(const char* component, char* product) {
  if (component == nullptr || !IsMsiCode(component) || product == nullptr) {
    return kErrorInvalidParameter;
  }
  auto store = CurrentMsiStore();
  if (store->error != 0) return store->error;
  // A product that has the component installed comes before one where it
  // is absent.
  const MsiStoreProductT* found = nullptr;
  for (const MsiStoreProductT* candidate : VisibleProducts(*store)) {
    for (const MsiStoreComponentT& entry : candidate->components) {
      if (!MsiSameCode(entry.code, component)) continue;
      if (entry.state != kMsiStateAbsent) {
        PutCode(candidate->code, product);
        return kErrorSuccess;
      }
      if (found == nullptr) found = candidate;
    }
  }
  if (found == nullptr) return kErrorUnknownComponent;
  PutCode(found->code, product);
  return kErrorSuccess;
}

// --- Installing, sources, user interface and log ----------------------------

// This installer installs nothing: packages are read, never run.
uint32_t InstallProduct(const char* package, const char* /*commandLine*/) {
  return package == nullptr ? kErrorInvalidParameter : kErrorInstallServiceFailure;
}

// The store is the installer's record, not changed through the stand-in:
// a known product's source list cannot be changed.
uint32_t SourceListChange(const char* code) {
  auto store = CurrentMsiStore();
  const MsiStoreProductT* product = nullptr;
  uint32_t status = FindVisible(*store, code, &product);
  return status != kErrorSuccess ? status : kErrorInstallServiceFailure;
}

uint32_t SourceListAddSource(const char* code, const char* /*user*/, uint32_t reserved,
                             const char* source) {
  if (reserved != 0 || source == nullptr || *source == '\0') return kErrorInvalidParameter;
  return SourceListChange(code);
}

uint32_t SourceListClearAll(const char* code, const char* /*user*/, uint32_t reserved) {
  if (reserved != 0) return kErrorInvalidParameter;
  return SourceListChange(code);
}

uint32_t SourceListForceResolution(const char* code, const char* /*user*/, uint32_t reserved) {
  if (reserved != 0) return kErrorInvalidParameter;
  return SourceListChange(code);
}

struct UserInterfaceT {
  std::atomic<int32_t> level{kMsiUiDefault};
  std::atomic<void*> owner{nullptr};
};

UserInterfaceT& UserInterface() {
  static UserInterfaceT state;
  return state;
}

// The previous level; kMsiUiNoChange (nothing changed) for a level the
// installer does not know.
int32_t SetInternalUI(int32_t level, void** window) {
  UserInterfaceT& state = UserInterface();
  if (window != nullptr) *window = state.owner.exchange(*window);
  const int32_t base = level & 0x7;
  if (level == kMsiUiNoChange) return state.level.load();
  if (base < kMsiUiDefault || base > kMsiUiFull || (level & ~0x1E7) != 0) return kMsiUiNoChange;
  return state.level.exchange(level);
}

// Nothing is installed, so nothing is logged; the settings are checked.
uint32_t EnableLog(uint32_t mode, const char* file, uint32_t /*attributes*/) {
  if (mode != 0 && (file == nullptr || *file == '\0')) return kErrorInvalidParameter;
  return kErrorSuccess;
}

// --- File names mapped before the database engine sees them -----------------

uint32_t OpenDatabase(const char* name, const char* persist, MSIHANDLE* database) {
  if (name == nullptr || database == nullptr) return kErrorInvalidParameter;
  *database = 0;
  std::string path;
  if (!MapPath(name, &path)) return kErrorOpenFailed;
  // The open mode is a small number, or the file to write the database to.
  if (reinterpret_cast<uintptr_t>(persist) > 0xFFFF) {
    std::string output;
    if (!MapPath(persist, &output)) return kErrorOpenFailed;
    return Engine().openDatabase(path.c_str(), output.c_str(), database);
  }
  return Engine().openDatabase(path.c_str(), persist, database);
}

uint32_t OpenPackage(const char* name, MSIHANDLE* package) {
  if (name == nullptr || package == nullptr) return kErrorInvalidParameter;
  *package = 0;
  std::string path;
  if (!MapPath(name, &path)) return kErrorInstallPackageOpenFailed;
  return Engine().openPackage(path.c_str(), package);
}

uint32_t GetSummaryInformation(MSIHANDLE database, const char* name, uint32_t updateCount,
                               MSIHANDLE* summary) {
  std::string path;
  if (database == 0 && name != nullptr) {
    if (summary != nullptr) *summary = 0;
    if (!MapPath(name, &path)) return kErrorOpenFailed;
    name = path.c_str();
  }
  return Engine().getSummary(database, name, updateCount, summary);
}

uint32_t DatabaseExport(MSIHANDLE database, const char* table, const char* folder,
                        const char* file) {
  std::string path;
  if (folder != nullptr && !MapPath(folder, &path)) return kErrorPathNotFound;
  return Engine().exportTable(database, table, folder != nullptr ? path.c_str() : nullptr, file);
}

uint32_t DatabaseImport(MSIHANDLE database, const char* folder, const char* file) {
  std::string path;
  if (folder != nullptr && !MapPath(folder, &path)) return kErrorPathNotFound;
  return Engine().importTable(database, folder != nullptr ? path.c_str() : nullptr, file);
}

uint32_t RecordSetStream(MSIHANDLE record, uint32_t field, const char* name) {
  std::string path;
  if (name != nullptr && !MapPath(name, &path)) return kErrorOpenFailed;
  return Engine().setStream(record, field, name != nullptr ? path.c_str() : nullptr);
}

void* Address(auto function) { return reinterpret_cast<void*>(function); }

void* EngineFunction(const LibrarySymbolT* engine, size_t count, const char* name) {
  for (size_t i = 0; i < count; ++i) {
    if (std::strcmp(engine[i].name, name) == 0) return engine[i].address;
  }
  return nullptr;
}

}  // namespace

bool BuildMsiStandInTable(const LibrarySymbolT* engine, size_t count,
                          std::vector<LibrarySymbolT>* table) {
  EngineT& functions = Engine();
  functions.openDatabase =
      reinterpret_cast<OpenDatabaseFn>(EngineFunction(engine, count, "MsiOpenDatabaseA"));
  functions.openPackage =
      reinterpret_cast<OpenPackageFn>(EngineFunction(engine, count, "MsiOpenPackageA"));
  functions.getSummary =
      reinterpret_cast<GetSummaryFn>(EngineFunction(engine, count, "MsiGetSummaryInformationA"));
  functions.exportTable =
      reinterpret_cast<ExportFn>(EngineFunction(engine, count, "MsiDatabaseExportA"));
  functions.importTable =
      reinterpret_cast<ImportFn>(EngineFunction(engine, count, "MsiDatabaseImportA"));
  functions.setStream =
      reinterpret_cast<SetStreamFn>(EngineFunction(engine, count, "MsiRecordSetStreamA"));
  if (functions.openDatabase == nullptr || functions.openPackage == nullptr ||
      functions.getSummary == nullptr || functions.exportTable == nullptr ||
      functions.importTable == nullptr || functions.setStream == nullptr) {
    return false;
  }
  const LibrarySymbolT ours[] = {
      {"MsiEnumProductsA", Address(&EnumProducts)},
      {"MsiEnumRelatedProductsA", Address(&EnumRelatedProducts)},
      {"MsiEnumPatchesA", Address(&EnumPatches)},
      {"MsiGetProductInfoA", Address(&GetProductInfo)},
      {"MsiQueryProductStateA", Address(&QueryProductState)},
      {"MsiIsProductElevatedA", Address(&IsProductElevated)},
      {"MsiOpenProductA", Address(&OpenProduct)},
      {"MsiEnumComponentsA", Address(&EnumComponents)},
      {"MsiGetComponentPathA", Address(&GetComponentPath)},
      {"MsiGetProductCodeA", Address(&GetProductCode)},
      {"MsiInstallProductA", Address(&InstallProduct)},
      {"MsiSourceListAddSourceA", Address(&SourceListAddSource)},
      {"MsiSourceListClearAllA", Address(&SourceListClearAll)},
      {"MsiSourceListForceResolutionA", Address(&SourceListForceResolution)},
      {"MsiSetInternalUI", Address(&SetInternalUI)},
      {"MsiEnableLogA", Address(&EnableLog)},
      {"MsiOpenDatabaseA", Address(&OpenDatabase)},
      {kMsiOrdinalOpenDatabase, Address(&OpenDatabase)},
      {"MsiOpenPackageA", Address(&OpenPackage)},
      {"MsiGetSummaryInformationA", Address(&GetSummaryInformation)},
      {kMsiOrdinalGetSummaryInformation, Address(&GetSummaryInformation)},
      {"MsiDatabaseExportA", Address(&DatabaseExport)},
      {"MsiDatabaseImportA", Address(&DatabaseImport)},
      {"MsiRecordSetStreamA", Address(&RecordSetStream)},
  };
  table->assign(engine, engine + count);
  for (const LibrarySymbolT& symbol : ours) {
    bool replaced = false;
    for (LibrarySymbolT& entry : *table) {
      if (std::strcmp(entry.name, symbol.name) == 0) {
        entry.address = symbol.address;
        replaced = true;
      }
    }
    if (!replaced) table->push_back(symbol);
  }
  return true;
}
