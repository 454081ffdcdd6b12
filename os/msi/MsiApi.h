// The part of the Windows Installer library's interface the agent calls,
// as the "msi.dll" stand-in answers it: handles, the open modes of a
// database, the value types of summary properties, install states and
// user-interface levels, the 41 function names looked up by name, and the
// five functions taken by ordinal. An ordinal is looked up as the text
// "#<number>" ("#91").
//
// The stand-in's database engine is libwymsi.so (over libmsi) in the
// folder of the os library, loaded by the first call of one of its
// functions; the os library adds the product, patch and component queries
// of the machine's installer store (os/msi/MsiStore.h), which answer
// without it. Without the engine's file "msi.dll" does not load (126) and
// everything else runs; an engine that is there but does not load after
// all answers its functions with 1601 (the installer service cannot be
// reached), one warning logged.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

using MSIHANDLE = uint32_t;

// Open modes (the persist argument of MsiOpenDatabaseA, an integer in a
// pointer as on Windows).
inline constexpr uintptr_t kMsiDbOpenReadOnly = 0;
inline constexpr uintptr_t kMsiDbOpenTransact = 1;
inline constexpr uintptr_t kMsiDbOpenDirect = 2;
inline constexpr uintptr_t kMsiDbOpenCreate = 3;
inline constexpr uintptr_t kMsiDbOpenCreateDirect = 4;
inline constexpr uintptr_t kMsiDbOpenPatchFile = 32;

// Summary property value types.
inline constexpr uint32_t kMsiVtEmpty = 0;
inline constexpr uint32_t kMsiVtI2 = 2;
inline constexpr uint32_t kMsiVtI4 = 3;
inline constexpr uint32_t kMsiVtLpStr = 30;
inline constexpr uint32_t kMsiVtFileTime = 64;

// Summary properties.
inline constexpr uint32_t kPidTemplate = 7;
inline constexpr uint32_t kPidRevNumber = 9;

// Install states (MsiQueryProductStateA, MsiGetComponentPathA).
inline constexpr int32_t kMsiStateNotUsed = -7;
inline constexpr int32_t kMsiStateMoreData = -3;
inline constexpr int32_t kMsiStateInvalidArg = -2;
inline constexpr int32_t kMsiStateUnknown = -1;
inline constexpr int32_t kMsiStateAdvertised = 1;
inline constexpr int32_t kMsiStateAbsent = 2;
inline constexpr int32_t kMsiStateLocal = 3;
inline constexpr int32_t kMsiStateSource = 4;
inline constexpr int32_t kMsiStateDefault = 5;

// User-interface levels of MsiSetInternalUI.
inline constexpr int32_t kMsiUiNoChange = 0;
inline constexpr int32_t kMsiUiDefault = 1;
inline constexpr int32_t kMsiUiNone = 2;
inline constexpr int32_t kMsiUiFull = 5;

// A record field that holds no integer.
inline constexpr int32_t kMsiNullInteger = static_cast<int32_t>(0x80000000u);

// Characters of a product, patch or component code with its terminator.
inline constexpr uint32_t kMsiCodeChars = 39;

// Hands a text out as the installer does: *chars is the room of buffer in
// characters; on return it is the text's length without the terminator.
// Without a buffer only the length is given (0). A text that does not fit
// is cut and terminated and gives ERROR_MORE_DATA (234).
inline uint32_t MsiCopyText(std::string_view text, char* buffer, uint32_t* chars) {
  if (chars == nullptr) return buffer == nullptr ? 0u : 87u;
  const uint32_t room = *chars;
  *chars = static_cast<uint32_t>(text.size());
  if (buffer == nullptr) return 0;
  if (text.size() < room) {
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return 0;
  }
  if (room > 0) {
    std::memcpy(buffer, text.data(), room - 1);
    buffer[room - 1] = '\0';
  }
  return 234;
}

struct MsiFileTimeT {
  uint32_t low;
  uint32_t high;
};

// The five functions taken by ordinal.
inline constexpr const char* kMsiOrdinalOpenDatabase = "#91";
inline constexpr const char* kMsiOrdinalCloseHandle = "#8";
inline constexpr const char* kMsiOrdinalDatabaseCommit = "#20";
inline constexpr const char* kMsiOrdinalGetSummaryInformation = "#77";
inline constexpr const char* kMsiOrdinalSummaryInfoGetProperty = "#148";

