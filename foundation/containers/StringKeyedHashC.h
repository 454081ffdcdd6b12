// A hash table keyed by strings, with or without case, that owns its
// elements.
//
// Elements derive from StringKeyedHashElemC and add their values (the
// option map and the inventory's hash elements do). Insertion, lookup,
// removal and iteration are those of HashTableC; the key passed to Find
// and Remove is the address of a StringC.
#pragma once

#include <cstdint>
#include <string>

#include "common/containers/HashTableC.h"
#include "common/text/StringC.h"

class StringKeyedHashElemC;

class StringKeyedHashC : public HashTableC {
 public:
  explicit StringKeyedHashC(bool ignoreCase = false);
  // Deletes every element still in the table.
  ~StringKeyedHashC() override;

  // HashStringIgnoreCase or HashStringValue of the StringC at key.
  uint32_t Hash(const void* key) override;

  bool IgnoresCase() const { return ignoreCase_ != 0; }

  // Lookups by the key's text.
  StringKeyedHashElemC* FindKey(const StringC& key);

 private:
  // A 32-bit word, as the table's layout has it.
  int32_t ignoreCase_;
};

class StringKeyedHashElemC : public HashElemI {
 public:
  // Holds a copy of key; not linked, hash 0.
  explicit StringKeyedHashElemC(const StringC& key);
  // An element still linked in a table takes itself out of it first.
  ~StringKeyedHashElemC() override;
  StringKeyedHashElemC(const StringKeyedHashElemC&) = delete;
  StringKeyedHashElemC& operator=(const StringKeyedHashElemC&) = delete;

  uintptr_t* NextLink() override { return &next_; }
  uintptr_t* PrevLink() override { return nullptr; }
  uint32_t* HashSlot() override { return &hash_; }
  // The address of the element's StringC key.
  const void* Key() override { return &key_; }
  // Same length in characters and equal texts, ignoring case when the
  // table does.
  bool KeyEquals(const void* key, HashTableC* table) override;
  // Appends the key's "system-8" text in double quotes, then
  // "@%p(0x%lX)": the element's address and its hash AND mask.
  void Dump(std::string& out, uint32_t mask) override;

  const StringC& KeyText() const { return key_; }
  bool IsLinked() const { return next_ != 0; }

 private:
  StringC key_;
  uintptr_t next_ = 0;
  uint32_t hash_ = 0;
};
