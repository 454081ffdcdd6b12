// The growable arrays of the common library and its one sort routine.
//
// BlobArrayC keeps items of a fixed byte size as plain bytes: it moves them
// with block moves and never constructs, copies or destroys them itself; a
// subclass destroys an item through DeleteElement. ObjArrayC holds object
// pointers (HashArrayC, the chain heads of a hash table, is in
// common/containers/HashTableC.h). Every array grows by
// the same rule (32, 64, 128, 224, 352, ... items) and frees its storage
// when its last item goes. Out-of-range indexes are not errors: At gives
// null, RemoveAt and DeleteAt do nothing, InsertAt appends. A failed
// allocation, or a capacity that would not fit the 32-bit counts, raises
// std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns negative when a sorts before b, 0 when equal, positive otherwise.
// The context given to the sort comes first.
using QuickSortCompareFn = int32_t (*)(void* context, const void* a, const void* b);

// Sorts count items of size bytes in place (unstable). Needs no heap memory
// for items of up to 256 bytes. compare is never called for 0 or 1 items.
void QuickSort(void* base, uint32_t count, uint32_t size, QuickSortCompareFn compare,
               void* context);

// The capacity after the one given: the smallest multiple of 32 above one
// and a half times it. Raises std::bad_alloc when that many items of
// elementSize bytes cannot be counted in 32 bits or addressed in memory, so
// a grown array is never shorter than its count says.
uint32_t ArrayGrowCapacity(uint32_t capacity, size_t elementSize);

class BlobArrayC {
 public:
  explicit BlobArrayC(uint32_t elementSize);
  BlobArrayC(const BlobArrayC&) = delete;
  BlobArrayC& operator=(const BlobArrayC&) = delete;

  // Frees the storage; the items are not destroyed.
  virtual ~BlobArrayC();
  // Count and capacity 0, storage freed; the items are not destroyed.
  virtual void RemoveAll();
  // Destroys the item at that address.
  virtual void DeleteElement(void* item) = 0;
  // Enlarges the storage to the next capacity.
  virtual void Grow();

  // Opens a slot at index (an index at or past the end appends) and returns
  // its address; the caller fills it.
  void* InsertAt(uint32_t index);
  void RemoveAt(uint32_t index);
  // DeleteElement of the item, then RemoveAt.
  void DeleteAt(uint32_t index);
  void* At(uint32_t index) const;
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  uint32_t ElementSize() const { return elementSize_; }
  void Sort(QuickSortCompareFn compare, void* context);

 protected:
  void FreeStorage();

  uint32_t elementSize_;
  unsigned char* storage_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// Object pointers whose deletion a subclass defines. The array itself never
// deletes an object: RemoveAll and the destructor only drop the pointers.
class ObjArrayC : public BlobArrayC {
 public:
  ObjArrayC() : BlobArrayC(sizeof(void*)) {}

  // Receives the stored pointer, not the item's address.
  void DeleteElement(void* object) override = 0;

  // Takes the pointer out of the array and returns it (null when index is
  // out of range); the object stays alive.
  void* RemoveAt(uint32_t index);
  // DeleteElement of the stored pointer, then RemoveAt.
  void DeleteAt(uint32_t index);
  // The stored pointer, null when index is out of range.
  void* ObjectAt(uint32_t index) const;
  // Stores object in a new slot at index (past the end appends).
  void InsertObjectAt(uint32_t index, void* object);
};
