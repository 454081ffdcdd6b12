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

// The Win32 error numbers the os/ layers report.
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorWriteProtect = 19;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorBadNetPath = 53;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorBrokenPipe = 109;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorInvalidLevel = 124;
constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorProcNotFound = 127;
constexpr uint32_t kErrorWaitNoChildren = 128;
constexpr uint32_t kErrorSeekOnDevice = 132;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorBadExeFormat = 193;
constexpr uint32_t kErrorFilenameExcedRange = 206;
constexpr uint32_t kErrorFileTooLarge = 223;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorOperationAborted = 995;
constexpr uint32_t kErrorIoDevice = 1117;
constexpr uint32_t kErrorNoUnicodeTranslation = 1113;
constexpr uint32_t kErrorCancelled = 1223;
constexpr uint32_t kErrorCantResolveFilename = 1921;
constexpr uint32_t kWsaEInterrupted = 10004;
constexpr uint32_t kWsaEWouldBlock = 10035;
constexpr uint32_t kWsaEInProgress = 10036;
constexpr uint32_t kWsaEAlready = 10037;
constexpr uint32_t kWsaENotSock = 10038;
constexpr uint32_t kWsaEDestAddrReq = 10039;
constexpr uint32_t kWsaEMsgSize = 10040;
constexpr uint32_t kWsaEProtoNoSupport = 10043;
constexpr uint32_t kWsaEAfNoSupport = 10047;
constexpr uint32_t kWsaEAddrInUse = 10048;
constexpr uint32_t kWsaEAddrNotAvail = 10049;
constexpr uint32_t kWsaENetDown = 10050;
constexpr uint32_t kWsaENetUnreach = 10051;
constexpr uint32_t kWsaEConnAborted = 10053;
constexpr uint32_t kWsaEConnReset = 10054;
constexpr uint32_t kWsaENoBufs = 10055;
constexpr uint32_t kWsaEIsConn = 10056;
constexpr uint32_t kWsaENotConn = 10057;
constexpr uint32_t kWsaEShutdown = 10058;
constexpr uint32_t kWsaETimedOut = 10060;
constexpr uint32_t kWsaEConnRefused = 10061;
constexpr uint32_t kWsaEHostDown = 10064;
constexpr uint32_t kWsaEHostUnreach = 10065;

// One row of the errno table.
struct ErrnoMappingT {
  int errnoValue;
  uint32_t win32Error;
};

// The whole table, for documentation and tests. An errno that is not in it
// maps to kErrorGenFailure.
const ErrnoMappingT* ErrnoTable(size_t* count);

// The Win32 error for an errno value; 0 for 0.
uint32_t Win32FromErrno(int errnoValue);
// The same, for a call that creates a directory or another object that is
// made once by name: an existing one is ERROR_ALREADY_EXISTS (183) rather
// than ERROR_FILE_EXISTS (80), as the Windows calls report it.
uint32_t Win32FromErrnoOnCreate(int errnoValue);

// The status code of a Win32 error: 0x8007xxxx with the low 16 bits of the
// error; 0 (and any value that is already a failure status) is returned as
// it is.
int32_t HresultFromWin32(uint32_t win32Error);
int32_t HresultFromErrno(int errnoValue);

// The calling thread's last-error word, as the mimicked Win32 calls leave it.
uint32_t GetLastError();
void SetLastError(uint32_t win32Error);
// Sets the last error from errno's value and returns the Win32 error.
uint32_t SetLastErrorFromErrno(int errnoValue);
