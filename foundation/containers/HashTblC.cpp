// The prime-stepped chained hash table of the agent.

#include "foundation/containers/HashTblC.h"

#include <new>

const uint32_t HashTblC::kDefaultSizes[] = {
    31,     47,      67,      83,      103,     127,     167,     211,    263,
    311,    467,     701,     1049,    1579,    2371,    3557,    5347,   8039,
    12071,  18119,   29387,   47417,   76829,   124181,  200927,  325187, 526067,
    851801, 1377347, 2228507, 3605741, 5834207, 9440021, 15274667};
const int32_t HashTblC::kDefaultSizeCount =
    static_cast<int32_t>(sizeof kDefaultSizes / sizeof kDefaultSizes[0]);

namespace {

bool IsMarker(uintptr_t link) { return (link & 1u) != 0; }

HashElementC* ElementOf(uintptr_t link) {
  return (link == 0 || IsMarker(link)) ? nullptr : reinterpret_cast<HashElementC*>(link);
}

uintptr_t* AllocateBuckets(uint32_t count, uintptr_t marker) {
  auto* buckets = new (std::nothrow) uintptr_t[count];
  if (buckets != nullptr) {
    for (uint32_t i = 0; i < count; ++i) buckets[i] = marker;
  }
  return buckets;
}

}  // namespace

HashTblC::HashTblC(int32_t keyPosition, bool ownsElements, const uint32_t* sizes, int32_t sizeCount)
    : keyPosition_(keyPosition), owns_(ownsElements), sizes_(sizes), sizeCount_(sizeCount) {
  if (sizes_ == nullptr || sizeCount_ < 1) {
    sizes_ = kDefaultSizes;
    sizeCount_ = kDefaultSizeCount;
  }
  // A size of 0 would leave no bucket to hash into.
  if (sizes_[0] != 0) buckets_ = AllocateBuckets(sizes_[0], Marker());
}

HashTblC::~HashTblC() {
  RemoveAll(false);
  delete[] buckets_;
}

uintptr_t HashTblC::Marker() const { return reinterpret_cast<uintptr_t>(this) | 1u; }

uint32_t HashTblC::BucketOf(uint32_t bucketCount, const void* key) {
  uint32_t index = Hash(bucketCount, key);
  return index < bucketCount ? index : index % bucketCount;
}

bool HashTblC::UnlinkFrom(uintptr_t* head, HashElementC* element) {
  const uintptr_t target = reinterpret_cast<uintptr_t>(element);
  for (uintptr_t* link = head; !IsMarker(*link) && *link != 0; link = &ElementOf(*link)->next_) {
    if (*link == target) {
      *link = element->next_;
      element->next_ = 0;
      return true;
    }
  }
  return false;
}

void HashTblC::Dispose(HashElementC* element) {
  if (owns_) delete element;
}

bool HashTblC::Insert(HashElementC* element, HashElementC** replaced) {
  if (replaced != nullptr) *replaced = nullptr;
  // A linked element would be put into a second chain and corrupt both.
  if (element == nullptr || element->next_ != 0 || buckets_ == nullptr) return false;
  ResetIteration();

  if (sizeIndex_ + 1 < sizeCount_) {
    const uint64_t current = sizes_[sizeIndex_];
    const uint64_t next = sizes_[sizeIndex_ + 1];
    if (next > current && count_ > current + 2 * (next - current)) Rehash(sizeIndex_ + 1);
  }

  const void* key = KeyOf(element);
  uintptr_t* head = &buckets_[BucketOf(BucketCount(), key)];
  for (uintptr_t link = *head; !IsMarker(link); link = ElementOf(link)->next_) {
    HashElementC* old = ElementOf(link);
    if (KeyEquals(key, KeyOf(old))) {
      UnlinkFrom(head, old);
      --count_;
      if (owns_) {
        delete old;
      } else if (replaced != nullptr) {
        *replaced = old;
      }
      break;
    }
  }

  element->next_ = *head;
  *head = reinterpret_cast<uintptr_t>(element);
  ++count_;
  return true;
}

