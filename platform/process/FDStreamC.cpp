// Streams over descriptors, and anonymous pipes.
#include "platform/process/FDStreamC.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/errors/Win32Error.h"
#include "os/status/IgnoreStatus.h"
#include "platform/streams/FileStatusCodes.h"
#include "platform/streams/FileStreamC.h"

namespace {

// Wraps descriptor calls as streams whose failures are posted to the thread's error buffer and
// then returned, and builds an anonymous pipe from one input and one output half. A descriptor
// below 0 marks a closed stream, and the stream calls test for it before they touch the system.
// Closing goes through one helper that resets the field, so an explicit close followed by the
// destructor closes once. Seek and Tell share Move, and SetSize relies on both.
int32_t CloseOwned(int* fd) {
  if (*fd < 0) return 0;
  int32_t status = CloseHandleChecked(*fd);
  *fd = -1;
  return status;
}

// The code of the newest entry of the thread's error buffer.
int32_t NewestCode() {
  // Tell answers only -1, so SetSize fetches the code from the entry Tell has just posted. Without
  // a buffer or an entry the general failure code is used.
  ErrBufI* errors = getErrBuf(2);
  if (errors == nullptr || errors->Count() == 0) return kComFail;
  ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(errors->Count() - 1));
  return entry != nullptr ? static_cast<int32_t>(entry->GetCode()) : kComFail;
}

}  // namespace

// ---- input

FDInputStreamC::FDInputStreamC(int fd, bool owns) : fd_(fd), owns_(owns) {}

FDInputStreamC::~FDInputStreamC() {
  if (owns_ && fd_ >= 0)
    IgnoreStatus(FDInputStreamC::Close(), "closing a handle only read from changes no result");
}

// Ownership is consulted only by the destructor: an explicit Close also closes a descriptor the
// stream does not own.
int32_t FDInputStreamC::Close() { return CloseOwned(&fd_); }

int32_t FDInputStreamC::read(void* buffer, int32_t length) {
  if (fd_ < 0) {
    PostFileError(kStatusStreamNoRead, kTextStreamNoRead);
    return -1;
  }
  if (length < 0 || (buffer == nullptr && length > 0)) {
    PostWin32Error(kErrorInvalidParameter);
    return -1;
  }
  for (;;) {
    ssize_t n = ::read(fd_, buffer, static_cast<size_t>(length));
    // A signal that arrives before any data is no failure, so the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      PostErrnoError(errno);
      return -1;
    }
    // A read of length 0 also returns 0 and says nothing about the end, so only a real request is
    // examined. If fstat fails, the plain 0 is returned.
    if (n == 0 && length > 0) {
      // The end of a pipe is a failure on Windows: the reader learns that
      // every writer is gone. A file's end stays an ordinary 0.
      struct stat st {};
      if (fstat(fd_, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        PostWin32Error(kErrorBrokenPipe);
        return -1;
      }
    }
    return static_cast<int32_t>(n);
  }
}

int64_t FDInputStreamC::GetSize() {
  if (fd_ < 0) {
    PostFileError(kStatusStreamLength, kTextStreamLength);
    return -1;
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    PostErrnoError(errno);
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

int32_t FDInputStreamC::Available() const {
  int count = 0;
  // A count of 0 does not tell an idle pipe from one whose writers are gone; only read finds that
  // out.
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &count) != 0) return -1;
  return count;
}

// ---- output

FDOutputStreamC::FDOutputStreamC(int fd, bool owns) : fd_(fd), owns_(owns) {}

FDOutputStreamC::~FDOutputStreamC() {
  if (owns_ && fd_ >= 0) (void)FDOutputStreamC::Close();
}

int32_t FDOutputStreamC::Close() { return CloseOwned(&fd_); }

int32_t FDOutputStreamC::write(const void* buffer, int32_t length) {
  if (fd_ < 0) return PostFileError(kStatusStreamNoWrite, kTextStreamNoWrite);
  if (length < 0 || (buffer == nullptr && length > 0)) {
    return PostWin32Error(kErrorInvalidParameter);
  }
  const char* data = static_cast<const char*>(buffer);
  size_t left = static_cast<size_t>(length);
  // The system may take fewer bytes than offered, so the rest is offered again. After a failure
  // the bytes already taken stay written, and the caller is not told how many.
  while (left > 0) {
    ssize_t n = ::write(fd_, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PostErrnoError(errno);
    data += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

int32_t FDOutputStreamC::Flush() {
  if (fd_ < 0) return 0;
  // fsync answers EINVAL or EROFS for descriptors that do not support syncing, which counts as
  // nothing to flush.
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return PostErrnoError(errno);
  return 0;
}

int64_t FDOutputStreamC::Move(int64_t offset, int whence) {
  if (fd_ < 0) {
    PostFileError(kStatusStreamNoSeek, kTextStreamNoSeek);
    return -1;
  }
  off_t result = lseek(fd_, static_cast<off_t>(offset), whence);
  if (result < 0) {
    PostErrnoError(errno);
    return -1;
  }
  return static_cast<int64_t>(result);
}

int64_t FDOutputStreamC::Seek(int64_t position) { return Move(position, SEEK_SET); }

int64_t FDOutputStreamC::Tell() { return Move(0, SEEK_CUR); }

int32_t FDOutputStreamC::SetSize(int64_t size) {
  if (fd_ < 0) return PostFileError(kStatusStreamNotResizable, kTextStreamNotResizable);
  // Asking for the position first makes a descriptor that cannot seek fail before the file is
  // changed.
  int64_t position = Tell();
  if (position < 0) return NewestCode();
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    int32_t status = PostErrnoError(errno);
    ErrBufI* errors = getErrBuf(2);
    // The mark is taken after the ftruncate error is posted, so recovering to it keeps that error
    // and drops what a failed Seek might add.
    uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
    (void)Seek(position);
    if (errors != nullptr) errors->RecoverTo(mark);
    return status;
  }
  // ftruncate leaves the position alone, as the Windows sequence (seek,
  // set end, seek back) ends up.
  return 0;
}

// ---- pipe

CommPipeC::CommPipeC(bool readInheritable, bool writeInheritable)
    : FDInputStreamC(-1, true),
      FDOutputStreamC(-1, true),
      readInheritable_(readInheritable),
      writeInheritable_(writeInheritable) {
  int ends[2] = {-1, -1};
  // Both halves start at -1, so returning here leaves two closed streams.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    PostErrnoError(errno);
    return;
  }
  // Both bases have a field fd_, so each must be named with its class. pipe2 puts the read end
  // first.
  FDInputStreamC::fd_ = ends[0];
  FDOutputStreamC::fd_ = ends[1];
}

CommPipeC::~CommPipeC() {
  (void)FDOutputStreamC::Close();
  // Both fields are -1 after this, so the base destructors that follow find nothing to close.
  IgnoreStatus(FDInputStreamC::Close(), "closing a handle only read from changes no result");
}

int32_t SetHandleInheritance(int fd, bool inherit) {
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0) return PostErrnoError(errno);
  // The flags are read first so that only the close-on-exec bit changes.
  flags = inherit ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC);
  if (fcntl(fd, F_SETFD, flags) != 0) return PostErrnoError(errno);
  return 0;
}
