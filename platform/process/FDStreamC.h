// Byte streams over plain descriptors, and an anonymous pipe built from
// them.
//
// FDInputStreamC reads from a descriptor, FDOutputStreamC writes to one;
// both report failures like the other streams (posted to the calling
// thread's error buffer, then returned). CommPipeC is both at once over the
// two ends of a pipe, and chooses for each end whether a child process
// inherits it. A descriptor below 0 means "not open"; unlike a Windows
// handle, descriptor 0 is a real one (standard input).
//
// The end of a pipe (read returning 0 once every writer has closed it) is
// reported as ERROR_BROKEN_PIPE, as Windows reports it, so a reader that
// drains a child's output knows it has everything.
#pragma once

#include <cstdint>

#include "platform/streams/InputStreamC.h"
#include "platform/streams/OutputStreamC.h"

class FDInputStreamC : public InputStreamC {
 public:
  FDInputStreamC(int fd, bool owns);
  // Closes the descriptor when the stream owns it.
  ~FDInputStreamC() override;
  FDInputStreamC(const FDInputStreamC&) = delete;
  FDInputStreamC& operator=(const FDInputStreamC&) = delete;

  // 0 when not open; otherwise the result of closing (posted on failure).
  // The descriptor is -1 afterwards, so closing twice is harmless.
  int32_t Close() override;
  // The bytes read; 0 at the end of a file. -1 after posting: 0xE0CB0006
  // when not open, the Win32 error of a failed read, ERROR_BROKEN_PIPE
  // (0x8007006D) at the end of a pipe.
  int32_t read(void* buffer, int32_t length) override;
  // -1 after posting 0xE0CB0005 when not open, or the Win32 error.
  int64_t GetSize() override;

  int GetInputHandle() const { return fd_; }
  // Bytes that a read would return now without waiting; -1 when unknown.
  int32_t Available() const;

 protected:
  int fd_;
  bool owns_;
};

class FDOutputStreamC : public OutputStreamC {
 public:
  FDOutputStreamC(int fd, bool owns);
  ~FDOutputStreamC() override;
  FDOutputStreamC(const FDOutputStreamC&) = delete;
  FDOutputStreamC& operator=(const FDOutputStreamC&) = delete;

  int32_t Close() override;
  // Writes until every byte is out; 0xE0CB0008 when not open, the Win32
  // error of a failed write (ERROR_BROKEN_PIPE for a pipe nobody reads).
  int32_t write(const void* buffer, int32_t length) override;
  // 0 when not open; fsync, whose failure is posted and returned (a pipe
  // or terminal, which keeps nothing to flush, succeeds).
  int32_t Flush() override;
  // Cuts or extends the file to size and leaves the position where it
  // was; 0xE0CB000B when not open.
  int32_t SetSize(int64_t size) override;
  // The new position from the start; -1 after posting 0xE0CB0007 when not
  // open, or the Win32 error (a pipe cannot seek).
  int64_t Seek(int64_t position);
  int64_t Tell();

  int GetOutputHandle() const { return fd_; }

 protected:
  int fd_;
  bool owns_;

 private:
  int64_t Move(int64_t offset, int whence);
};

// Both ends of an anonymous pipe: the input half reads the read end, the
// output half writes the write end; both own their descriptors. Every
// descriptor is made close-on-exec; an end asked to be inheritable is
// handed to a child explicitly by whoever starts it (ProcessC duplicates
// it onto the child's standard descriptor), so no other child started
// meanwhile by another thread inherits it.
class CommPipeC : public FDInputStreamC, public FDOutputStreamC {
 public:
  // A failed pipe gives two streams that are not open, after posting the
  // Win32 error.
  CommPipeC(bool readInheritable, bool writeInheritable);
  ~CommPipeC() override;

  bool IsReadInheritable() const { return readInheritable_; }
  bool IsWriteInheritable() const { return writeInheritable_; }
  // Closes the write end only (the parent's copy, once a child holds it).
  int32_t CloseWriteEnd() { return FDOutputStreamC::Close(); }

 private:
  bool readInheritable_;
  bool writeInheritable_;
};

// Sets or clears the close-on-exec flag the other way round: inherit true
// clears it. 0, or the Win32 error (posted).
[[nodiscard]] int32_t SetHandleInheritance(int fd, bool inherit);
