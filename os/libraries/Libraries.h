// Libraries loaded by a Windows name.
//
// A name whose base name is a registered stand-in ("kernel32.dll",
// "KERNEL32", "kernel32", also with a folder in front: a system library is
// ours whatever folder names it) resolves to an in-process table of
// functions. Built in from the start, with no dependence on the order of
// static initialisation: "kernel32.dll" (the Fls*/Tls* thread-storage
// calls), "netapi32.dll" (NetWkstaGetInfo, NetShareGetInfo, NetDfsGetClientInfo,
// NetApiBufferFree), "iphlpapi.dll" (GetIfTable, GetBestInterface) and
// "wininet.dll" (InternetGetConnectedState). Tests can register, remove
// and restore stand-ins to reach the callers' fallbacks.
//
// Any other name is a file: it goes through the path mapper, must then be
// an absolute path, and "X.dll" (or "X" without extension) is "X.so", or
// "libX.so", in the same folder; it is loaded with dlopen(RTLD_NOW |
// RTLD_LOCAL), but only when the file and its folder belong to root or to
// the process's account and are not writable by their group or others (else
// ERROR_ACCESS_DENIED, 5). A bare name that is not a stand-in fails: no
// search-path lookup happens unless the caller asks for it with
// kOsLoadSearchSystemPath, and even then not while LD_LIBRARY_PATH holds an
// empty or relative entry (which would make the search include the current
// folder).
//
// Failures leave a Win32 error in the last-error word (ERROR_MOD_NOT_FOUND
// 126, ERROR_BAD_EXE_FORMAT 193 for a file dlopen refused, ERROR_PROC_NOT_FOUND
// 127, or the path mapper's error) and a text for OsLibraryError().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class PathMapperC;

struct LibrarySymbolT {
  const char* name;
  void* address;
};

// An opaque loaded library.
struct OsLibraryT;

// Also look a bare name up on the system's library search path.
constexpr uint32_t kOsLoadSearchSystemPath = 0x1;
// Keep a library file in memory for the life of the process, even after
// OsFreeLibrary (for libraries whose objects outlive their handle, such as
// class factories registered with the COM runtime).
constexpr uint32_t kOsLoadKeepLoaded = 0x2;

// Null on failure.
OsLibraryT* OsLoadLibrary(const char* utf8Name, uint32_t flags = 0);
OsLibraryT* OsLoadLibraryWith(const PathMapperC& mapper, const char* utf8Name, uint32_t flags);
// The address of an exported name (case matters); null for a null or empty
// name, a null library, or a name the library lacks.
void* OsGetProcAddress(OsLibraryT* library, const char* symbol);
// Frees the library; false (ERROR_INVALID_HANDLE) for null.
bool OsFreeLibrary(OsLibraryT* library);
// The calling thread's text for its last failed load or lookup; empty when
// its last load succeeded.
const char* OsLibraryError();

// Registers (or replaces) a stand-in; the table is copied. False for an
// empty name or a null table with a non-zero count.
bool RegisterLibraryStandIn(const char* name, const LibrarySymbolT* table, size_t count);
// Removes a stand-in, built in or not; false when there was none. Libraries
// already loaded keep their table.
bool RemoveLibraryStandIn(const char* name);
// Back to the built-in stand-ins only.
void RestoreLibraryStandIns();
// True when the name resolves to a stand-in now.
bool IsLibraryStandIn(const char* name);

// The file OsLoadLibrary would load for a file name, found by the same
// rules (path mapper, absolute path, "X.so" then "libX.so", owner and
// write checks) without loading it: for reading a library's resources
// without running its code. Empty with the Win32 error in *error when
// there is none or it is refused; a stand-in's name has no file.
std::string OsFindLibraryFile(const char* utf8Name, uint32_t* error);

// The folder the os library was loaded from (where the stand-in libraries
// with an outside dependency sit); empty when it cannot be told.
std::string OsLibraryFolder();

// The key a name is matched by: its base name in lower case without a
// trailing ".dll".
std::string LibraryStandInKey(std::string_view name);
