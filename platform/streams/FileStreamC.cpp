// File streams on Linux descriptors.
//
// Append mode opens with O_APPEND, so every block lands at the end of the
// file as it is at that moment, also when other processes append.
#include "platform/streams/FileStreamC.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "common/text/ArgListC.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "platform/FileSystemCalls.h"
#include "platform/streams/FileStatusCodes.h"

namespace {

int32_t PostOpenFailure(uint32_t win32Error, const StringC& normalized) {
  PostWin32Error(win32Error);
  return PostFileError(kStatusOpenFile, kTextOpenFile, ArgListC(normalized));
}

}  // namespace

FileStreamC::FileStreamC(int fd, int32_t openMode, int32_t access)
    : fd_(fd), openMode_(openMode), access_(access) {}

FileStreamC::~FileStreamC() { Close(); }

void FileStreamC::ReplaceOnClose(std::string temporaryPath, std::string finalPath) {
  temporaryPath_ = std::move(temporaryPath);
  finalPath_ = std::move(finalPath);
}

int32_t FileStreamC::Close() {
  if (fd_ < 0) return 0;
  int32_t status = 0;
  if (!temporaryPath_.empty()) {
    const bool keepOld = writeFailed_ || discard_;
    if (!keepOld && fsync(fd_) != 0) status = PostErrnoError(errno);
    if (keepOld || status != 0) {
      // The old file stays as it was.
      unlink(temporaryPath_.c_str());
    } else if (rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
      status = PostErrnoError(errno);
      unlink(temporaryPath_.c_str());
    }
    temporaryPath_.clear();
    finalPath_.clear();
  }
  int32_t closed = CloseHandleChecked(fd_);
  fd_ = -1;
  return status != 0 ? status : closed;
}

int32_t FileStreamC::read(void* buffer, int32_t length) {
  if (!CanRead()) {
    PostFileError(kStatusStreamNoRead, kTextStreamNoRead);
    return -1;
  }
  if (length < 0 || (buffer == nullptr && length > 0)) {
    PostWin32Error(kErrorInvalidParameter);
    return -1;
  }
  for (;;) {
    ssize_t count = ::read(fd_, buffer, static_cast<size_t>(length));
    if (count >= 0) return static_cast<int32_t>(count);
    if (errno != EINTR) {
      PostErrnoError(errno);
      return -1;
    }
  }
}

int32_t FileStreamC::write(const void* buffer, int32_t length) {
  if (!CanWrite()) return PostFileError(kStatusStreamNoWrite, kTextStreamNoWrite);
  if (length < 0 || (buffer == nullptr && length > 0)) {
    return PostWin32Error(kErrorInvalidParameter);
  }
  const char* bytes = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < length) {
    ssize_t written = ::write(fd_, bytes + done, static_cast<size_t>(length - done));
    if (written < 0) {
      if (errno == EINTR) continue;
      writeFailed_ = true;
      return PostErrnoError(errno);
    }
    done += static_cast<int32_t>(written);
  }
  // A replacement is written through to the disk when it is closed: its
  // bytes start on their way there as they come, so that the close waits
  // for the last of them only. A failure here shows at the close.
  if (!temporaryPath_.empty()) {
    unsentBytes_ += static_cast<uint64_t>(length);
    if (unsentBytes_ >= kWriteBehindBytes) {
      unsentBytes_ = 0;
      (void)sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
  }
  return 0;
}

int64_t FileStreamC::Seek(int64_t offset, int32_t origin) {
  if (!IsOpen()) {
    PostFileError(kStatusStreamNoSeek, kTextStreamNoSeek);
    return -1;
  }
  int whence = SEEK_SET;
  if (origin == kSeekFromCurrent) whence = SEEK_CUR;
  if (origin == kSeekFromEnd) whence = SEEK_END;
  off_t position = lseek(fd_, static_cast<off_t>(offset), whence);
  if (position < 0) {
    PostErrnoError(errno);
    return -1;
  }
  return position;
}

int64_t FileStreamC::GetSize() {
  if (!IsOpen()) {
    PostFileError(kStatusStreamLength, kTextStreamLength);
    return -1;
  }
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    PostErrnoError(errno);
    return -1;
  }
  return info.st_size;
}

int32_t FileStreamC::SetSize(int64_t size) {
  if (!CanWrite() || !IsOpen()) {
    return PostFileError(kStatusStreamNotResizable, kTextStreamNotResizable);
  }
  // ftruncate leaves the position alone.
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    writeFailed_ = true;
    return PostErrnoError(errno);
  }
  return 0;
}

