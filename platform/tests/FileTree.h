// Test helper: a temporary tree (tests/support/TempTreeC.h) that also gives
// the agent's file name of a path below it.
#pragma once

#include <string>

#include "common/text/StringC.h"
#include "platform/FileNameC.h"
#include "tests/support/TempTreeC.h"

class FileTreeC : public TempTreeC {
 public:
  // base: the folder the tree is made in (empty: the temporary folder).
  explicit FileTreeC(const std::string& base = "") : TempTreeC("wy-files", base) {}

  // The agent's name of a path below the root.
  FileNameC Name(const std::string& relative) const {
    return FileNameC(StringC::FromUtf8(Path(relative)));
  }
};
