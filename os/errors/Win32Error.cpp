// The errno -> Win32 error table and the per-thread last-error word.
#include "os/errors/Win32Error.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// Where Linux has two errno values for one Windows failure both are listed.
// EISDIR is "access denied", which is what Windows reports when a directory
// is opened as a file. EAGAIN is the would-block of a non-blocking socket or
// pipe, the only place the agent meets it; a lock that is held is reported
// by the lock layer itself.
constexpr ErrnoMappingT kTable[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    {EXDEV, kErrorNotSameDevice},
    {EROFS, kErrorWriteProtect},
    {EBUSY, kErrorSharingViolation},
    {ETXTBSY, kErrorSharingViolation},
    {ENOSYS, kErrorNotSupported},
    {EOPNOTSUPP, kErrorNotSupported},
    {EEXIST, kErrorFileExists},
    {EINVAL, kErrorInvalidParameter},
    {EPIPE, kErrorBrokenPipe},
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskFull},
    {ENOEXEC, kErrorBadExeFormat},
    {ECHILD, kErrorWaitNoChildren},
    {ESPIPE, kErrorSeekOnDevice},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {ENAMETOOLONG, kErrorFilenameExcedRange},
    {EFBIG, kErrorFileTooLarge},
    {EIO, kErrorIoDevice},
    {EILSEQ, kErrorNoUnicodeTranslation},
    {ECANCELED, kErrorCancelled},
    {ELOOP, kErrorCantResolveFilename},
    {EINTR, kWsaEInterrupted},
    {EAGAIN, kWsaEWouldBlock},
    {EINPROGRESS, kWsaEInProgress},
    {EALREADY, kWsaEAlready},
    {ENOTSOCK, kWsaENotSock},
    {EDESTADDRREQ, kWsaEDestAddrReq},
    {EMSGSIZE, kWsaEMsgSize},
    {EPROTONOSUPPORT, kWsaEProtoNoSupport},
    {EAFNOSUPPORT, kWsaEAfNoSupport},
    {EADDRINUSE, kWsaEAddrInUse},
    {EADDRNOTAVAIL, kWsaEAddrNotAvail},
    {ENETDOWN, kWsaENetDown},
    {ENETUNREACH, kWsaENetUnreach},
    {ECONNABORTED, kWsaEConnAborted},
    {ECONNRESET, kWsaEConnReset},
    {ENOBUFS, kWsaENoBufs},
    {EISCONN, kWsaEIsConn},
    {ENOTCONN, kWsaENotConn},
    {ESHUTDOWN, kWsaEShutdown},
    {ETIMEDOUT, kWsaETimedOut},
    {ECONNREFUSED, kWsaEConnRefused},
    {EHOSTDOWN, kWsaEHostDown},
    {EHOSTUNREACH, kWsaEHostUnreach},
};

thread_local uint32_t tLastError = 0;

}  // namespace

const ErrnoMappingT* ErrnoTable(size_t* count) {
  if (count != nullptr) *count = std::size(kTable);
  return kTable;
}

const char* ErrnoTextOfStatus(int32_t status) {
  const auto value = static_cast<uint32_t>(status);
  if ((value & 0xFFFF0000u) != 0x80070000u && value > 0xFFFFu) return nullptr;
  const uint32_t error = value & 0xFFFFu;
  for (const ErrnoMappingT& row : kTable) {
    if (row.win32Error == error) return std::strerror(row.errnoValue);
  }
  return nullptr;
}

uint32_t Win32FromErrno(int errnoValue) {
  if (errnoValue == 0) return kErrorSuccess;
  for (const ErrnoMappingT& row : kTable) {
    if (row.errnoValue == errnoValue) return row.win32Error;
  }
  return kErrorGenFailure;
}

uint32_t Win32FromErrnoOnCreate(int errnoValue) {
  if (errnoValue == EEXIST) return kErrorAlreadyExists;
  return Win32FromErrno(errnoValue);
}

int32_t HresultFromWin32(uint32_t win32Error) {
  int32_t asStatus = static_cast<int32_t>(win32Error);
  if (asStatus <= 0) return asStatus;
  return static_cast<int32_t>(0x80070000u | (win32Error & 0xFFFFu));
}

int32_t HresultFromErrno(int errnoValue) { return HresultFromWin32(Win32FromErrno(errnoValue)); }

uint32_t GetLastError() { return tLastError; }

void SetLastError(uint32_t win32Error) { tLastError = win32Error; }

uint32_t SetLastErrorFromErrno(int errnoValue) {
  uint32_t error = Win32FromErrno(errnoValue);
  tLastError = error;
  return error;
}
