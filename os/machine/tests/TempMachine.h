// Test helper: a machine folder in a fresh temporary directory, copied from
// a fixture under tests/fixtures/machines/ or filled by the test, and
// removed again at the end of the test. Tests never use a fixture in
// place, because the layers write into the machine folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class TempMachineFolderC {
 public:
  // An empty machine folder.
  TempMachineFolderC() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wy-machine-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    EXPECT_FALSE(path_.empty()) << "cannot make a temporary folder";
  }
  // A copy of tests/fixtures/machines/<fixture>.
  explicit TempMachineFolderC(const std::string& fixture) : TempMachineFolderC() {
    std::error_code error;
    std::filesystem::copy(std::string(WY_FIXTURES_DIR) + "/machines/" + fixture, path_,
                          std::filesystem::copy_options::recursive, error);
    EXPECT_FALSE(error) << "copying fixture " << fixture << ": " << error.message();
  }
  ~TempMachineFolderC() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  TempMachineFolderC(const TempMachineFolderC&) = delete;
  TempMachineFolderC& operator=(const TempMachineFolderC&) = delete;

  const std::string& Path() const { return path_; }

  // Writes a file below the folder, making its folders.
  void Write(const std::string& relative, const std::string& text) const {
    std::filesystem::path file = std::filesystem::path(path_) / relative;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    EXPECT_TRUE(out.good()) << "writing " << file;
  }

 private:
  std::string path_;
};
