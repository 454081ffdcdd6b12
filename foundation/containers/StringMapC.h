// StringMapC: a map from text keys to text values on the string-keyed hash
// table, with keys compared with or without case as chosen when the map is
// made. The registry layer keeps its preference section table in one; the
// package cache and the upload library keep their own.
//
// The map owns its elements: inserting hands an element over, and the map
// deletes every element it still holds when it goes. Lookup and insertion
// are the hash table's; Put and Lookup are shorthands over them.
#pragma once

#include "common/text/StringC.h"
#include "foundation/containers/StringKeyedHashC.h"

class StringMapElementC : public StringKeyedHashElemC {
 public:
  StringMapElementC(const StringC& key, const StringC& value);
  ~StringMapElementC() override;

  const StringC& Value() const { return value_; }

 private:
  StringC value_;
};

class StringMapC : public StringKeyedHashC {
 public:
  explicit StringMapC(bool ignoreCase);
  ~StringMapC() override;

  // Adds a new element for key and value; false only when memory runs out.
  // A key already present keeps answering with its first value.
  bool Put(const StringC& key, const StringC& value);
  // The value stored for key, or null when there is none. The pointer stays
  // valid while the element is in the map.
  const StringC* Lookup(const StringC& key);
};
