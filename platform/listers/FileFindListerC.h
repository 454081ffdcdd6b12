// A lister that accepts only files whose names end with one of a list of
// endings (compared exactly, with case). Directories are not accepted, so
// a receiver never gets them, but the walk still enters them when it
// descends.
#pragma once

#include <cstdint>

#include "common/containers/StringArrayC.h"
#include "platform/listers/FileListerC.h"

class FileFindListerC : public FileListerC {
 public:
  // A lister with no endings yet (it accepts nothing).
  FileFindListerC(const FileNameC& directory, int32_t flags);

  // Appends a copy of every text of endings. 1 for null, 0x8007000E when
  // memory runs out, else 0.
  int32_t AddEndings(StringArrayC* endings);
  // False for directories; true for other entries whose normalised full
  // name ends with one of the endings.
  bool Accept(const FileNameC& fullName, bool isDirectory) override;

 private:
  StringArrayC endings_;
};
