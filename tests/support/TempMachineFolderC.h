// Test helper: a machine folder in a fresh temporary directory, copied from
// a fixture under tests/fixtures/machines/ or filled by the test, and
// removed again at the end of the test. Tests never use a fixture in
// place, because the layers write into the machine folder. (Inline, so
// that the support library itself needs no GoogleTest: benchmarks link it
// too.)
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/Fixtures.h"
#include "tests/support/TempTreeC.h"

class TempMachineFolderC {
 public:
  // An empty machine folder.
  TempMachineFolderC() : tree_("wy-machine") {
    EXPECT_TRUE(tree_.Valid()) << "cannot make a temporary folder";
  }
  // A copy of tests/fixtures/machines/<fixture>.
  explicit TempMachineFolderC(const std::string& fixture) : TempMachineFolderC() {
    std::error_code error;
    std::filesystem::copy(FixtureMachinePath(fixture), Path(),
                          std::filesystem::copy_options::recursive, error);
    EXPECT_FALSE(error) << "copying fixture " << fixture << ": " << error.message();
  }
  TempMachineFolderC(const TempMachineFolderC&) = delete;
  TempMachineFolderC& operator=(const TempMachineFolderC&) = delete;

  const std::string& Path() const { return tree_.Root(); }

  // Writes a file below the folder, making its folders.
  void Write(const std::string& relative, const std::string& text) const {
    const std::string file = tree_.WriteFile(relative, text);
    EXPECT_EQ(ReadWholeFile(file), text) << "writing " << file;
  }
  // Adds text at the end of a file below the folder (machine.ini lines).
  void Append(const std::string& relative, const std::string& text) const {
    Write(relative, tree_.ReadFile(relative) + text);
  }

 private:
  TempTreeC tree_;
};
