// Posting the failures of files and streams.
#include "platform/streams/FileStatusCodes.h"

#include "foundation/errors/ErrorPosting.h"
#include "os/errors/Win32Error.h"

int32_t PostWin32Error(uint32_t win32Error) {
  // A failure always posts a failure, even when the call left no error.
  if (win32Error == kErrorSuccess) win32Error = kErrorGenFailure;
  int32_t status = HresultFromWin32(win32Error);
  PostError(static_cast<uint32_t>(status), nullptr);
  return status;
}

int32_t PostErrnoError(int errnoValue) { return PostWin32Error(Win32FromErrno(errnoValue)); }

int32_t PostFileError(int32_t code, const char* defaultText, const ArgListC& args) {
  PostError(static_cast<uint32_t>(code), defaultText, args);
  return code;
}
