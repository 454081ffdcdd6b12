// The temporary tree of tests.
#include "tests/support/TempTreeC.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// Makes a freshly named folder and keeps its path in root_, the only state; the other members put
// relative names below it and leave reading and writing to the two free functions at the end. An
// empty root_ marks a failed start: Path would then give "/name", so check Valid() before using
// the tree.
TempTreeC::TempTreeC(const std::string& prefix, const std::string& base) {
  std::error_code error;
  const std::string folder =
      base.empty() ? std::filesystem::temp_directory_path(error).string() : base;
  // No temporary folder (TMPDIR names none): no tree, rather than one at
  // the file system's root.
  if (folder.empty()) return;
  std::string pattern = folder + "/" + prefix + "-XXXXXX";
  // mkdtemp fills in the X's in pattern's own buffer, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
}

TempTreeC::~TempTreeC() {
  if (!root_.empty()) RemoveTree(root_);
}

void TempTreeC::RemoveTree(const std::string& root) {
  // Read-only folders are made writable first so everything can go.
  nftw(
      root.c_str(),
      [](const char* path, const struct stat* info, int type, FTW*) {
        // Deleting an entry needs write permission on its folder, not on the entry, so only
        // folders change: 0555 becomes 0755.
        if (type == FTW_D) chmod(path, (info->st_mode & 07777) | S_IRWXU);
        return 0;
      },
      16, FTW_PHYS);
  nftw(
      root.c_str(),
      [](const char* path, const struct stat*, int type, FTW*) {
        // FTW_DEPTH reports a folder after its contents, so rmdir finds it empty; FTW_PHYS has a
        // link itself unlinked, never followed. A failed removal ends the walk.
        return type == FTW_DP ? rmdir(path) : unlink(path);
      },
      16, FTW_DEPTH | FTW_PHYS);
}

std::string TempTreeC::WriteFile(const std::string& relative, const std::string& bytes) const {
  const std::string path = Path(relative);
  WriteWholeFile(path, bytes);
  return path;
}

std::string TempTreeC::ReadFile(const std::string& relative) const {
  return ReadWholeFile(Path(relative));
}

void TempTreeC::MakeDirectory(const std::string& relative) const {
  mkdir(Path(relative).c_str(), 0700);
}

bool TempTreeC::Exists(const std::string& relative) const {
  struct stat info {};
  // lstat also finds a link whose target is missing.
  return lstat(Path(relative).c_str(), &info) == 0;
}

mode_t TempTreeC::Mode(const std::string& relative) const {
  struct stat info {};
  return lstat(Path(relative).c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty() && !std::filesystem::exists(parent, error)) {
    std::filesystem::create_directories(parent, error);
  }
  // The unnamed stream closes at the end of this statement, so a read straight afterwards sees the
  // bytes.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
