// The receiver a directory lister pushes its entries into; its answers
// steer the walk.
#pragma once

#include <cstdint>

#include "platform/FileNameC.h"

// Answers of a receiver.
constexpr int32_t kFileListGoOn = 0;
constexpr int32_t kFileListSkip = 1;            // do not enter this directory
constexpr int32_t kFileListLeaveDirectory = 2;  // skip the rest of the directory being read
constexpr int32_t kFileListStop = 3;            // end the walk

class FileListSinkI {
 public:
  virtual ~FileListSinkI() = default;
  // A regular file, or an entry whose information cannot be read. The name
  // becomes the receiver's.
  [[nodiscard]] virtual int32_t AddFile(FileNameC* name) = 0;
  // A directory (or a link the walk treats as one). The name becomes the
  // receiver's.
  [[nodiscard]] virtual int32_t AddDirectory(FileNameC* name) = 0;
  // directory could not be opened; errorNumber is the errno of the
  // failure. directory stays the lister's.
  [[nodiscard]] virtual int32_t OnError(FileNameC* directory, int32_t errorNumber) = 0;
  // Anything that is neither a regular file nor a directory: a symbolic
  // link that is not entered, a FIFO, a socket or a device, with its kind
  // (platform/listers/FileListerI.h). These never reach AddFile, so a
  // receiver that opens what it is given cannot block on a FIFO or read a
  // device. By default the name is dropped and the walk goes on. The name
  // becomes the receiver's.
  [[nodiscard]] virtual int32_t AddOther(FileNameC* name, int32_t kind) {
    (void)kind;
    delete name;
    return kFileListGoOn;
  }
};
