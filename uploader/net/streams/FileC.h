// Files as streams of the upload library. FileC is a plain file that is
// always ready; InputFileC answers like an HTTP GET (status 200 or 304 and
// the length), so that the URL layer treats a local file like a web
// resource; GUIStreamC lets the registry's loop dispatch the thread's
// window messages while the network stack waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "uploader/net/streams/StreamC.h"

class RequestOptionsC;

// Open flags as the agent gives them (the Windows runtime's values).
constexpr int32_t kFileWriteOnly = 0x1;
constexpr int32_t kFileSequential = 0x20;
constexpr int32_t kFileCreate = 0x100;
constexpr int32_t kFileTruncate = 0x200;
constexpr int32_t kFileBinary = 0x8000;
// The permission bit that matters: the file may be written.
constexpr int32_t kFilePermWrite = 0x80;

// Opens name ("\" and "/" separators, runs of "\" taken as one, mapped by
// the platform's path mapper) with the flags above and O_CLOEXEC; a
// created file is 0600 with the write bit in mode, 0400 without, whatever
// the umask. "-" is refused. The descriptor, or -1 with errno set (and
// *status the 0x8007xxxx code of a name the mapper refuses).
int OpenFileHandle(const char* name, int32_t flags, int32_t mode, int32_t* status = nullptr);

class FileC : public SeekableStreamC {
 public:
  // mode 0 opens for reading; any other mode creates (when missing) and
  // opens for writing, truncating when truncate is set. A failed open
  // leaves no descriptor and the error as the stream's error.
  FileC(const char* name, int32_t mode, bool truncate, RequestOptionsC* options);
  // Writes to fd, a file the caller opened for writing; the stream owns it.
  FileC(int fd, RequestOptionsC* options);
  ~FileC() override;

  int PollOrFd(int mask) override;
  void Cancel() override;
  int64_t read(void* buffer, int64_t length) override;
  int64_t write(const void* buffer, int64_t length) override;
  bool Readable() override;
  bool Writable() override;
  int64_t Seek(int64_t offset, int origin) override;

  int Descriptor() const { return fd_; }

 protected:
  int fd_ = -1;
  int32_t flags_;
  RequestOptionsC* options_;
};

class InputFileC : public FileC {
 public:
  InputFileC(const char* name, RequestOptionsC* options);
  ~InputFileC() override;

  // 13: pointer to a 32-bit start offset; 20: an If-Modified-Since date.
  bool SetParam(int code, const char* value) override;
  const char* GetParam(int code, int index) override;
  int64_t GetLength() override { return fileSize_; }
  bool SetLength(int64_t length) override {
    fileSize_ = length;
    return true;
  }
  int64_t read(void* buffer, int64_t length) override;
  int64_t write(const void* buffer, int64_t length) override;

 private:
  bool started_ = false;
  int64_t startOffset_ = 0;
  int64_t bytesRead_ = 0;
  int64_t endOffset_ = 0;
  int32_t partIndex_ = 0;
  int64_t fileSize_ = 0;
  int64_t modified_ = 0;  // seconds since 1970, 0 = unknown
  // The Last-Modified text: the caller's If-Modified-Since until the read
  // starts, then the file's own time.
  std::optional<std::string> date_;
};

class GUIStreamC : public EventStreamC {
 public:
  GUIStreamC();
  ~GUIStreamC() override;
  int GetEventMask() override { return 0x3E; }
  // Dispatches every waiting message of the thread: kPollAgain when one
  // was handled.
  int PollOrFd(int mask) override;
  // Dispatches every waiting message of the thread as the run's own pump
  // does (a key to the window with the focus, such as an open menu, a
  // click to the window holding the capture, through the interaction
  // manager's accelerators); true when one was handled. Any wait of the
  // upload on the thread that shows the run's windows calls it.
  static bool DispatchWaiting();
  // Waits milliseconds (a zero time still yields the processor for one)
  // as every wait of the upload does: the thread's window messages are
  // dispatched meanwhile, and a stop of the run ends it.
  static void Pause(uint32_t milliseconds);
};
