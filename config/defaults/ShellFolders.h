// Known shell folders: the folder identifiers the default builder asks for,
// the rows of its known-folders table, and the lookup that resolves one row.
//
// A folder is resolved in three tries: its known-folder identifier, then its
// older numeric identifier (CSIDL), then a value of the "Shell Folders"
// registry key. On this platform the identifiers map to the agent's own
// known folders (the path mapper's roots: Windows, system, application data
// of all users and of the user, temporary folder, program files) and to
// folders below them laid out as Windows lays them out (the user's profile
// is the folder above the user's application data). Folders Linux has no
// twin for (cookies, network and printer neighbourhood, recent documents,
// "Send To") are not resolved, so their rows reach the registry fallback.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/StringC.h"
#include "os/registry/RegistryI.h"

// Known-folder identifiers (the subset the builder's table names); kNone
// stands for a row without one.
enum class ShellFolderIdE {
  kNone,
  kProgramData,
  kDesktop,
  kPrograms,
  kDocuments,
  kFavorites,
  kStartup,
  kRecent,
  kSendTo,
  kStartMenu,
  kNetHood,
  kFonts,
  kTemplates,
  kCommonStartMenu,
  kCommonPrograms,
  kCommonStartup,
  kPublicDesktop,
  kRoamingAppData,
  kPrintHood,
  kLocalAppData,
  kInternetCache,
  kCookies,
  kHistory,
  kWindows,
  kSystem,
  kSystemX86,
  kProgramFiles,
  kProgramFilesX64,
  kProgramFilesX86,
  kPictures,
  kProfile,
  kProgramFilesCommon,
  kProgramFilesCommonX64,
  kProgramFilesCommonX86,
  kCommonTemplates,
  kPublicDocuments,
  kCommonAdminTools,
  kAdminTools,
};

// E_FAIL (kComFail) is the result of a folder that could not be resolved.

// The known folder's Linux path, made (mode 0700) when create is true, it
// is missing and it lies outside the program's own folder. Returns 0, or E_FAIL for kNone, for a
// folder without a twin here and when the folder cannot be made.
[[nodiscard]] int32_t ShellGetKnownFolderPath(ShellFolderIdE id, bool create, std::string* path);
// The same by CSIDL (CSIDL_FLAG_CREATE, 0x8000, in csidl asks to create).
[[nodiscard]] int32_t ShellGetFolderPath(int32_t csidl, std::string* path);

// One row of the known-folders table.
struct ShellFolderSpecT {
  ShellFolderIdE id;         // kNone: none
  int32_t csidl;             // -1: none
  const StringC* option;     // null ends a table
  HKEY root;                 // HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE
  const StringC* keyPath;    // null: none
  const StringC* valueName;  // null: none (rows without a key carry the empty text)
};

// Resolves spec: known folder, then CSIDL, then the registry value (key
// opened for reading, in the 64-bit view under WOW64). 0 (or another
// non-negative code) with *path set, or a negative code with *path empty.
[[nodiscard]] int32_t GetShellFolderPath(const ShellFolderSpecT& spec, StringC* path, bool create);

// The folder of the inventoried machine that spec names, as the machine's
// own programs name it, for the program data and program files rows. On
// the live machine the known folders are the machine's: GetShellFolderPath
// without making anything. A machine folder keeps the known folders (the
// agent's own data) apart from the machine's drives, so there it is the
// Windows path the machine's registry gives (for the program data folder
// the profile list's "ProgramData" first, then the row's value), with
// "%SystemDrive%" the drive of the machine's "SystemRoot" (C: when none),
// else where Windows puts the folder on that drive ("ProgramData",
// "Program Files", on a 64-bit machine "Program Files (x86)" for the
// 32-bit programs). E_FAIL for other rows and for a row without a registry
// value (the 64-bit program files of a 32-bit machine).
[[nodiscard]] int32_t GetMachineShellFolderPath(const ShellFolderSpecT& spec, StringC* path);

// The builder's known-folders table for a process that does (wow64) or
// does not run under WOW64, in row order, ended by a row without option.
// Made once per process for each answer; the rows live to the end.
const ShellFolderSpecT* KnownFoldersTable(bool wow64);
