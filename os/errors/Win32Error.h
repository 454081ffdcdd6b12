// Windows error numbers for the Linux stand-ins.
//
// The agent branches on Win32 error numbers (and on the 0x8007xxxx status
// codes made from them), so every layer under os/ turns a C library errno
// into one through the single table here, and layers that mimic a Win32
// call leave their error in the calling thread's last-error word, as the
// agent expects to read it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

// The Win32 error numbers the os/ layers report come from the status table.
#include "os/status/StatusCodes.h"

// One row of the errno table.
struct ErrnoMappingT {
  int errnoValue;
  uint32_t win32Error;
};

// The whole table, for documentation and tests. An errno that is not in it
// maps to kErrorGenFailure.
const ErrnoMappingT* ErrnoTable(size_t* count);

// The C library's text of the errno behind a Win32 error or its
// 0x8007xxxx status ("No space left on device" for ERROR_DISK_FULL); null
// when no errno maps to it.
const char* ErrnoTextOfStatus(int32_t status);

// The Win32 error for an errno value; 0 for 0.
[[nodiscard]] uint32_t Win32FromErrno(int errnoValue);
// The same, for a call that creates a directory or another object that is
// made once by name: an existing one is ERROR_ALREADY_EXISTS (183) rather
// than ERROR_FILE_EXISTS (80), as the Windows calls report it.
[[nodiscard]] uint32_t Win32FromErrnoOnCreate(int errnoValue);

// The status code of a Win32 error: 0x8007xxxx with the low 16 bits of the
// error; 0 (and any value that is already a failure status) is returned as
// it is.
[[nodiscard]] int32_t HresultFromWin32(uint32_t win32Error);
[[nodiscard]] int32_t HresultFromErrno(int errnoValue);

// The calling thread's last-error word, as the mimicked Win32 calls leave it.
uint32_t GetLastError();
void SetLastError(uint32_t win32Error);
// Sets the last error from errno's value and returns the Win32 error.
uint32_t SetLastErrorFromErrno(int errnoValue);
