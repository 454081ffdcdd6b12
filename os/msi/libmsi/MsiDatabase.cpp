// Installer databases and their summary information over libmsi, behind
// the installer functions of "msi.dll": handles are small numbers of a
// process-wide table; every function returns 0 or a Win32 error.
#include <libmsi.h>
#include <unistd.h>

#include <cstring>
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
constexpr uint32_t kErrorFunctionFailed = 1627;
constexpr uint32_t kErrorUnknownProperty = 1608;

struct HandleT {
  LibmsiDatabase* database = nullptr;
  LibmsiSummaryInfo* summary = nullptr;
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

MSIHANDLE Add(HandleT handle) {
  TableT& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  MSIHANDLE id = table.next++;
  if (table.next == 0) table.next = 1;
  table.handles[id] = handle;
  return id;
}

// A new reference to the object behind a handle, or false.
bool Find(MSIHANDLE id, HandleT* out) {
  TableT& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.handles.find(id);
  if (it == table.handles.end()) return false;
  *out = it->second;
  if (out->database != nullptr) g_object_ref(out->database);
  if (out->summary != nullptr) g_object_ref(out->summary);
  return true;
}

void Unref(const HandleT& handle) {
  if (handle.database != nullptr) g_object_unref(handle.database);
  if (handle.summary != nullptr) g_object_unref(handle.summary);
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
  Unref(handle);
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
  if (error != nullptr) g_error_free(error);
  if (opened == nullptr) return kErrorOpenFailed;
  *database = Add({opened, nullptr});
  return kErrorSuccess;
}

uint32_t DatabaseCommit(MSIHANDLE id) {
  HandleT handle;
  if (!Find(id, &handle)) return kErrorInvalidHandle;
  uint32_t result = kErrorInvalidHandle;
  if (handle.database != nullptr) {
    result = kErrorSuccess;
    if (!libmsi_database_is_readonly(handle.database)) {
      GError* error = nullptr;
      if (!libmsi_database_commit(handle.database, &error)) result = kErrorFunctionFailed;
      if (error != nullptr) g_error_free(error);
    }
  }
  Unref(handle);
  return result;
}

uint32_t GetSummaryInformation(MSIHANDLE id, const char* path, uint32_t updateCount,
                               MSIHANDLE* summary) {
  if (summary == nullptr) return kErrorInvalidParameter;
  *summary = 0;
  HandleT handle;
  LibmsiDatabase* database = nullptr;
  if (id != 0) {
    if (!Find(id, &handle) || handle.database == nullptr) {
      Unref(handle);
      return kErrorInvalidHandle;
    }
    database = handle.database;
  } else {
    // A database by path, read-only, for this summary alone.
    if (path == nullptr) return kErrorInvalidParameter;
    GError* error = nullptr;
    database = libmsi_database_new(path, LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    if (database == nullptr) return kErrorOpenFailed;
    handle.database = database;
  }
  GError* error = nullptr;
  LibmsiSummaryInfo* info = libmsi_summary_info_new(database, updateCount, &error);
  if (error != nullptr) g_error_free(error);
  uint32_t result = kErrorFunctionFailed;
  if (info != nullptr) {
    *summary = Add({nullptr, info});
    result = kErrorSuccess;
  }
  Unref(handle);
  return result;
}

uint32_t SummaryInfoGetProperty(MSIHANDLE id, uint32_t property, uint32_t* type, int32_t* integer,
                                MsiFileTimeT* fileTime, char* buffer, uint32_t* bufferChars) {
  HandleT handle;
  if (!Find(id, &handle) || handle.summary == nullptr) {
    Unref(handle);
    return kErrorInvalidHandle;
  }
  LibmsiSummaryInfo* info = handle.summary;
  uint32_t result = kErrorSuccess;
  GError* error = nullptr;
  LibmsiPropertyType kind =
      libmsi_summary_info_get_property_type(info, static_cast<LibmsiProperty>(property), &error);
  if (error != nullptr) {
    g_error_free(error);
    error = nullptr;
    Unref(handle);
    return kErrorUnknownProperty;
  }
  if (type != nullptr) *type = kMsiVtEmpty;
  switch (kind) {
    case LIBMSI_PROPERTY_TYPE_INT: {
      gint value = libmsi_summary_info_get_int(info, static_cast<LibmsiProperty>(property), &error);
      if (type != nullptr) *type = property == 1 ? kMsiVtI2 : kMsiVtI4;
      if (integer != nullptr) *integer = value;
      break;
    }
    case LIBMSI_PROPERTY_TYPE_FILETIME: {
      guint64 value =
          libmsi_summary_info_get_filetime(info, static_cast<LibmsiProperty>(property), &error);
      if (type != nullptr) *type = kMsiVtFileTime;
      if (fileTime != nullptr) {
        fileTime->low = static_cast<uint32_t>(value);
        fileTime->high = static_cast<uint32_t>(value >> 32);
      }
      break;
    }
    case LIBMSI_PROPERTY_TYPE_STRING: {
      const gchar* value =
          libmsi_summary_info_get_string(info, static_cast<LibmsiProperty>(property), &error);
      if (type != nullptr) *type = kMsiVtLpStr;
      size_t length = value != nullptr ? std::strlen(value) : 0;
      if (bufferChars != nullptr) {
        if (buffer != nullptr) {
          if (length < *bufferChars) {
            if (length != 0) std::memcpy(buffer, value, length);
            buffer[length] = '\0';
          } else {
            if (*bufferChars > 0) {
              std::memcpy(buffer, value, *bufferChars - 1);
              buffer[*bufferChars - 1] = '\0';
            }
            result = kErrorMoreData;
          }
        }
        *bufferChars = static_cast<uint32_t>(length);
      }
      break;
    }
    default:
      break;
  }
  if (error != nullptr) {
    g_error_free(error);
    result = kErrorFunctionFailed;
  }
  Unref(handle);
  return result;
}

uint32_t SummaryInfoSetProperty(MSIHANDLE id, uint32_t property, uint32_t type, int32_t integer,
                                const MsiFileTimeT* fileTime, const char* text) {
  HandleT handle;
  if (!Find(id, &handle) || handle.summary == nullptr) {
    Unref(handle);
    return kErrorInvalidHandle;
  }
  GError* error = nullptr;
  auto prop = static_cast<LibmsiProperty>(property);
  gboolean ok = FALSE;
  if (type == kMsiVtLpStr) {
    ok = text != nullptr && libmsi_summary_info_set_string(handle.summary, prop, text, &error);
  } else if (type == kMsiVtI2 || type == kMsiVtI4) {
    ok = libmsi_summary_info_set_int(handle.summary, prop, integer, &error);
  } else if (type == kMsiVtFileTime && fileTime != nullptr) {
    guint64 value = (static_cast<guint64>(fileTime->high) << 32) | fileTime->low;
    ok = libmsi_summary_info_set_filetime(handle.summary, prop, value, &error);
  }
  if (error != nullptr) g_error_free(error);
  Unref(handle);
  return ok ? kErrorSuccess : kErrorInvalidParameter;
}

uint32_t SummaryInfoPersist(MSIHANDLE id) {
  HandleT handle;
  if (!Find(id, &handle) || handle.summary == nullptr) {
    Unref(handle);
    return kErrorInvalidHandle;
  }
  GError* error = nullptr;
  gboolean ok = libmsi_summary_info_persist(handle.summary, &error);
  if (error != nullptr) g_error_free(error);
  Unref(handle);
  return ok ? kErrorSuccess : kErrorFunctionFailed;
}

uint32_t CloseAllHandles() {
  TableT& table = Table();
  std::map<MSIHANDLE, HandleT> handles;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    handles.swap(table.handles);
  }
  for (const auto& [id, handle] : handles) Unref(handle);
  return static_cast<uint32_t>(handles.size());
}

void* Address(auto function) { return reinterpret_cast<void*>(function); }

}  // namespace

