// The record of file information that the file service and the directory
// listers hand out.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/StringC.h"

// Kinds of FileInfoC. Entries that are not plain files keep a kind of their
// own, so that nobody opens a FIFO or a device taking it for a file.
constexpr int32_t kFileInfoFile = 0;
constexpr int32_t kFileInfoDirectory = 1;
constexpr int32_t kFileInfoSymbolicLink = 2;
constexpr int32_t kFileInfoFifo = 3;
constexpr int32_t kFileInfoSocket = 4;
constexpr int32_t kFileInfoCharacterDevice = 5;
constexpr int32_t kFileInfoBlockDevice = 6;
constexpr int32_t kFileInfoUnknown = 7;

class FileInfoC {
 public:
  FileInfoC() = default;
  virtual ~FileInfoC() = default;

  int32_t kind = kFileInfoUnknown;
  int64_t size = 0;  // bytes; 0 for a directory
  // Seconds since 1970-01-01 00:00 UTC; a creation time the file system
  // does not record is 0.
  int64_t creationTime = 0;
  int64_t lastWriteTime = 0;
  int64_t lastAccessTime = 0;
  // Where the lister knows them (0 otherwise): the device and inode, and
  // the modification and change times in nanoseconds since 1970.
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t writeNanoseconds = 0;
  int64_t changeNanoseconds = 0;
  // The entry's path on this system in its real bytes, where the lister
  // knows it (empty otherwise). A name that is not UTF-8 is spelled in its
  // FileNameC (os/paths/FileNameSpelling.h); this path is the bytes.
  std::string systemPath;
  // The entry's own name (the last component) as the lister made it for
  // its FileNameC, where the lister keeps it (empty otherwise): the same
  // text serves whoever needs the name alone.
  StringC name;
  // The open folder that holds the entry, named by the last component of
  // systemPath, where the lister has one (-1 otherwise). The lister owns
  // it: valid only until the lister's next step.
  int folderDescriptor = -1;
};
