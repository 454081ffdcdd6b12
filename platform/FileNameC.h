// FileNameC: a path value split into UNC prefix, drive, root and rest,
// with the joins, normalisation, component queries and comparisons the
// agent and the upload library make of it.
//
// The separators are "\" and "/"; ":" ends a drive letter and is a plain
// character anywhere else (Linux names may hold it). After Parse the rest
// holds the components separated by single backslashes, with no separator
// at its start or end; the drive letter is upper case (0 when there is
// none); a UNC name ("\\server\share\x") is always rooted and its rest
// starts with the server. Any text is accepted; nothing is reported. The
// value is only text: turning it into a Linux path is the job of the path
// mapper (os/paths), which only CompareByShortPath consults.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text/StringC.h"

class FileNameC {
 public:
  FileNameC() = default;
  // Keeps the text and splits it.
  explicit FileNameC(const StringC& path);
  // SetJoined of the directory's GetName and name; the empty name when
  // directory is null.
  FileNameC(const FileNameC* directory, const StringC& name);
  FileNameC(const StringC& directory, const StringC& name);
  FileNameC(const FileNameC& other) = default;
  FileNameC& operator=(const FileNameC& other) = default;
  virtual ~FileNameC() = default;

  // Splits path into the fields, replacing what was there.
  void Parse(const StringC& path);
  // Places name in directory: a directory of exactly "." adds nothing, any
  // other non-empty one gets one backslash between itself and name (whose
  // leading separators go); the joined text is then parsed again.
  void SetJoined(const StringC& directory, const StringC& name);

  // The whole name: GetPathText of the rest.
  StringC GetName() const;
  // Whether GetName() would be this text (UTF-8), found without making it.
  bool NameEquals(std::string_view text) const;
  // "\\" for a UNC name; otherwise the drive letter and ":" when there is a
  // drive, then "\" when rooted; then tail.
  StringC GetPathText(const StringC& tail) const;
  // The full name with "." and ".." components resolved where the text
  // allows (a ".." with nothing before it stays). Every file-system
  // operation starts from this text.
  StringC GetNormalizedName() const;
  // The last component of the rest after ending is removed from it
  // (RemoveSuffix); the whole rest when it has no separator.
  StringC GetBaseName(const StringC& ending) const;
  // GetName with oldEnding removed (RemoveSuffix) and newEnding appended.
  FileNameC ReplaceSuffix(const StringC& newEnding, const StringC& oldEnding) const;
  // The text after the last c in the last component; empty when none.
  StringC GetExtension(uint32_t c) const;
  // GetPathText of the rest up to its last backslash ("C:" gives "C:",
  // a relative name without backslash the empty text).
  StringC GetDirectory() const;
  FileNameC GetParent() const;

  const StringC& GetRest() const { return rest_; }
  char GetDriveLetter() const { return drive_; }
  bool IsRooted() const { return rooted_; }
  bool IsUnc() const { return unc_; }
  // Components of the rest (drive and root are none); GetComponent gives
  // the empty text for an index out of range.
  int32_t GetComponentCount() const;
  StringC GetComponent(int32_t index) const;
  // A drive alone (with or without root), a lone root, or a UNC server.
  bool IsRoot() const;
  // True when this name is directory or lies below it; components compare
  // ignoring case.
  bool IsWithin(const FileNameC& directory) const;
  // 0 when both names are the same existing file (same device and inode);
  // otherwise the full names compared ignoring case (and, for two
  // different existing files, then with case, so they never compare equal).
  int32_t CompareByShortPath(const FileNameC& other) const;

 protected:
  StringC rest_;
  char drive_ = 0;
  bool rooted_ = false;
  bool unc_ = false;
};

// Cuts ending off text when it is not empty, not longer than text and
// equal to text's end ignoring case.
void RemoveSuffix(StringC& text, const StringC& ending);
