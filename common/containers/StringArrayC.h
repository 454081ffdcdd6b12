// StringArrayC: a growable array of strings (multi-string registry values,
// option lists, split texts).
//
// Each slot of the underlying BlobArrayC holds one StringC handle, so the
// array moves strings as plain pointers and owns them: DeleteAt, RemoveAll
// and the destructor release the strings they drop. Once emptied the array
// keeps its storage for reuse until it is destroyed. Out-of-range indexes
// follow BlobArrayC: At gives null, RemoveAt and DeleteAt do nothing,
// InsertAt appends.
#pragma once

#include <cstdint>

#include "common/containers/BlobArrayC.h"
#include "common/text/StringC.h"

// Returns negative when a sorts before b, 0 when equal, positive otherwise.
// The strings are the comparison's own copies.
using StringCompareFn = int32_t (*)(void* context, StringC a, StringC b);

class StringArrayC : public BlobArrayC {
 public:
  StringArrayC();
  // Releases the strings from the last to the first, then frees the storage.
  ~StringArrayC() override;
  // Releases every string, from the last to the first; the storage stays.
  void RemoveAll() override;
  // Releases the string held at that item address.
  void DeleteElement(void* item) override;
  // Sorts in place (unstable) by compare.
  virtual void SortBy(StringCompareFn compare, void* context);
  // Ascending by the bytes of the UTF-8 forms (StringC::Compare), so
  // upper-case ASCII letters sort before lower-case ones.
  virtual void Sort();

  // Stores a copy of text at the end and returns the stored string.
  StringC* Append(const StringC& text) { return InsertAt(count_, text); }
  // The same as Append.
  StringC* Add(const StringC& text) { return Append(text); }
  // Stores a copy of text in a new slot at index (past the end appends) and
  // returns the stored string.
  StringC* InsertAt(uint32_t index, const StringC& text);
  // The string at index, null when index is out of range. Valid until the
  // array next changes.
  StringC* At(uint32_t index) const { return static_cast<StringC*>(BlobArrayC::At(index)); }
  // Takes the string at index out of the array and hands it to the caller
  // (the empty string when index is out of range).
  StringC RemoveAt(uint32_t index);
  // Releases the string at index, then closes its slot.
  void DeleteAt(uint32_t index);

  // The untyped InsertAt and Sort of BlobArrayC are hidden by the ones
  // above: a slot opened without a string would later be released as one.
};
