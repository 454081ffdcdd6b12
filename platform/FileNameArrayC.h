// FileNameArrayC: an array of file names, owning or borrowing them, with
// its sort.
#pragma once

#include <cstdint>

#include "common/containers/BlobArrayC.h"
#include "common/text/StringC.h"
#include "platform/FileNameC.h"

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