// The stand-in's table: the functions by name and the five by ordinal, one
// copy of each. Names of the installer the stand-in does not answer are
// left out, so looking them up fails (127) as on an installer without them.
extern "C" __attribute__((visibility("default"))) const LibrarySymbolT* WyMsiStandInTable(
    size_t* count) {
  static const LibrarySymbolT kTable[] = {
      {"MsiOpenDatabaseA", Address(&OpenDatabase)},
      {"MsiCloseHandle", Address(&CloseHandle)},
      {"MsiCloseAllHandles", Address(&CloseAllHandles)},
      {"MsiDatabaseCommit", Address(&DatabaseCommit)},
      {"MsiGetSummaryInformationA", Address(&GetSummaryInformation)},
      {"MsiSummaryInfoGetPropertyA", Address(&SummaryInfoGetProperty)},
      {"MsiSummaryInfoSetPropertyA", Address(&SummaryInfoSetProperty)},
      {"MsiSummaryInfoPersist", Address(&SummaryInfoPersist)},
      {kMsiOrdinalOpenDatabase, Address(&OpenDatabase)},
      {kMsiOrdinalCloseHandle, Address(&CloseHandle)},
      {kMsiOrdinalDatabaseCommit, Address(&DatabaseCommit)},
      {kMsiOrdinalGetSummaryInformation, Address(&GetSummaryInformation)},
      {kMsiOrdinalSummaryInfoGetProperty, Address(&SummaryInfoGetProperty)},
  };
  if (count != nullptr) *count = sizeof kTable / sizeof kTable[0];
  return kTable;
}