using MsiOpenDatabaseFn = uint32_t (*)(const char* path, const char* persist, MSIHANDLE* database);
using MsiCloseHandleFn = uint32_t (*)(MSIHANDLE handle);
using MsiDatabaseCommitFn = uint32_t (*)(MSIHANDLE database);
using MsiGetSummaryInformationFn = uint32_t (*)(MSIHANDLE database, const char* path,
                                                uint32_t updateCount, MSIHANDLE* summary);
using MsiSummaryInfoGetPropertyFn = uint32_t (*)(MSIHANDLE summary, uint32_t property,
                                                 uint32_t* type, int32_t* integer,
                                                 MsiFileTimeT* fileTime, char* buffer,
                                                 uint32_t* bufferChars);

using MsiOpenPackageFn = uint32_t (*)(const char* path, MSIHANDLE* package);
using MsiCloseAllHandlesFn = uint32_t (*)();
using MsiSummaryInfoSetPropertyFn = uint32_t (*)(MSIHANDLE summary, uint32_t property,
                                                 uint32_t type, int32_t integer,
                                                 const MsiFileTimeT* fileTime, const char* text);
using MsiHandleFn = uint32_t (*)(MSIHANDLE handle);
using MsiDatabaseOpenViewFn = uint32_t (*)(MSIHANDLE database, const char* query, MSIHANDLE* view);
using MsiViewExecuteFn = uint32_t (*)(MSIHANDLE view, MSIHANDLE parameters);
using MsiViewFetchFn = uint32_t (*)(MSIHANDLE view, MSIHANDLE* record);
using MsiViewModifyFn = uint32_t (*)(MSIHANDLE view, int32_t mode, MSIHANDLE record);
using MsiCreateRecordFn = MSIHANDLE (*)(uint32_t fields);
using MsiRecordGetStringFn = uint32_t (*)(MSIHANDLE record, uint32_t field, char* buffer,
                                          uint32_t* chars);
using MsiRecordSetStringFn = uint32_t (*)(MSIHANDLE record, uint32_t field, const char* text);
using MsiRecordGetIntegerFn = int32_t (*)(MSIHANDLE record, uint32_t field);
using MsiRecordSetIntegerFn = uint32_t (*)(MSIHANDLE record, uint32_t field, int32_t value);
using MsiRecordSetStreamFn = uint32_t (*)(MSIHANDLE record, uint32_t field, const char* path);
using MsiDatabaseExportFn = uint32_t (*)(MSIHANDLE database, const char* table, const char* folder,
                                         const char* file);
using MsiDatabaseImportFn = uint32_t (*)(MSIHANDLE database, const char* folder, const char* file);
using MsiDatabaseMergeFn = uint32_t (*)(MSIHANDLE database, MSIHANDLE merge,
                                        const char* errorTable);
using MsiGetPropertyFn = uint32_t (*)(MSIHANDLE database, const char* name, char* buffer,
                                      uint32_t* chars);

