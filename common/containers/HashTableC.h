// Intrusive chains and the hash table of the common library.
//
// Elements carry their own next link, so linking and unlinking allocate
// nothing. A chain head and every next link are one pointer-sized word
// holding the next element's address, or the end marker: the address of the
// chain's owner with the low bit set (elements are at least 2-byte aligned,
// so the low bit tells the two apart). A next link of 0 means the element is
// in no chain. Following the links from any linked element therefore ends
// at its owner, which is how an element finds the table it is in.
//
// HashTableC grows by linear hashing, one bucket at a time, keeping at most
// 0.9 elements a bucket; each element keeps its hash so splits never hash a
// key again. The table never owns its elements (tables that do delete them
// in their own destructors with DeleteAll). Duplicate keys are allowed.
#pragma once

#include <cstdint>
#include <string>

#include "common/containers/BlobArrayC.h"
#include "os/status/StatusCodes.h"

class HashTableC;
class StringC;

// HashIteratorC returns kStatusHashTableChanged once its table has changed.

class ListElemI {
 public:
  virtual ~ListElemI() = default;
  // The element's next-link word.
  virtual uintptr_t* NextLink() = 0;
  // The element's previous-link word, or null for singly linked elements.
  virtual uintptr_t* PrevLink() = 0;
  // Appends "%p(n %p, p %p)" (element, next element or null at the end,
  // previous element), or "%p(n %p)" without a previous link.
  virtual void DumpLinks(std::string& out);

  // The owner named by the end marker of the element's chain, null when the
  // element is not linked.
  void* FindOwner();
};

class HashElemI : public ListElemI {
 public:
  // The element's stored 32-bit hash.
  virtual uint32_t* HashSlot() = 0;
  // Address of the element's key.
  virtual const void* Key() = 0;
  virtual bool KeyEquals(const void* key, HashTableC* table) = 0;
  // Deletes the element through its virtual destructor.
  virtual void DeleteSelf();
  // Appends "%p(0x%lX)": the element's address and its hash AND mask.
  virtual void Dump(std::string& out, uint32_t mask);
};

// End marker of a chain owned by owner.
inline uintptr_t ChainMarker(const void* owner) { return reinterpret_cast<uintptr_t>(owner) | 1u; }
inline bool ChainIsMarker(uintptr_t link) { return (link & 1u) != 0; }
// The element a link names; null for a marker or 0.
inline ListElemI* ChainElement(uintptr_t link) {
  return (link == 0 || ChainIsMarker(link)) ? nullptr : reinterpret_cast<ListElemI*>(link);
}
inline uintptr_t ChainLink(ListElemI* element) { return reinterpret_cast<uintptr_t>(element); }

// The head holds owner's end marker, or its own when owner is null.
void ChainInit(uintptr_t* head, const void* owner);
// The element becomes the first one of the chain.
void ChainPushFront(uintptr_t* head, ListElemI* element);
// The element becomes the last one, before the marker.
void ChainAppend(uintptr_t* head, ListElemI* element);
// Links element after the element after, or at the end when after is null.
void ChainInsertAfter(uintptr_t* head, ListElemI* element, ListElemI* after);
// False when the element is not linked or not in this chain; otherwise the
// element is taken out and its next link becomes 0.
bool ChainUnlink(uintptr_t* head, ListElemI* element);
// Unlinks every element (none is deleted); the head keeps its marker.
void ChainUnlinkAll(uintptr_t* head);
// Moves the elements of the chain at other to the end of this one; both
// chains keep their own end markers, so the moved elements now name this
// chain's owner and the other chain is empty.
void ChainTakeAll(uintptr_t* head, uintptr_t* other);

// The bucket heads of a hash table, one link word each. Emptying or
// destroying the array first unlinks every chain (each element's next link
// becomes 0); elements are never deleted.
class HashArrayC : public BlobArrayC {
 public:
  HashArrayC() : BlobArrayC(sizeof(uintptr_t)) {}
  ~HashArrayC() override;

  void RemoveAll() override;
  void DeleteElement(void*) override {}

  // Appends a head holding the end marker of table and returns its address
  // (valid until the next insertion).
  uintptr_t* AddBucket(const HashTableC* table);
  uintptr_t* Head(uint32_t index) const { return static_cast<uintptr_t*>(At(index)); }

