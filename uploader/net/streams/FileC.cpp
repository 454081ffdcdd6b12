#include "uploader/net/streams/FileC.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/trace/TraceVarRefC.h"
#include "foundation/context/WYContextC.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "os/errors/Win32Error.h"
#include "os/msgqueue/MessageQueueI.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/window/Window.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/url/HTTPDate.h"

namespace {
TraceVarRefC g_fileTrace("Communication/Network/Library/Detail/File");
TraceVarRefC g_registryTrace("Communication/Network/Library/Detail/Stream/Registry");

// Runs of backslashes count as one separator, as the Windows runtime takes
// them; the platform's path mapper then makes the Linux path (drive
// letters, known folders). The Win32 error of a name it cannot map.
uint32_t LinuxName(const char* name, std::string* path) {
  std::string collapsed;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\\' && !collapsed.empty() && collapsed.back() == '\\') continue;
    collapsed += *p;
  }
  return Platform().PathMapper().MapName(collapsed, path);
}
}  // namespace

int OpenFileHandle(const char* name, int32_t flags, int32_t mode, int32_t* status) {
  if (name == nullptr || strcmp(name, "-") == 0) {
    errno = EINVAL;
    return -1;
  }
  std::string path;
  if (uint32_t error = LinuxName(name, &path); error != 0) {
    if (status != nullptr) *status = HresultFromWin32(error);
    errno = ENOENT;
    return -1;
  }
  int openFlags = O_CLOEXEC | ((flags & kFileWriteOnly) != 0 ? O_WRONLY : O_RDONLY);
  if ((flags & kFileTruncate) != 0) openFlags |= O_TRUNC;
  if ((flags & kFileCreate) != 0) {
    const mode_t perm = (mode & kFilePermWrite) != 0 ? 0600 : 0400;
    int fd = open(path.c_str(), openFlags | O_CREAT | O_EXCL, perm);
    if (fd >= 0) {
      // The umask must not narrow or widen what the caller asked for.
      IgnoreStatus(fchmod(fd, perm), "the file keeps the rights it was made with, less the umask");
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return open(path.c_str(), openFlags);
}

FileC::FileC(const char* name, int32_t mode, bool truncate, RequestOptionsC* options)
    : SeekableStreamC(nullptr), options_(options) {
  flags_ = kFileBinary | kFileSequential;
  if (mode != 0) flags_ |= kFileCreate | kFileWriteOnly;
  if (truncate) flags_ |= kFileTruncate;
  NetTrace(g_fileTrace, "FileC::FileC(%s, %d) @ %p\n",
           ArgListC().Add(name != nullptr ? name : "").Add(mode).AddPointer(this));
  if (name != nullptr) {
    // Network-share credentials (an authoriser of the request options) are
    // not known on this platform: the file is opened as the process.
    int32_t status = 0;
    fd_ = OpenFileHandle(name, flags_, mode & 0xDFF, &status);
    if (fd_ < 0) SetError(status != 0 ? status : ErrnoToHRESULT());
  }
  StreamRegistryC::Add(this);
}

FileC::FileC(int fd, RequestOptionsC* options)
    : SeekableStreamC(nullptr), fd_(fd), options_(options) {
  flags_ = kFileBinary | kFileSequential | kFileWriteOnly;
  NetTrace(g_fileTrace, "FileC::FileC(fd %d) @ %p\n", ArgListC().Add(fd).AddPointer(this));
  if (fd_ < 0) SetError(HresultFromWin32(kErrorInvalidHandle));
  StreamRegistryC::Add(this);
}

FileC::~FileC() {
  NetTrace(g_fileTrace, "FileC::~FileC() @ %p\n", ArgListC().AddPointer(this));
  NotifyDeleting();
  StreamRegistryC::Remove(this);
  if (fd_ >= 0) close(fd_);
}

bool FileC::Readable() {
  if (fd_ < 0 || (flags_ & kFileWriteOnly) != 0) return false;
  readableSeen_ = true;
  return true;
}

bool FileC::Writable() {
  if (fd_ < 0 || (flags_ & kFileWriteOnly) == 0) return false;
  writableSeen_ = true;
  return true;
}

int FileC::PollOrFd(int mask) {
  NetTrace(g_registryTrace, "%.12T: %p->FileC::PollOrFd()\n", ArgListC().AddPointer(this));
  if ((mask & kStreamEventReadable) != 0 && Readable()) {
    Notify(kStreamEventReadable, 0);
    return kPollAgain;
  }
  if ((mask & kStreamEventWritable) != 0 && Writable()) {
    Notify(kStreamEventWritable, 0);
    return kPollAgain;
  }
  return kPollNothing;
}

int64_t FileC::read(void* buffer, int64_t length) {
  NetTrace(g_fileTrace, "File %p->read(%p, %d)\n",
           ArgListC().AddPointer(this).AddPointer(buffer).Add(static_cast<int>(length)));
  if ((GetEventMask() & kStreamEventReadable) != 0 && !readableSeen_ && !Readable()) return 0;
  readableSeen_ = false;
  ssize_t count = ::read(fd_, buffer, static_cast<size_t>(length));
  if (count < 0) {
    SetError(ErrnoToHRESULT());
  } else if (count == 0) {
    Notify(kStreamEventEnd, 0);
  }
  return count;
}

int64_t FileC::write(const void* buffer, int64_t length) {
  NetTrace(g_fileTrace, "FileC %p->write(%p, %d)\n",
           ArgListC().AddPointer(this).AddPointer(buffer).Add(static_cast<int>(length)));
  if ((GetEventMask() & kStreamEventWritable) != 0 && !writableSeen_ && !Writable()) return 0;
  writableSeen_ = false;
  const ssize_t count = ::write(fd_, buffer, static_cast<size_t>(length));
  // A short write took what there was room for and says nothing of why
  // (errno is another call's): the caller writes the rest again, and that
  // write tells the cause (a full disk).
  if (count < 0) SetError(ErrnoToHRESULT());
  return count;
}

void FileC::Cancel() {
  if (fd_ < 0) return;
  if ((flags_ & kFileWriteOnly) != 0 && fsync(fd_) != 0) SetError(ErrnoToHRESULT());
  if (close(fd_) != 0) SetError(ErrnoToHRESULT());
  fd_ = -1;
}

int64_t FileC::Seek(int64_t offset, int origin) {
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  return lseek(fd_, offset, whence);
}

InputFileC::InputFileC(const char* name, RequestOptionsC* options)
    : FileC(name, 0, false, options) {
  struct stat st {};
  if (fd_ >= 0 && fstat(fd_, &st) == 0) {
    fileSize_ = st.st_size;
    modified_ = st.st_mtime;
  }
}

InputFileC::~InputFileC() = default;

bool InputFileC::SetParam(int code, const char* value) {
  if (code == kParamRange && value != nullptr) {
    startOffset_ = *reinterpret_cast<const uint32_t*>(value);
    (void)Seek(startOffset_, 0);
  } else if (code == kParamLastModified) {
    if (value != nullptr) {
      date_ = value;
    } else {
      date_.reset();
    }
  }
  return true;
}

const char* InputFileC::GetParam(int code, int index) {
  if (index != 0) return nullptr;
  if (code == kParamRange) return reinterpret_cast<const char*>(&startOffset_);
  if (code == kParamLastModified) return date_ ? date_->c_str() : nullptr;
  return nullptr;
}

int64_t InputFileC::write(const void* /*buffer*/, int64_t /*length*/) {
  SetError(kNetErrReadOnlyStream);
  return -1;
}

int64_t InputFileC::read(void* buffer, int64_t length) {
  if (!started_) {
    started_ = true;
    const std::unique_ptr<TimeStampC> given(ParseHTTPDate(date_ ? date_->c_str() : nullptr));
    date_.reset();
    if (modified_ != 0) {
      TimeStampC stamp = TimeStampFromUnix(modified_);
      date_ = FormatHTTPDate(&stamp);
    }
    const bool notModified = given != nullptr && modified_ <= TimeStampToUnix(*given);
    if (notModified) {
      Notify(kStreamEventConnected, 304);
      Notify(kStreamEventParam, kParamLastModified);
      Notify(kStreamEventEnd, 0);
      return 0;
    }
    Notify(kStreamEventConnected, 200);
    Notify(kStreamEventParam, kParamLastModified);
    Notify(kStreamEventParam, kParamLength);
    if (startOffset_ != 0) Notify(kStreamEventParam, kParamRange);
  }
  int64_t count = FileC::read(buffer, length);
  if (count > 0) bytesRead_ += count;
  return count;
}

GUIStreamC::GUIStreamC() : EventStreamC(nullptr) {
  StreamRegistryC::Add(this);
  SetActive(false);
}

GUIStreamC::~GUIStreamC() { StreamRegistryC::Remove(this); }

int GUIStreamC::PollOrFd(int /*mask*/) { return DispatchWaiting() ? kPollAgain : kPollNothing; }

bool GUIStreamC::DispatchWaiting() {
  // Taken out through the window layer, which gives a key the window it is
  // for (the queue holds keys for no window until then).
  MSG msg{};
  bool handled = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    WYContextC* context = WYContextC::GetCurrent();
    ngi_InteractionManagerI* manager =
        context != nullptr ? context->GetInteractionManager() : nullptr;
    if (manager != nullptr) {
      manager->DispatchMessage(&msg);
    } else {
      (void)TranslateMessage(&msg);
      (void)DispatchMessageA(&msg);
    }
    handled = true;
  }
  return handled;
}

void GUIStreamC::Pause(uint32_t milliseconds) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(std::max<uint32_t>(milliseconds, 1));
  MessageQueueI& queue = ThreadMessageQueue();
  for (auto now = std::chrono::steady_clock::now(); now < end && !StreamRegistryC::StopFlag();
       now = std::chrono::steady_clock::now()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
    (void)queue.MsgWaitForMultipleObjects(0, nullptr, false, static_cast<uint32_t>(left),
                                          kQsAllInput);
    (void)DispatchWaiting();
  }
}
