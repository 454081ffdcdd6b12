// The tree of name spaces of the class registry. A full name has the form
// "space.space:leaf": name-space parts separated by "." and ended by the
// first ":"; a name without ":" is a leaf of the root. Names are stored
// and compared in lower case, byte for byte after that. Each name space
// keeps its leaves in a hash table of class entries.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "common/containers/HashTableC.h"
#include "common/text/StringC.h"
#include "foundation/containers/RingListC.h"

// One name of a name space: the lower-case leaf name (the key) and its
// class id.
class ComClassEntryC : public HashElemI {
 public:
  ComClassEntryC(const StringC& name, const GuidT& clsid) : name_(name), clsid_(clsid) {}
  ~ComClassEntryC() override;
  ComClassEntryC(const ComClassEntryC&) = delete;
  ComClassEntryC& operator=(const ComClassEntryC&) = delete;

  uintptr_t* NextLink() override { return &next_; }
  uintptr_t* PrevLink() override { return nullptr; }
  uint32_t* HashSlot() override { return &hash_; }
  // The address of the name (a StringC).
  const void* Key() override { return &name_; }
  // key is a StringC: equal when of the same length and the same bytes.
  bool KeyEquals(const void* key, HashTableC* table) override;

  const StringC& Name() const { return name_; }
  const GuidT& ClassId() const { return clsid_; }

 private:
  StringC name_;
  GuidT clsid_;
  uintptr_t next_ = 0;
  uint32_t hash_ = 0;
};

// The names of one name space; keys are StringC, hashed over their UTF-8
// bytes. The table owns its entries.
class ComClassTableC : public HashTableC {
 public:
  ComClassTableC() = default;
  ~ComClassTableC() override;
  uint32_t Hash(const void* key) override { return HashKey(*static_cast<const StringC*>(key)); }
  static uint32_t HashKey(const StringC& key);
};

class ComNameSpaceC {
 public:
  // A name space called name (lower-cased) below parent (null for the
  // root, whose name is empty); it does not link itself into the parent.
  ComNameSpaceC(const StringC& name, ComNameSpaceC* parent);
  // Unlinks from the parent's children, deletes every child and every
  // entry.
  virtual ~ComNameSpaceC();
  ComNameSpaceC(const ComNameSpaceC&) = delete;
  ComNameSpaceC& operator=(const ComNameSpaceC&) = delete;

  // first: the first name-space part, rest: what follows it (both lower
  // case). True when rest is the leaf (first ended at ":", or the name has
  // no ":" and first is empty), false when more levels follow.
  static bool SplitName(const StringC& name, StringC* first, StringC* rest);
  // The text after the first ":" (the whole name without one), lower case.
  static StringC LeafName(const StringC& name);

  // The name space that holds name's leaf, or null when it does not exist.
  // A part equal to this space's own name names this space itself.
  ComNameSpaceC* FindNameSpace(const StringC& name);
  // Makes every name space of name that is missing, below this one.
  void CreateNameSpace(const StringC& name);

  // The leaf of name gets clsid here, replacing an earlier entry. S_OK.
  int32_t AddClass(const StringC& name, const GuidT& clsid);
  // Removes the leaf of name; S_OK also when there is none.
  int32_t RemoveClass(const StringC& name);
  // The class id of the leaf of name; REGDB_E_CLASSNOTREG (with *out
  // zero) when there is none.
  int32_t FindClass(const StringC& name, GuidT* out);

  const StringC& Name() const { return name_; }
  ComNameSpaceC* Parent() const { return parent_; }
  // The child called name (lower case), or null.
  ComNameSpaceC* Child(const StringC& name);

 private:
  StringC name_;
  ComNameSpaceC* parent_;
  RingListC children_;  // ComNameSpaceC*, creation order, deleted by this
  ComClassTableC classes_;
};
