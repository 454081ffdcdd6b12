// The agent's side of file names: the owning array of names with its sort,
// the wildcard matcher and the C-string path join.
//
// FileNameC itself is declared in common/files/FileNameC.h, as one class with the
// common library; the members only the agent uses are defined in
// platform/FileNameC.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/containers/BlobArrayC.h"
#include "common/files/FileNameC.h"
#include "common/text/StringC.h"

// Receives the context given to the sort, then the two names; negative, 0
// or positive as for any comparison.
using FileNameCompareFn = int32_t (*)(void* context, const FileNameC* first,
                                      const FileNameC* second);

// An array of FileNameC pointers. An owning array deletes its names when it
// is destroyed (from the last to the first); RemoveAll only drops the
// pointers, whoever owns them.
class FileNameArrayC : public ObjArrayC {
 public:
  explicit FileNameArrayC(bool owns) : owns_(owns) {}
  ~FileNameArrayC() override;

  // Deletes one name; null is ignored.
  void DeleteElement(void* object) override;
  // Sorts in place with compare (unstable).
  virtual void SortBy(FileNameCompareFn compare, void* context);
  // SortBy with FileNameC::CompareByShortPath.
  virtual void Sort();

  bool Owns() const { return owns_; }
  // Appends name; an owning array takes it over.
  void Add(FileNameC* name) { InsertObjectAt(Count(), name); }
  FileNameC* GetAt(uint32_t index) const { return static_cast<FileNameC*>(ObjectAt(index)); }

 private:
  bool owns_;
};

// Matches text against a pattern of "*" (any run) and "?" (one code point);
// without caseSensitive both sides are compared in lower case.
bool WildcardMatch(const StringC& text, const StringC& pattern, bool caseSensitive);

// Joins name to directory: a "\" goes between them unless directory is
// empty or already ends with "\", "/" or ":"; separators that end the
// joined name are then cut, except the name's first character and a
// separator right after ":". The result goes to destination, or into
// directory itself when destination is null or directory. size is the
// size in bytes of the buffer written (destination, or directory when
// joining in place); nothing is written past it. Returns that buffer, or
// null when an argument is null or the result does not fit (a separate
// destination then holds "", an in-place directory is left unchanged).
char* JoinPath(char* directory, const char* name, char* destination, size_t size);
