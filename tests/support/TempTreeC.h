// Test helper: a temporary directory tree, made with mkdtemp in the
// temporary folder (or a base folder the test names) and removed with
// everything in it when the object goes, read-only folders included.
// Each object has a fresh name, so tests that run in parallel never share
// a path.
#pragma once

#include <sys/types.h>

#include <string>

class TempTreeC {
 public:
  // prefix starts the folder's name ("wy-prefix-XXXXXX"); base is the
  // folder it is made in (empty: the system's temporary folder). Not
  // Valid() when the folder cannot be made there.
  explicit TempTreeC(const std::string& prefix = "wy-test", const std::string& base = "");
  ~TempTreeC();
  TempTreeC(const TempTreeC&) = delete;
  TempTreeC& operator=(const TempTreeC&) = delete;

  bool Valid() const { return !root_.empty(); }
  const std::string& Root() const { return root_; }
  // The path of relative below the root.
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string operator/(const std::string& relative) const { return Path(relative); }

  // Writes bytes to relative, making its folders (0700); returns its path.
  std::string WriteFile(const std::string& relative, const std::string& bytes) const;
  // The file's bytes, empty when it cannot be read.
  std::string ReadFile(const std::string& relative) const;
  // Makes the folder relative (mode 0700; its parent must exist).
  void MakeDirectory(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // The permission bits of relative (not following a link), 0 when missing.
  mode_t Mode(const std::string& relative) const;

  // Removes a tree as the destructor does (read-only folders included).
  static void RemoveTree(const std::string& root);

 private:
  std::string root_;
};

// The bytes of the file at path, empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Writes bytes to the file at path, replacing it and making its folders.
void WriteWholeFile(const std::string& path, const std::string& bytes);
