// Installer databases, their summary information, views and records over
// libmsi, behind the installer functions of "msi.dll": handles are small
// numbers of a process-wide table; every function returns 0 or a Win32
// error.
#include <fcntl.h>
#include <libmsi.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "os/libraries/Libraries.h"
#include "os/msi/MsiApi.h"

namespace {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorOpenFailed = 110;
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorBadQuerySyntax = 1615;
constexpr uint32_t kErrorInstallPackageOpenFailed = 1619;
constexpr uint32_t kErrorFunctionFailed = 1627;
constexpr uint32_t kErrorUnknownProperty = 1608;

enum class KindE { kDatabase, kPackage, kSummary, kView, kRecord };

// One handle: the kind and one reference to its libmsi object.
struct HandleT {
  KindE kind = KindE::kDatabase;
  gpointer object = nullptr;
};

struct TableT {
  std::mutex lock;
  std::map<MSIHANDLE, HandleT> handles;
  MSIHANDLE next = 1;
};

TableT& Table() {
  static TableT* table = new TableT;
  return *table;
}

// Takes over the reference of object; 0 when object is null.
MSIHANDLE Add(KindE kind, gpointer object) {
  if (object == nullptr) return 0;
  TableT& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  MSIHANDLE id = table.next++;
  if (table.next == 0) table.next = 1;
  table.handles[id] = {kind, object};
  return id;
}

// A new reference to the object behind a handle of one of the kinds, or
// null.
gpointer Find(MSIHANDLE id, std::initializer_list<KindE> kinds) {
  TableT& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.handles.find(id);
  if (it == table.handles.end()) return nullptr;
  for (KindE kind : kinds) {
    if (it->second.kind == kind) return g_object_ref(it->second.object);
  }
  return nullptr;
}

// The reference held for one call.
template <typename T>
class HeldM {
 public:
  HeldM(MSIHANDLE id, std::initializer_list<KindE> kinds)
      : object_(static_cast<T*>(Find(id, kinds))) {}
  explicit HeldM(T* adopted) : object_(adopted) {}
  ~HeldM() {
    if (object_ != nullptr) g_object_unref(object_);
  }
  HeldM(const HeldM&) = delete;
  HeldM& operator=(const HeldM&) = delete;
  T* Get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};

constexpr std::initializer_list<KindE> kDatabases = {KindE::kDatabase, KindE::kPackage};

// Frees a libmsi error; true when there was one.
bool Failed(GError* error) {
  if (error == nullptr) return false;
  g_error_free(error);
  return true;
}

uint32_t CloseHandle(MSIHANDLE id) {
  HandleT handle;
  {
    TableT& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.handles.find(id);
    if (it == table.handles.end()) return id == 0 ? kErrorSuccess : kErrorInvalidHandle;
    handle = it->second;
    table.handles.erase(it);
  }
  g_object_unref(handle.object);
  return kErrorSuccess;
}

uint32_t OpenDatabase(const char* path, const char* persist, MSIHANDLE* database) {
  if (path == nullptr || database == nullptr) return kErrorInvalidParameter;
  *database = 0;
  uintptr_t mode = reinterpret_cast<uintptr_t>(persist);
  guint flags = 0;
  const char* output = nullptr;
  if (mode > 0xFFFF) {
    output = persist;  // a path: open for writing into that file
    flags = LIBMSI_DB_FLAGS_TRANSACT;
  } else {
    if ((mode & kMsiDbOpenPatchFile) != 0) flags |= LIBMSI_DB_FLAGS_PATCH;
    switch (mode & ~kMsiDbOpenPatchFile) {
      case kMsiDbOpenReadOnly:
        flags |= LIBMSI_DB_FLAGS_READONLY;
        break;
      case kMsiDbOpenTransact:
        flags |= LIBMSI_DB_FLAGS_TRANSACT;
        break;
      case kMsiDbOpenDirect:
        break;
      case kMsiDbOpenCreate:
      case kMsiDbOpenCreateDirect:
        flags |= LIBMSI_DB_FLAGS_CREATE;
        break;
      default:
        return kErrorInvalidParameter;
    }
  }
  // A missing file fails here, before libmsi warns about it on stderr.
  if ((flags & LIBMSI_DB_FLAGS_CREATE) == 0 && access(path, F_OK) != 0) return kErrorOpenFailed;
  GError* error = nullptr;
  LibmsiDatabase* opened = libmsi_database_new(path, flags, output, &error);
  Failed(error);
  if (opened == nullptr) return kErrorOpenFailed;
  *database = Add(KindE::kDatabase, opened);
  return kErrorSuccess;
}

// A package opened by path for its properties, read-only.
uint32_t OpenPackage(const char* path, MSIHANDLE* package) {
  if (path == nullptr || package == nullptr) return kErrorInvalidParameter;
  *package = 0;
  if (access(path, R_OK) != 0) return kErrorInstallPackageOpenFailed;
  GError* error = nullptr;
  LibmsiDatabase* opened = libmsi_database_new(path, LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
  Failed(error);
  if (opened == nullptr) return kErrorInstallPackageOpenFailed;
  *package = Add(KindE::kPackage, opened);
  return kErrorSuccess;
}

uint32_t DatabaseCommit(MSIHANDLE id) {
  HeldM<LibmsiDatabase> database(id, kDatabases);
  if (!database) return kErrorInvalidHandle;
  if (libmsi_database_is_readonly(database.Get())) return kErrorSuccess;
  GError* error = nullptr;
  libmsi_database_commit(database.Get(), &error);
  return Failed(error) ? kErrorFunctionFailed : kErrorSuccess;
}

uint32_t GetSummaryInformation(MSIHANDLE id, const char* path, uint32_t updateCount,
                               MSIHANDLE* summary) {
  if (summary == nullptr) return kErrorInvalidParameter;
  *summary = 0;
  LibmsiDatabase* opened = nullptr;
  if (id == 0) {
    // A database by path, read-only, for this summary alone.
    if (path == nullptr) return kErrorInvalidParameter;
    if (access(path, F_OK) != 0) return kErrorOpenFailed;
    GError* error = nullptr;
    opened = libmsi_database_new(path, LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
    Failed(error);
    if (opened == nullptr) return kErrorOpenFailed;
  }
  HeldM<LibmsiDatabase> database =
      id != 0 ? HeldM<LibmsiDatabase>(id, kDatabases) : HeldM<LibmsiDatabase>(opened);
  if (!database) return kErrorInvalidHandle;
  GError* error = nullptr;
  LibmsiSummaryInfo* info = libmsi_summary_info_new(database.Get(), updateCount, &error);
  Failed(error);
  if (info == nullptr) return kErrorFunctionFailed;
  *summary = Add(KindE::kSummary, info);
  return kErrorSuccess;
}

uint32_t SummaryInfoGetProperty(MSIHANDLE id, uint32_t property, uint32_t* type, int32_t* integer,
                                MsiFileTimeT* fileTime, char* buffer, uint32_t* bufferChars) {
  HeldM<LibmsiSummaryInfo> info(id, {KindE::kSummary});
  if (!info) return kErrorInvalidHandle;
  auto prop = static_cast<LibmsiProperty>(property);
  GError* error = nullptr;
  LibmsiPropertyType kind = libmsi_summary_info_get_property_type(info.Get(), prop, &error);
  if (Failed(error)) return kErrorUnknownProperty;
  uint32_t result = kErrorSuccess;
  if (type != nullptr) *type = kMsiVtEmpty;
  switch (kind) {
    case LIBMSI_PROPERTY_TYPE_INT: {
      gint value = libmsi_summary_info_get_int(info.Get(), prop, &error);
      if (type != nullptr) *type = property == 1 ? kMsiVtI2 : kMsiVtI4;
      if (integer != nullptr) *integer = value;
      break;
    }
    case LIBMSI_PROPERTY_TYPE_FILETIME: {
      guint64 value = libmsi_summary_info_get_filetime(info.Get(), prop, &error);
      if (type != nullptr) *type = kMsiVtFileTime;
      if (fileTime != nullptr) {
        fileTime->low = static_cast<uint32_t>(value);
        fileTime->high = static_cast<uint32_t>(value >> 32);
      }
      break;
    }
    case LIBMSI_PROPERTY_TYPE_STRING: {
      const gchar* value = libmsi_summary_info_get_string(info.Get(), prop, &error);
      if (type != nullptr) *type = kMsiVtLpStr;
      if (bufferChars != nullptr) {
        result = MsiCopyText(value != nullptr ? value : "", buffer, bufferChars);
      }
      break;
    }
    default:
      break;
  }
  return Failed(error) ? kErrorFunctionFailed : result;
}

uint32_t SummaryInfoSetProperty(MSIHANDLE id, uint32_t property, uint32_t type, int32_t integer,
                                const MsiFileTimeT* fileTime, const char* text) {
  HeldM<LibmsiSummaryInfo> info(id, {KindE::kSummary});
  if (!info) return kErrorInvalidHandle;
  GError* error = nullptr;
  auto prop = static_cast<LibmsiProperty>(property);
  gboolean ok = FALSE;
  if (type == kMsiVtLpStr) {
    ok = text != nullptr && libmsi_summary_info_set_string(info.Get(), prop, text, &error);
  } else if (type == kMsiVtI2 || type == kMsiVtI4) {
    ok = libmsi_summary_info_set_int(info.Get(), prop, integer, &error);
  } else if (type == kMsiVtFileTime && fileTime != nullptr) {
    guint64 value = (static_cast<guint64>(fileTime->high) << 32) | fileTime->low;
    ok = libmsi_summary_info_set_filetime(info.Get(), prop, value, &error);
  }
  Failed(error);
  return ok ? kErrorSuccess : kErrorInvalidParameter;
}

uint32_t SummaryInfoPersist(MSIHANDLE id) {
  HeldM<LibmsiSummaryInfo> info(id, {KindE::kSummary});
  if (!info) return kErrorInvalidHandle;
  GError* error = nullptr;
  gboolean ok = libmsi_summary_info_persist(info.Get(), &error);
  Failed(error);
  return ok ? kErrorSuccess : kErrorFunctionFailed;
}

uint32_t CloseAllHandles() {
  TableT& table = Table();
  std::map<MSIHANDLE, HandleT> handles;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    handles.swap(table.handles);
  }
  for (const auto& [id, handle] : handles) g_object_unref(handle.object);
  return static_cast<uint32_t>(handles.size());
}

// --- Views and records ------------------------------------------------------

uint32_t DatabaseOpenView(MSIHANDLE id, const char* query, MSIHANDLE* view) {
  if (query == nullptr || view == nullptr) return kErrorInvalidParameter;
  *view = 0;
  HeldM<LibmsiDatabase> database(id, kDatabases);
  if (!database) return kErrorInvalidHandle;
  GError* error = nullptr;
  LibmsiQuery* opened = libmsi_query_new(database.Get(), query, &error);
  if (Failed(error) || opened == nullptr) {
    if (opened != nullptr) g_object_unref(opened);
    return kErrorBadQuerySyntax;
  }
  *view = Add(KindE::kView, opened);
  return kErrorSuccess;
}

uint32_t ViewExecute(MSIHANDLE id, MSIHANDLE parameters) {
  HeldM<LibmsiQuery> view(id, {KindE::kView});
  if (!view) return kErrorInvalidHandle;
  HeldM<LibmsiRecord> record(parameters, {KindE::kRecord});
  if (parameters != 0 && !record) return kErrorInvalidHandle;
  GError* error = nullptr;
  libmsi_query_execute(view.Get(), record.Get(), &error);
  return Failed(error) ? kErrorFunctionFailed : kErrorSuccess;
}

uint32_t ViewFetch(MSIHANDLE id, MSIHANDLE* record) {
  if (record == nullptr) return kErrorInvalidParameter;
  *record = 0;
  HeldM<LibmsiQuery> view(id, {KindE::kView});
  if (!view) return kErrorInvalidHandle;
  GError* error = nullptr;
  LibmsiRecord* fetched = libmsi_query_fetch(view.Get(), &error);
  // libmsi reports the end of the rows as an error too.
  Failed(error);
  if (fetched == nullptr) return kErrorNoMoreItems;
  *record = Add(KindE::kRecord, fetched);
  return kErrorSuccess;
}

uint32_t ViewClose(MSIHANDLE id) {
  HeldM<LibmsiQuery> view(id, {KindE::kView});
  if (!view) return kErrorInvalidHandle;
  GError* error = nullptr;
  libmsi_query_close(view.Get(), &error);
  return Failed(error) ? kErrorFunctionFailed : kErrorSuccess;
}

// libmsi has no row modification through a view: every mode fails as an
// installer fails a mode the view cannot take.
uint32_t ViewModify(MSIHANDLE id, int32_t /*mode*/, MSIHANDLE record) {
  HeldM<LibmsiQuery> view(id, {KindE::kView});
  HeldM<LibmsiRecord> row(record, {KindE::kRecord});
  if (!view || !row) return kErrorInvalidHandle;
  return kErrorFunctionFailed;
}

MSIHANDLE CreateRecord(uint32_t fields) {
  if (fields > 0xFFFF) return 0;
  return Add(KindE::kRecord, libmsi_record_new(fields));
}

uint32_t RecordClearData(MSIHANDLE id) {
  HeldM<LibmsiRecord> record(id, {KindE::kRecord});
  if (!record) return kErrorInvalidHandle;
  libmsi_record_clear(record.Get());
  return kErrorSuccess;
}

bool FieldInRange(const LibmsiRecord* record, uint32_t field) {
  return field <= libmsi_record_get_field_count(record);
}

uint32_t RecordGetString(MSIHANDLE id, uint32_t field, char* buffer, uint32_t* chars) {
  HeldM<LibmsiRecord> record(id, {KindE::kRecord});
  if (!record) return kErrorInvalidHandle;
  if (chars == nullptr && buffer != nullptr) return kErrorInvalidParameter;
  gchar* text = FieldInRange(record.Get(), field) && !libmsi_record_is_null(record.Get(), field)
                    ? libmsi_record_get_string(record.Get(), field)
                    : nullptr;
  uint32_t result = MsiCopyText(text != nullptr ? text : "", buffer, chars);
  g_free(text);
  return result;
}

uint32_t RecordSetString(MSIHANDLE id, uint32_t field, const char* text) {
  HeldM<LibmsiRecord> record(id, {KindE::kRecord});
  if (!record) return kErrorInvalidHandle;
  if (!FieldInRange(record.Get(), field)) return kErrorInvalidParameter;
  return libmsi_record_set_string(record.Get(), field, text != nullptr ? text : "")
             ? kErrorSuccess
             : kErrorInvalidParameter;
}

int32_t RecordGetInteger(MSIHANDLE id, uint32_t field) {
  HeldM<LibmsiRecord> record(id, {KindE::kRecord});
  if (!record || !FieldInRange(record.Get(), field)) return kMsiNullInteger;
  return libmsi_record_get_int(record.Get(), field);
}

uint32_t RecordSetInteger(MSIHANDLE id, uint32_t field, int32_t value) {
  HeldM<LibmsiRecord> record(id, {KindE::kRecord});
  if (!record) return kErrorInvalidHandle;
  if (!FieldInRange(record.Get(), field)) return kErrorInvalidParameter;
  return libmsi_record_set_int(record.Get(), field, value) ? kErrorSuccess : kErrorInvalidParameter;
}

uint32_t RecordSetStream(MSIHANDLE id, uint32_t field, const char* path) {
  HeldM<LibmsiRecord> record(id, {KindE::kRecord});
  if (!record) return kErrorInvalidHandle;
  if (path == nullptr || !FieldInRange(record.Get(), field)) return kErrorInvalidParameter;
  if (access(path, R_OK) != 0) return kErrorOpenFailed;
  return libmsi_record_load_stream(record.Get(), field, path) ? kErrorSuccess
                                                              : kErrorFunctionFailed;
}

// --- Import, export and merge -----------------------------------------------

std::string InFolder(const char* folder, const char* file) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + file;
}

bool IsPlainFileName(const char* file) {
  return file != nullptr && *file != '\0' && std::strchr(file, '/') == nullptr &&
         std::strcmp(file, ".") != 0 && std::strcmp(file, "..") != 0;
}

uint32_t DatabaseExport(MSIHANDLE id, const char* table, const char* folder, const char* file) {
  if (table == nullptr || folder == nullptr || !IsPlainFileName(file)) {
    return kErrorInvalidParameter;
  }
  HeldM<LibmsiDatabase> database(id, kDatabases);
  if (!database) return kErrorInvalidHandle;
  std::string path = InFolder(folder, file);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return kErrorOpenFailed;
  GError* error = nullptr;
  libmsi_database_export(database.Get(), table, fd, &error);
  bool failed = Failed(error);
  if (close(fd) != 0) failed = true;
  if (failed) unlink(path.c_str());  // no partial export left behind
  return failed ? kErrorFunctionFailed : kErrorSuccess;
}

uint32_t DatabaseImport(MSIHANDLE id, const char* folder, const char* file) {
  if (folder == nullptr || !IsPlainFileName(file)) return kErrorInvalidParameter;
  HeldM<LibmsiDatabase> database(id, kDatabases);
  if (!database) return kErrorInvalidHandle;
  std::string path = InFolder(folder, file);
  if (access(path.c_str(), R_OK) != 0) return kErrorOpenFailed;
  GError* error = nullptr;
  libmsi_database_import(database.Get(), path.c_str(), &error);
  return Failed(error) ? kErrorFunctionFailed : kErrorSuccess;
}

uint32_t DatabaseMerge(MSIHANDLE id, MSIHANDLE mergeId, const char* errorTable) {
  HeldM<LibmsiDatabase> database(id, kDatabases);
  HeldM<LibmsiDatabase> merge(mergeId, kDatabases);
  if (!database || !merge) return kErrorInvalidHandle;
  GError* error = nullptr;
  libmsi_database_merge(database.Get(), merge.Get(), errorTable, &error);
  return Failed(error) ? kErrorFunctionFailed : kErrorSuccess;
}

// --- Properties of a package ------------------------------------------------

// The value of a property in the package's Property table; empty when it
// has none (the installer gives an undefined property as empty text).
uint32_t GetProperty(MSIHANDLE id, const char* name, char* buffer, uint32_t* chars) {
  if (name == nullptr || (buffer != nullptr && chars == nullptr)) return kErrorInvalidParameter;
  HeldM<LibmsiDatabase> database(id, kDatabases);
  if (!database) return kErrorInvalidHandle;
  std::string value;
  GError* error = nullptr;
  // The name is a parameter of the query, never part of its text.
  HeldM<LibmsiQuery> query(libmsi_query_new(
      database.Get(), "SELECT `Value` FROM `Property` WHERE `Property` = ?", &error));
  Failed(error);
  error = nullptr;
  if (query) {
    HeldM<LibmsiRecord> parameters(libmsi_record_new(1));
    libmsi_record_set_string(parameters.Get(), 1, name);
    if (libmsi_query_execute(query.Get(), parameters.Get(), &error)) {
      HeldM<LibmsiRecord> row(libmsi_query_fetch(query.Get(), &error));
      if (row) {
        gchar* text = libmsi_record_get_string(row.Get(), 1);
        if (text != nullptr) value = text;
        g_free(text);
      }
    }
    Failed(error);
    error = nullptr;
    libmsi_query_close(query.Get(), &error);
    Failed(error);
  }
  return MsiCopyText(value, buffer, chars);
}

void* Address(auto function) { return reinterpret_cast<void*>(function); }

}  // namespace

// The stand-in's database table: the functions by name and the five by
// ordinal, one copy of each. The os library adds the product, patch and
// component queries of the machine's installer store and maps Windows
// file names before they reach the functions here.
extern "C" __attribute__((visibility("default"))) const LibrarySymbolT* WyMsiStandInTable(
    size_t* count) {
  // Each function is checked against the type the os library calls it by.
#define WY_MSI_ENGINE_ENTRY(name, type, function) {name, Address(static_cast<type>(&function))},
  static const LibrarySymbolT kTable[] = {WY_MSI_ENGINE_TABLE(WY_MSI_ENGINE_ENTRY)};
#undef WY_MSI_ENGINE_ENTRY
  if (count != nullptr) *count = sizeof kTable / sizeof kTable[0];
  return kTable;
}
