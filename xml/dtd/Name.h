// Names of the validating parser and the maps keyed by them.
//
// A Name is a value holding one tracked text (xml/dtd/TrackedAlloc.h):
// copying it makes a new tracked copy of the text, destroying it releases
// nothing. The parser folds element, attribute and keyword names to upper
// case as it scans them; entity names keep their case. Equality is byte for
// byte; order is by unsigned bytes, a missing text below every text.
//
// map_NameKey is a sorted stl_MapC without duplicate keys whose managers
// copy pointers and free nothing: keys are Name pointers, iteration runs in
// byte order of the names, an insert of a key already present is refused.
// Past a few entries the map keeps an index of its keys beside the list, so
// a look-up or an insert costs the logarithm of the entries, not a walk:
// documents with tens of thousands of IDs, attributes or declarations read
// in time proportional to their size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "foundation/stl/stl_MapC.h"

class Name {
 public:
  Name() = default;
  // A tracked copy of text; no text for null.
  explicit Name(const char* text);
  Name(const char* text, size_t length);
  Name(const Name& other);
  Name& operator=(const Name& other);
  ~Name() = default;

  // The text; null when there is none.
  const char* GetText() const { return text_; }
  // Both texts null, or both present and equal byte for byte.
  bool Equals(const Name& other) const;
  bool EqualsText(const char* text) const;
  bool Less(const Name& other) const;

  // Points the name at text without copying (the parser's scratch name over
  // its name buffer). The text must outlive the name's use.
  void Borrow(const char* text) { text_ = const_cast<char*>(text); }

 private:
  char* text_ = nullptr;
};

// A tracked Name (kind 24) over a tracked copy of text.
Name* NewName(const char* text);

// -1 when a sorts below b, 0 when equal, 1 otherwise; for texts.
int32_t CompareNameTexts(const char* a, const char* b);

// Entries are added with Add and taken out with Remove and RemoveAll (which
// keep the index); the list's other ways of inserting and erasing are not
// used on it.
class map_NameKey : public stl_MapC {
 public:
  map_NameKey() = default;
  // The index points into this map's own nodes.
  map_NameKey(const map_NameKey&) = delete;
  map_NameKey& operator=(const map_NameKey&) = delete;
  ~map_NameKey() override = default;

  // -1, 0 or 1 by Name::Less and Name::Equals of the keys.
  int32_t Compare(stl_WordT a, stl_WordT b) const override;
  // The node whose key equals name; null when none.
  stl_ListNodeC* Find(const Name& name) const;
  // The same by the key's text.
  stl_ListNodeC* FindText(const char* text) const;
  // The value of name's entry; 0 when absent.
  stl_WordT Lookup(const Name& name) const;
  stl_WordT LookupText(const char* text) const;
  // Inserts key (borrowed) with value; false when an equal key is present
  // or value is 0.
  bool Add(const Name* key, stl_WordT value);
  // Removes the entry whose key (a Name pointer) equals key's text.
  void Remove(stl_WordT key);
  // Empties the map (its nodes only).
  void RemoveAll();

 private:
  // The entries at which the index is built; below, a walk of the list is
  // as quick.
  static constexpr uint32_t kIndexFrom = 16;
  struct TextLessT {
    bool operator()(const char* a, const char* b) const { return CompareNameTexts(a, b) < 0; }
  };
  void BuildIndex();

  // Key text to its node, once the map has held kIndexFrom entries.
  std::map<const char*, stl_ListNodeC*, TextLessT> index_;
  bool indexed_ = false;
};
