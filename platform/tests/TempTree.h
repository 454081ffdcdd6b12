// A temporary directory tree for file tests: made with mkdtemp, removed
// with everything in it when the test ends.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/files/FileNameC.h"
#include "common/text/StringC.h"

// Creates a uniquely named folder under a base folder and removes it with its contents on
// destruction; in between, the helpers turn relative paths into files, folders and modes below it.
// All of them share the root path, which stays empty when creation failed, so tests check Valid
// before using the tree. Copying is disabled because two owners would delete the same folder.
class TempTreeC {
 public:
  explicit TempTreeC(const char* base = "/tmp") {
    std::string pattern = std::string(base) + "/wy-files-XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs the string's writable buffer.
    char* made = mkdtemp(pattern.data());
    root_ = made != nullptr ? made : "";
  }
  ~TempTreeC() {
    if (root_.empty()) return;
    // Read-only folders are made writable first so everything can go.
    nftw(
        root_.c_str(),
        [](const char* path, const struct stat* info, int type, FTW*) {
          // Deleting an entry needs write and search permission on its folder; the other mode bits
          // are kept.
          if (type == FTW_D) chmod(path, (info->st_mode & 07777) | S_IRWXU);
          return 0;
        },
        16, FTW_PHYS);
    nftw(
        root_.c_str(),
        [](const char* path, const struct stat*, int type, FTW*) {
          // FTW_DEPTH visits contents before their folder, so rmdir meets an empty one; FTW_PHYS
          // makes links be unlinked, not followed.
          return type == FTW_DP ? rmdir(path) : unlink(path);
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  TempTreeC(const TempTreeC&) = delete;
  TempTreeC& operator=(const TempTreeC&) = delete;

  bool Valid() const { return !root_.empty(); }
  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  // The agent's name of a path below the root.
  FileNameC Name(const std::string& relative) const {
    return FileNameC(StringC::FromUtf8(Path(relative)));
  }

  void WriteFile(const std::string& relative, const std::string& bytes) const {
    std::ofstream(Path(relative), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void MakeDirectory(const std::string& relative) const { mkdir(Path(relative).c_str(), 0700); }
  bool Exists(const std::string& relative) const {
    struct stat info {};
    // lstat looks at a link itself, so a dangling link counts as existing.
    return lstat(Path(relative).c_str(), &info) == 0;
  }
  mode_t Mode(const std::string& relative) const {
    struct stat info {};
    return lstat(Path(relative).c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }

 private:
  std::string root_;
};