// The database engine's table (libwymsi.so), entry by entry: the name, the
// function's type and the name of its function in the engine.
// clang-format off
#define WY_MSI_ENGINE_TABLE(X)                                                                   \
  X("MsiOpenDatabaseA", MsiOpenDatabaseFn, OpenDatabase)                                         \
  X("MsiOpenPackageA", MsiOpenPackageFn, OpenPackage)                                            \
  X("MsiCloseHandle", MsiCloseHandleFn, CloseHandle)                                             \
  X("MsiCloseAllHandles", MsiCloseAllHandlesFn, CloseAllHandles)                                 \
  X("MsiDatabaseCommit", MsiDatabaseCommitFn, DatabaseCommit)                                    \
  X("MsiGetSummaryInformationA", MsiGetSummaryInformationFn, GetSummaryInformation)              \
  X("MsiSummaryInfoGetPropertyA", MsiSummaryInfoGetPropertyFn, SummaryInfoGetProperty)           \
  X("MsiSummaryInfoSetPropertyA", MsiSummaryInfoSetPropertyFn, SummaryInfoSetProperty)           \
  X("MsiSummaryInfoPersist", MsiHandleFn, SummaryInfoPersist)                                    \
  X("MsiDatabaseOpenViewA", MsiDatabaseOpenViewFn, DatabaseOpenView)                             \
  X("MsiViewExecute", MsiViewExecuteFn, ViewExecute)                                             \
  X("MsiViewFetch", MsiViewFetchFn, ViewFetch)                                                   \
  X("MsiViewClose", MsiHandleFn, ViewClose)                                                      \
  X("MsiViewModify", MsiViewModifyFn, ViewModify)                                                \
  X("MsiCreateRecord", MsiCreateRecordFn, CreateRecord)                                          \
  X("MsiRecordClearData", MsiHandleFn, RecordClearData)                                          \
  X("MsiRecordGetStringA", MsiRecordGetStringFn, RecordGetString)                                \
  X("MsiRecordSetStringA", MsiRecordSetStringFn, RecordSetString)                                \
  X("MsiRecordGetInteger", MsiRecordGetIntegerFn, RecordGetInteger)                              \
  X("MsiRecordSetInteger", MsiRecordSetIntegerFn, RecordSetInteger)                              \
  X("MsiRecordSetStreamA", MsiRecordSetStreamFn, RecordSetStream)                                \
  X("MsiDatabaseExportA", MsiDatabaseExportFn, DatabaseExport)                                   \
  X("MsiDatabaseImportA", MsiDatabaseImportFn, DatabaseImport)                                   \
  X("MsiDatabaseMergeA", MsiDatabaseMergeFn, DatabaseMerge)                                      \
  X("MsiGetPropertyA", MsiGetPropertyFn, GetProperty)                                            \
  X("MsiGetProductPropertyA", MsiGetPropertyFn, GetProperty)                                     \
  X(kMsiOrdinalOpenDatabase, MsiOpenDatabaseFn, OpenDatabase)                                    \
  X(kMsiOrdinalCloseHandle, MsiCloseHandleFn, CloseHandle)                                       \
  X(kMsiOrdinalDatabaseCommit, MsiDatabaseCommitFn, DatabaseCommit)                              \
  X(kMsiOrdinalGetSummaryInformation, MsiGetSummaryInformationFn, GetSummaryInformation)         \
  X(kMsiOrdinalSummaryInfoGetProperty, MsiSummaryInfoGetPropertyFn, SummaryInfoGetProperty)
// clang-format on

// The installer functions looked up by name, in the order of the proxy's
// table.
// clang-format off
#define WY_MSI_PROXY_NAMES(X)                                                                    \
  X(MsiDatabaseOpenViewA) X(MsiViewClose) X(MsiViewExecute) X(MsiViewModify) X(MsiViewFetch)     \
  X(MsiCreateRecord) X(MsiRecordClearData) X(MsiRecordGetStringA) X(MsiRecordSetStringA)         \
  X(MsiRecordGetInteger) X(MsiRecordSetInteger) X(MsiRecordSetStreamA) X(MsiOpenDatabaseA)       \
  X(MsiOpenPackageA) X(MsiOpenProductA) X(MsiGetPropertyA) X(MsiDatabaseExportA)                 \
  X(MsiDatabaseImportA) X(MsiDatabaseCommit) X(MsiDatabaseMergeA) X(MsiSummaryInfoPersist)       \
  X(MsiSummaryInfoSetPropertyA) X(MsiGetSummaryInformationA) X(MsiEnumProductsA)                 \
  X(MsiEnumRelatedProductsA) X(MsiEnumPatchesA) X(MsiGetProductInfoA) X(MsiGetProductPropertyA)  \
  X(MsiCloseHandle) X(MsiCloseAllHandles) X(MsiInstallProductA) X(MsiEnableLogA)                 \
  X(MsiSetInternalUI) X(MsiSourceListAddSourceA) X(MsiSourceListClearAllA)                       \
  X(MsiSourceListForceResolutionA) X(MsiQueryProductStateA) X(MsiEnumComponentsA)                \
  X(MsiGetComponentPathA) X(MsiGetProductCodeA) X(MsiIsProductElevatedA)
// clang-format on

// The name of the stand-in's table export: a function returning the
// LibrarySymbolT table (names and ordinals) and its length.
inline constexpr const char* kMsiStandInTableExport = "WyMsiStandInTable";
