// StringSetC: a hash set of strings that compares with or without case.
//
// Each entry is the string it holds (StringSetEntryC is a StringC with the
// links of a hash chain), so a set costs one allocation a string. The set
// owns its entries and deletes them when it goes; an entry deleted on its
// own while still in a set first takes itself out of it. In a set that
// ignores case, texts with the same number of code points that are equal
// after lower-casing are one key, and their hash folds case the same way,
// so Add of a text that differs only in case replaces the older entry.
#pragma once

#include <cstdint>
#include <string>

#include "common/containers/HashTableC.h"
#include "common/text/StringC.h"

class StringSetC;
class StringSetIteratorC;

class StringSetEntryC : public HashElemI, public StringC {
 public:
  explicit StringSetEntryC(const StringC& text) : StringC(text) {}
  StringSetEntryC(const StringSetEntryC&) = delete;
  StringSetEntryC& operator=(const StringSetEntryC&) = delete;
  // Takes the entry out of its set when it is still linked.
  ~StringSetEntryC() override;

  uintptr_t* NextLink() override { return &next_; }
  uintptr_t* PrevLink() override { return nullptr; }
  uint32_t* HashSlot() override { return &hash_; }
  // The address of the entry's string.
  const void* Key() override { return static_cast<const StringC*>(this); }
  // key is a StringC; the set (when it is a StringSetC) decides whether
  // case matters.
  bool KeyEquals(const void* key, HashTableC* set) override;
  // Appends the text in the ANSI code page in double quotes, then
  // "@%p(0x%X)" with the entry's address and its hash AND mask.
  void Dump(std::string& out, uint32_t mask) override;

  const StringC& Text() const { return *this; }

 private:
  uintptr_t next_ = 0;
  uint32_t hash_ = 0;
};

class StringSetC : public HashTableC {
 public:
  explicit StringSetC(bool ignoreCase);
  // Deletes every entry, then the table.
  ~StringSetC() override;

  // HashStringIgnoreCase or HashStringValue of the StringC at key.
  uint32_t Hash(const void* key) override;

  // Adds an entry holding a copy of text; an entry with an equal key is
  // taken out and deleted, so the text added last stays. Returns the new
  // entry, which the set owns.
  StringSetEntryC* Add(const StringC& text);
  bool Contains(const StringC& text) { return Find(text) != nullptr; }
  // The entry with a key equal to text, or null; the set keeps it.
  StringSetEntryC* Find(const StringC& text) {
    return static_cast<StringSetEntryC*>(HashTableC::Find(&text));
  }
  // Takes the entry equal to text out of the set and hands it to the
  // caller, who deletes it; null when there is none.
  [[nodiscard]] StringSetEntryC* Remove(const StringC& text) {
    return static_cast<StringSetEntryC*>(HashTableC::Remove(&text));
  }
  StringSetIteratorC Iterate();

  bool IgnoresCase() const { return ignoreCase_; }

 private:
  bool ignoreCase_;
};

// Walks a set; once the set changes it answers null with
// kStatusHashTableChanged (see HashIteratorC).
class StringSetIteratorC {
 public:
  explicit StringSetIteratorC(StringSetC* set) : iterator_(set, true) {}

  void Reset() { iterator_.Reset(); }
  StringSetEntryC* Current(int32_t* status = nullptr) {
    return static_cast<StringSetEntryC*>(iterator_.Current(status));
  }
  StringSetEntryC* Next(int32_t* status = nullptr) {
    return static_cast<StringSetEntryC*>(iterator_.Next(status));
  }

 private:
  HashIteratorC iterator_;
};

inline StringSetIteratorC StringSetC::Iterate() { return StringSetIteratorC(this); }