int32_t FileStreamC::Flush() {
  if (!CanWrite()) return 0;
  if (fsync(fd_) != 0) return PostErrnoError(errno);
  return 0;
}

int32_t CloseHandleChecked(int fd) {
  // Linux releases the descriptor even when close reports an error, so it
  // is never closed a second time.
  if (close(fd) != 0) return PostErrnoError(errno);
  return 0;
}

FileStreamC* OpenFileStream(const FileNameC& name, int32_t openMode, int32_t access, int32_t share,
                            bool flag) {
  return OpenFileStreamWith(Platform().PathMapper(), name, openMode, access, share, flag);
}

FileStreamC* OpenFileStreamWith(const PathMapperC& mapper, const FileNameC& name, int32_t openMode,
                                int32_t access, int32_t /*share*/, bool /*flag*/) {
  const StringC normalized = name.GetNormalizedName();
  if (openMode == kOpenAppend && (access & kAccessWrite) == 0) {
    PostFileError(kStatusAppendWithoutWrite, kTextAppendWithoutWrite, ArgListC(normalized));
    return nullptr;
  }
  if (openMode < kOpenAppend || openMode > kOpenTruncateExisting) openMode = kOpenAlways;
  access &= kAccessRead | kAccessWrite;

  std::string path;
  uint32_t mapError = mapper.MapName(normalized.ToStdString(), &path);
  if (mapError != kErrorSuccess) {
    PostOpenFailure(mapError, normalized);
    return nullptr;
  }

  // Non-blocking while opening only, so that a FIFO without a writer
  // cannot hold the agent up.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (access == (kAccessRead | kAccessWrite)) {
    flags |= O_RDWR;
  } else if (access == kAccessWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  switch (openMode) {
    case kOpenAppend:
      flags |= O_CREAT | O_APPEND;
      break;
    case kOpenCreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case kOpenCreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case kOpenExisting:
      break;
    case kOpenAlways:
      flags |= O_CREAT;
      break;
    case kOpenTruncateExisting:
      // Truncating needs write access, as on Windows.
      if ((access & kAccessWrite) == 0) {
        PostOpenFailure(kErrorInvalidParameter, normalized);
        return nullptr;
      }
      flags |= O_TRUNC;
      break;
  }

  struct stat existing {};
  const bool found = lstat(path.c_str(), &existing) == 0;
  const bool isNew = !found && errno == ENOENT;
  const bool isFile = found && S_ISREG(existing.st_mode);
  // A read-only file is not written, whoever asks (root included), as on
  // Windows; a new file is refused by the exclusive open below instead.
  if (isFile && (access & kAccessWrite) != 0 && openMode != kOpenCreateNew &&
      (existing.st_mode & S_IWUSR) == 0) {
    PostOpenFailure(kErrorAccessDenied, normalized);
    return nullptr;
  }
  // A new file goes through a temporary name as well, so that no reader
  // ever sees it half-written.
  if (openMode == kOpenCreateAlways && (isFile || isNew)) {
    std::string temporary;
    int fd = CreateTemporaryBeside(path, &temporary);
    if (fd < 0) {
      PostOpenFailure(Win32FromErrno(errno), normalized);
      return nullptr;
    }
    if (isFile) {
      if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        // Only root may keep another account's file its owner's.
      }
      if (fchmod(fd, existing.st_mode & 0777) != 0) {
        // The temporary file keeps 0600, the safer choice.
      }
    }
    auto* stream = new (std::nothrow) FileStreamC(fd, openMode, access);
    if (stream == nullptr) {
      close(fd);
      unlink(temporary.c_str());
      PostOpenFailure(kErrorNotEnoughMemory, normalized);
      return nullptr;
    }
    stream->ReplaceOnClose(std::move(temporary), std::move(path));
    return stream;
  }

  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) {
    PostOpenFailure(Win32FromErrno(errno), normalized);
    return nullptr;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || S_ISDIR(opened.st_mode)) {
    // A folder is not a stream, as Windows refuses to open one as a file.
    close(fd);
    PostOpenFailure(kErrorAccessDenied, normalized);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto* stream = new (std::nothrow) FileStreamC(fd, openMode, access);
  if (stream == nullptr) {
    close(fd);
    PostOpenFailure(kErrorNotEnoughMemory, normalized);
    return nullptr;
  }
  if (openMode == kOpenAppend && stream->Seek(0, kSeekFromEnd) < 0) {
    delete stream;
    return nullptr;
  }
  return stream;
}