 private:
  void UnlinkChains();
};

class HashTableC {
 public:
  // One bucket, mask 0.
  HashTableC();
  HashTableC(const HashTableC&) = delete;
  HashTableC& operator=(const HashTableC&) = delete;

  // Unlinks every element (none is deleted) and frees the buckets.
  virtual ~HashTableC();
  virtual uint32_t Hash(const void* key) = 0;
  // By default asks the element, passing this table.
  virtual bool KeyEquals(HashElemI* element, const void* key);

  // The first element of the key's bucket with an equal key, or null.
  HashElemI* Find(const void* key);
  // Links the element; an element with an equal key already present stays.
  void Insert(HashElemI* element);
  // Grows the table now to what inserting elements up to count in all
  // would grow it to, so those insertions split no bucket (a split walks
  // a chain of elements spread over memory). The table is then as it would
  // have without it once it holds count elements. Raises std::bad_alloc
  // when memory runs out.
  void Reserve(uint32_t count);
  // Unlinks the element with an equal key, if any, and returns it (the
  // caller owns it now), then inserts element.
  HashElemI* Replace(HashElemI* element);
  // Unlinks and returns the element with that key, or null.
  HashElemI* Remove(const void* key);
  // False, changing nothing, when the element is not linked in this table.
  bool RemoveElem(HashElemI* element);
  // Removes a linked element from whatever table holds it; false when it is
  // not linked.
  static bool Detach(HashElemI* element);
  void UnlinkAll();
  // Unlinks every element and calls its DeleteSelf.
  void DeleteAll();
  // The next element after element in its bucket chain whose key equals
  // key (duplicate keys are allowed); with a null element the search starts
  // after the element Find returns. Null when there is none, when no element
  // has the key, and when element is not linked.
  HashElemI* FindNext(HashElemI* element, const void* key);
  // Unlinks the element with key and deletes it through DeleteSelf; false
  // when no element has the key.
  bool Delete(const void* key);

  uint32_t Count() const { return count_; }
  uint32_t Mask() const { return mask_; }
  uint32_t BucketCount() const { return buckets_.Count(); }
  // Incremented by every insertion, removal and clearing.
  uint32_t ChangeCount() const { return changes_; }
  // The bucket a hash value belongs to.
  uint32_t BucketOf(uint32_t hash) const;
  uintptr_t* BucketHead(uint32_t index) const { return buckets_.Head(index); }
  // Appends every element as "[i] " followed by its Dump, one bucket a line.
  void Dump(std::string& out);

 protected:
  // Adds one bucket and splits one older bucket into it.
  void Expand();

 private:
  void Clear(bool deleteElements);

  uint32_t count_ = 0;
  uint32_t mask_ = 0;
  HashArrayC buckets_;
  uint32_t changes_ = 0;
};

// Walks a table bucket by bucket, each chain from its front. An iterator
// that is not for all elements returns each key once (the element nearest
// its chain's front). Once the table changes the iterator only answers null
// with kStatusHashTableChanged.
class HashIteratorC {
 public:
  HashIteratorC(HashTableC* table, bool all);

  void Reset();
  // The current element; before the first step this is Next.
  HashElemI* Current(int32_t* status);
  // The next element, or null at the end.
  HashElemI* Next(int32_t* status);

 private:
  bool Changed(int32_t* status) const;
  bool SeenEarlier(uintptr_t* head, HashElemI* candidate);

  HashTableC* table_;
  uint32_t bucket_ = 0;
  HashElemI* current_ = nullptr;
  uint32_t changes_ = 0;
  bool all_;
};

// Hashes with 32-bit unsigned arithmetic; the empty input hashes to 0.
// HashString reads NUL-terminated bytes four at a time, first byte lowest;
// HashBytes reads them four at a time, first byte highest.
uint32_t HashString(const char* text);
uint32_t HashBytes(const void* bytes, uint32_t length);
// HashBytes over the UTF-8 bytes.
uint32_t HashStringValue(const StringC& text);
// A hash that ignores case: ASCII bytes are folded by OR-ing 0x20 (which
// also folds a few non-letters, "@" into "`"), other characters by the
// lower-case table, so texts that differ only in case hash alike.
uint32_t HashStringIgnoreCase(const StringC& text);