bool HashTblC::Remove(HashElementC* element) {
  if (element == nullptr) return false;
  if (buckets_ == nullptr || element->next_ == 0) return true;
  ResetIteration();
  uintptr_t* head = &buckets_[BucketOf(BucketCount(), KeyOf(element))];
  if (UnlinkFrom(head, element)) {
    --count_;
    Dispose(element);
    ShrinkIfNeeded();
  }
  return true;
}

HashElementC* HashTblC::Find(const void* key) {
  if (key == nullptr || buckets_ == nullptr) return nullptr;
  for (uintptr_t link = buckets_[BucketOf(BucketCount(), key)]; !IsMarker(link);
       link = ElementOf(link)->next_) {
    HashElementC* element = ElementOf(link);
    if (KeyEquals(key, KeyOf(element))) return element;
  }
  return nullptr;
}

bool HashTblC::RemoveKey(const void* key, HashElementC** removed) {
  if (key == nullptr) return false;
  if (removed != nullptr) *removed = nullptr;
  ResetIteration();
  HashElementC* element = Find(key);
  if (element == nullptr) return true;
  UnlinkFrom(&buckets_[BucketOf(BucketCount(), KeyOf(element))], element);
  --count_;
  if (owns_) {
    delete element;
  } else if (removed != nullptr) {
    *removed = element;
  }
  ShrinkIfNeeded();
  return true;
}

void HashTblC::RemoveAll(bool deleteElements) {
  ResetIteration();
  if (buckets_ == nullptr) return;
  const uint32_t bucketCount = BucketCount();
  for (uint32_t i = 0; i < bucketCount; ++i) {
    while (!IsMarker(buckets_[i])) {
      HashElementC* first = ElementOf(buckets_[i]);
      buckets_[i] = first->next_;
      first->next_ = 0;
      if (owns_ || deleteElements) delete first;
    }
  }
  count_ = 0;
}

void HashTblC::ResetIteration() {
  iterBucket_ = -1;
  iterElement_ = nullptr;
}

HashElementC* HashTblC::NextElement() {
  if (buckets_ == nullptr) return nullptr;
  if (iterElement_ != nullptr && !IsMarker(iterElement_->next_)) {
    iterElement_ = ElementOf(iterElement_->next_);
    return iterElement_;
  }
  const int64_t bucketCount = BucketCount();
  while (iterBucket_ + 1 < bucketCount) {
    ++iterBucket_;
    if (!IsMarker(buckets_[iterBucket_])) {
      iterElement_ = ElementOf(buckets_[iterBucket_]);
      return iterElement_;
    }
  }
  iterBucket_ = bucketCount;
  iterElement_ = nullptr;
  return nullptr;
}

void HashTblC::ShrinkIfNeeded() {
  if (sizeIndex_ > 0 && count_ < sizes_[sizeIndex_ - 1]) Rehash(sizeIndex_ - 1);
}

void HashTblC::Rehash(int32_t newIndex) {
  const uint32_t oldCount = BucketCount();
  const uint32_t newCount = sizes_[newIndex];
  if (newCount == 0) return;
  uintptr_t* fresh = AllocateBuckets(newCount, Marker());
  if (fresh == nullptr) return;  // keep working at the old size
  ResetIteration();
  for (uint32_t i = 0; i < oldCount; ++i) {
    while (!IsMarker(buckets_[i])) {
      HashElementC* element = ElementOf(buckets_[i]);
      buckets_[i] = element->next_;
      // Appending keeps the relative order of elements that meet again.
      uintptr_t* end = &fresh[BucketOf(newCount, KeyOf(element))];
      while (!IsMarker(*end)) end = &ElementOf(*end)->next_;
      element->next_ = *end;
      *end = reinterpret_cast<uintptr_t>(element);
    }
  }
  delete[] buckets_;
  buckets_ = fresh;
  sizeIndex_ = newIndex;
}
