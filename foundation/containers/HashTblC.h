// HashTblC: the agent's older chained hash table, whose bucket count steps
// through a fixed table of prime sizes.
//
// Elements derive from HashElementC, which carries the bucket chain's next
// link. The table finds an element's key at a fixed byte offset from the
// start of its HashElementC part (given at construction) and leaves hashing
// and key comparison to a derived table. A chain ends in the table's end
// marker (the table's address with the low bit set), so a linked element
// never has a null link; a null link means the element is in no table.
//
// The table grows one size step when an insertion finds more elements than
// current + 2 x (next - current), and shrinks one step when a removal
// leaves fewer elements than the previous size. Rehashing keeps the order
// of the elements that share a bucket.
//
// The iteration cursor (ResetIteration, NextElement) is reset by every
// change of the table, so a caller that removes elements while walking
// starts again from the first bucket instead of following a stale element.
#pragma once

#include <cstdint>

class HashElementC {
 public:
  HashElementC() = default;
  // The link is the table's business: a copy starts outside any table.
  HashElementC(const HashElementC&) : next_(0) {}
  HashElementC& operator=(const HashElementC&) { return *this; }
  virtual ~HashElementC() = default;

  // The next link: the next element of the bucket, the table's end marker,
  // or 0 while the element is in no table.
  uintptr_t NextLink() const { return next_; }
  bool IsLinked() const { return next_ != 0; }

 private:
  friend class HashTblC;
  uintptr_t next_ = 0;
};

class HashTblC {
 public:
  // The default size table: 34 primes from 31 to 15274667.
  static const uint32_t kDefaultSizes[];
  static const int32_t kDefaultSizeCount;

  // keyPosition: byte offset of the key from the start of each element's
  // HashElementC part. ownsElements: the table deletes the elements it
  // removes, replaces or still holds when destroyed. sizes: ascending bucket
  // counts, kept by pointer (it must outlive the table); null or a count
  // below 1 selects the default table. The table starts at the first size.
  HashTblC(int32_t keyPosition, bool ownsElements, const uint32_t* sizes = nullptr,
           int32_t sizeCount = 0);
  HashTblC(const HashTblC&) = delete;
  HashTblC& operator=(const HashTblC&) = delete;
  // Unlinks every element, deleting it when the table owns its elements.
  virtual ~HashTblC();

  // The bucket of a key: an index below bucketCount (an index out of range
  // is taken modulo bucketCount).
  virtual uint32_t Hash(uint32_t bucketCount, const void* key) = 0;
  // wanted is the key looked up or inserted, stored the key of an element
  // already in the table; derived tables may match asymmetrically.
  virtual bool KeyEquals(const void* wanted, const void* stored) = 0;

  // Links element at the head of its bucket, first taking out an element
  // with an equal key: an owning table deletes it, otherwise it is handed
  // back through replaced (or, without replaced, just unlinked and left to
  // its current user). False for a null element, for an element that is
  // already linked in a table, and when the table has no buckets.
  bool Insert(HashElementC* element, HashElementC** replaced = nullptr);
  // Unlinks that very element when it is in this table (deleting it when
  // owning) and may shrink the table. True for any non-null element, present
  // or not.
  bool Remove(HashElementC* element);
  // The first element of the key's bucket whose key equals key; null for a
  // null key or when none.
  HashElementC* Find(const void* key);
  // Unlinks the first element whose key equals key: deleted when owning,
  // else handed out through removed (when given). Shrinks when it should.
  // False only for a null key; true whether or not an element was found.
  bool RemoveKey(const void* key, HashElementC** removed = nullptr);
  // Unlinks every element; each is deleted when the table owns its elements
  // or deleteElements is set. The size does not change.
  void RemoveAll(bool deleteElements);

  // Puts the cursor before the first bucket.
  void ResetIteration();
  // The element after the cursor (bucket by bucket, each chain from its
  // head), or null once every bucket is passed.
  HashElementC* NextElement();

  // Moves back one size step when the count is below the previous size.
  void ShrinkIfNeeded();

  uint32_t Count() const { return count_; }
  uint32_t BucketCount() const { return buckets_ != nullptr ? sizes_[sizeIndex_] : 0; }
  bool OwnsElements() const { return owns_; }

 protected:
  const void* KeyOf(const HashElementC* element) const {
    return reinterpret_cast<const char*>(element) + keyPosition_;
  }

 private:
  uintptr_t Marker() const;
  uint32_t BucketOf(uint32_t bucketCount, const void* key);
  // Takes element out of the chain at head; false when it is not there.
  bool UnlinkFrom(uintptr_t* head, HashElementC* element);
  void Dispose(HashElementC* element);
  // Moves every element into a new bucket array of sizes_[newIndex]; keeps
  // the old size when the new array cannot be allocated.
  void Rehash(int32_t newIndex);

  int32_t keyPosition_;
  bool owns_;
  const uint32_t* sizes_;
  int32_t sizeCount_;
  int32_t sizeIndex_ = 0;
  uint32_t count_ = 0;
  uintptr_t* buckets_ = nullptr;
  // Iteration cursor: the bucket walked (-1 before the first) and the
  // element last returned in it (null before its first element).
  int64_t iterBucket_ = -1;
  HashElementC* iterElement_ = nullptr;
};
