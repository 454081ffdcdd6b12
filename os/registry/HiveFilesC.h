// The hive files a store has met in its folders, each with the status of
// what was read of it (its device, inode, size and times, whether it is
// there, read, refused or damaged), and a count of the loads and unloads
// that changed the tree. Files keep their index for the store's life: the
// tree's keys and values name their file by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "os/registry/RegFileFormat.h"

class HiveFilesC {
 public:
  // The status of a file or folder as stat gives it.
  struct StampT {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modified = 0;  // ns
    int64_t changed = 0;   // ns
    bool operator==(const StampT&) const = default;
  };
  struct FileT {
    size_t folder = 0;
    std::string name;
    StampT stamp;  // of what was read (or failed to be read)
    bool present = false;
    bool loaded = false;
    bool denied = false;  // exists, but this account may not read it
    // Given up part-way because the process was told to stop: the process
    // is ending, so the file is not read again (its folder refuses writes).
    bool stopped = false;
    std::string error;
    // The error last named in a warning, so each is told once.
    std::string told;
    // The form the file came in, kept when it is saved.
    RegFileEncodingT encoding = RegFileEncodingT::kUtf8;
  };

  size_t Count() const { return files_.size(); }
  FileT& operator[](size_t id) { return files_[id]; }
  const FileT& operator[](size_t id) const { return files_[id]; }
  auto begin() { return files_.begin(); }
  auto end() { return files_.end(); }
  auto begin() const { return files_.begin(); }
  auto end() const { return files_.end(); }

  // A new file of the folder, not read yet; its index.
  int32_t Add(size_t folder, std::string name) {
    FileT file;
    file.folder = folder;
    file.name = std::move(name);
    files_.push_back(std::move(file));
    return static_cast<int32_t>(files_.size() - 1);
  }

  // Whether a file of the folder that is there did not read whole.
  bool FolderDamaged(size_t folder) const {
    for (const FileT& file : files_) {
      if (file.folder == folder && file.present && !file.error.empty()) return true;
    }
    return false;
  }

  // Loads and unloads of files so far, so what is laid over the files is
  // laid again only after a change.
  uint64_t Changes() const { return changes_; }
  void NoteChange() { ++changes_; }

 private:
  std::vector<FileT> files_;
  uint64_t changes_ = 0;
};
