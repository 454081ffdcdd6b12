// A read-write stream over an open file, and OpenFileStream, which opens
// one by file name with the Windows open modes the agent passes.
//
// Files it creates get mode 0600. As on Windows, a read-only file (no owner
// write bit) is not opened for writing, whoever asks, and a folder is not
// opened at all. Open mode 1 (create always) on an existing regular file
// or on a name that does not exist yet does not write the file in place:
// the stream writes a temporary file in the same folder (0600, and for an
// existing file then the old file's permission bits and owner), which Close
// flushes and renames over the old file, so readers see either the old file
// (or none) or the whole new one, and the old file survives when writing
// fails or the writer drops the replacement (DiscardOnClose).
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileNameC.h"
#include "platform/streams/IOStreamC.h"

class PathMapperC;

// Open modes of OpenFileStream. Any other number acts as kOpenAlways.
constexpr int32_t kOpenAppend = 0;  // kOpenAlways, writes go to the end
constexpr int32_t kOpenCreateAlways = 1;
constexpr int32_t kOpenCreateNew = 2;
constexpr int32_t kOpenExisting = 3;
constexpr int32_t kOpenAlways = 4;
constexpr int32_t kOpenTruncateExisting = 5;
// Access bits.
constexpr int32_t kAccessRead = 1;
constexpr int32_t kAccessWrite = 2;

class FileStreamC : public IOStreamC {
 public:
  // Takes over fd (-1 for none).
  FileStreamC(int fd, int32_t openMode, int32_t access);
  ~FileStreamC() override;
  FileStreamC(const FileStreamC&) = delete;
  FileStreamC& operator=(const FileStreamC&) = delete;

  // Closes the file (a replacement is committed first, see above); 0 when
  // nothing is open. Returns the first failure, posted.
  int32_t Close() override;
  int32_t read(void* buffer, int32_t length) override;
  int64_t GetSize() override;
  int32_t write(const void* buffer, int32_t length) override;
  // Writes the file's data through to the disk; 0 without write access.
  int32_t Flush() override;
  // Cuts or extends the file; the position stays where it was.
  int32_t SetSize(int64_t size) override;
  bool CanRead() const override { return fd_ >= 0 && (access_ & kAccessRead) != 0; }
  bool IsOpen() const override { return fd_ >= 0; }
  bool CanWrite() const override { return fd_ >= 0 && (access_ & kAccessWrite) != 0; }
  int64_t Seek(int64_t offset, int32_t origin) override;

  int GetHandle() const { return fd_; }
  int32_t GetOpenMode() const { return openMode_; }
  int32_t GetAccess() const { return access_; }

  // Makes the stream write into the temporary file temporaryPath (already
  // open as its fd) and replace finalPath with it on Close.
  void ReplaceOnClose(std::string temporaryPath, std::string finalPath);
  // For a stream that replaces a file on Close: Close removes the temporary
  // file instead, leaving the old file as it was. For a writer that failed
  // for a reason of its own after writes that succeeded. No effect on other
  // streams.
  void DiscardOnClose() { discard_ = true; }
  bool ReplacesOnClose() const { return !temporaryPath_.empty(); }

 private:
  int fd_;
  int32_t openMode_;
  int32_t access_;
  std::string temporaryPath_;
  std::string finalPath_;
  bool writeFailed_ = false;
  bool discard_ = false;
  // Bytes of a replacement written since its data last started on its way
  // to the disk, which it does every kWriteBehindBytes.
  static constexpr uint64_t kWriteBehindBytes = 1u << 20;
  uint64_t unsentBytes_ = 0;
};

// Opens name (normalised, through the process-wide path mapper). share and
// flag are accepted for the callers' sake; Linux has no share modes. Returns
// a new stream, or null after posting: 0xE0CB0009 for append without write
// access; otherwise the Win32 error of the failure followed by 0xE0CB0010.
FileStreamC* OpenFileStream(const FileNameC& name, int32_t openMode, int32_t access, int32_t share,
                            bool flag);
FileStreamC* OpenFileStreamWith(const PathMapperC& mapper, const FileNameC& name, int32_t openMode,
                                int32_t access, int32_t share, bool flag);

// close(); a failure is posted and returned.
int32_t CloseHandleChecked(int fd);
