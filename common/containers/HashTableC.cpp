// Intrusive chains, the linear-hashing table, its iterator and the hash
// functions of the common library.

#include "common/containers/HashTableC.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "base/CodePoint.h"
#include "common/text/StringC.h"

namespace {

void AppendFormatted(std::string& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Output longer than the buffer is cut, not refused: vsnprintf returns the length it wanted, so
// the append is clamped to 127 characters, the most that fit before the NUL. A negative (error)
// result appends nothing.
void AppendFormatted(std::string& out, const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length > 0) out.append(buffer, std::min(static_cast<size_t>(length), sizeof buffer - 1));
}

uintptr_t& NextOf(ListElemI* element) { return *element->NextLink(); }

HashElemI* AsHashElem(uintptr_t link) { return static_cast<HashElemI*>(ChainElement(link)); }

// The link word that holds the chain's end marker.
uintptr_t* ChainEnd(uintptr_t* head) {
  uintptr_t* link = head;
  while (!ChainIsMarker(*link)) link = &NextOf(ChainElement(*link));
  return link;
}

}  // namespace

// The next link passes through ChainElement, so an end marker prints as null; the previous link is
// printed raw.
void ListElemI::DumpLinks(std::string& out) {
  void* next = ChainElement(*NextLink());
  uintptr_t* prev = PrevLink();
  if (prev != nullptr) {
    AppendFormatted(out, "%p(n %p, p %p)", static_cast<void*>(this), next,
                    reinterpret_cast<void*>(*prev));
  } else {
    AppendFormatted(out, "%p(n %p)", static_cast<void*>(this), next);
  }
}

void* ListElemI::FindOwner() {
  uintptr_t link = *NextLink();
  if (link == 0) return nullptr;
  while (!ChainIsMarker(link)) link = NextOf(ChainElement(link));
  return reinterpret_cast<void*>(link & ~uintptr_t{1});
}

// Suits only elements made with new; an element allocated otherwise has to override this.
void HashElemI::DeleteSelf() { delete this; }

void HashElemI::Dump(std::string& out, uint32_t mask) {
  AppendFormatted(out, "%p(0x%" PRIX32 ")", static_cast<void*>(this), *HashSlot() & mask);
}

void ChainInit(uintptr_t* head, const void* owner) {
  *head = ChainMarker(owner != nullptr ? owner : head);
}

void ChainPushFront(uintptr_t* head, ListElemI* element) {
  NextOf(element) = *head;
  *head = ChainLink(element);
}

void ChainAppend(uintptr_t* head, ListElemI* element) {
  // The marker is copied into the new element before the old end word is overwritten, so the chain
  // ends at its owner again after both stores.
  uintptr_t* end = ChainEnd(head);
  NextOf(element) = *end;
  *end = ChainLink(element);
}

void ChainInsertAfter(uintptr_t* head, ListElemI* element, ListElemI* after) {
  if (after == nullptr) {
    ChainAppend(head, element);
    return;
  }
  // The head is not needed here, but after must be linked: a link of 0 would be copied into
  // element and leave it looking unlinked.
  NextOf(element) = NextOf(after);
  NextOf(after) = ChainLink(element);
}

bool ChainUnlink(uintptr_t* head, ListElemI* element) {
  if (NextOf(element) == 0) return false;
  uintptr_t target = ChainLink(element);
  // link points at the word that names the current element, either the head or a predecessor's
  // next link, so taking out the first element needs no separate case.
  for (uintptr_t* link = head; !ChainIsMarker(*link); link = &NextOf(ChainElement(*link))) {
    if (*link == target) {
      *link = NextOf(element);
      NextOf(element) = 0;
      return true;
    }
  }
  return false;
}

void ChainUnlinkAll(uintptr_t* head) {
  while (!ChainIsMarker(*head)) {
    ListElemI* first = ChainElement(*head);
    *head = NextOf(first);
    NextOf(first) = 0;
  }
}

void ChainTakeAll(uintptr_t* head, uintptr_t* other) {
  if (ChainIsMarker(*other)) return;
  // The moved elements must end at this chain's marker, or they would go on
  // naming the other owner; the emptied chain keeps its own marker.
  uintptr_t* end = ChainEnd(head);
  // Both end words and both markers are read before anything is written, since the three stores
  // below overwrite them. The early return guarantees that otherEnd lies in an element and is not
  // other itself.
  uintptr_t* otherEnd = ChainEnd(other);
  uintptr_t marker = *end;
  uintptr_t otherMarker = *otherEnd;
  *end = *other;
  *otherEnd = marker;
  *other = otherMarker;
}

// The chains must be unlinked here, while the heads still exist; the base destructor then frees
// the storage that holds them.
HashArrayC::~HashArrayC() { UnlinkChains(); }

void HashArrayC::UnlinkChains() {
  for (uint32_t i = 0; i < count_; ++i) ChainUnlinkAll(Head(i));
}

void HashArrayC::RemoveAll() {
  UnlinkChains();
  FreeStorage();
}

// Inserting may move all the heads to new storage. That does no harm to the chains, because no
// element points back at its head and the markers name the table, whose address stays the same.
uintptr_t* HashArrayC::AddBucket(const HashTableC* table) {
  auto* head = static_cast<uintptr_t*>(InsertAt(count_));
  ChainInit(head, table);
  return head;
}

// Makes the first bucket, so BucketOf has a bucket to return even in an empty table.
HashTableC::HashTableC() { Expand(); }

HashTableC::~HashTableC() = default;  // the bucket array unlinks every chain

bool HashTableC::KeyEquals(HashElemI* element, const void* key) {
  return element->KeyEquals(key, this);
}

// Buckets not split off yet are still served by the bucket they will split from. With 5 buckets
// and mask 7, hash 12 gives 4 and is used directly; hash 6 gives 6, which does not exist, so it
// falls back to 6 & 3 = 2.
uint32_t HashTableC::BucketOf(uint32_t hash) const {
  uint32_t index = hash & mask_;
  if (index >= buckets_.Count()) index = hash & (mask_ >> 1);
  return index;
}

HashElemI* HashTableC::Find(const void* key) {
  uintptr_t* head = BucketHead(BucketOf(Hash(key)));
  for (uintptr_t link = *head; !ChainIsMarker(link); link = NextOf(ChainElement(link))) {
    HashElemI* element = AsHashElem(link);
    if (KeyEquals(element, key)) return element;
  }
  return nullptr;
}

void HashTableC::Insert(HashElemI* element) {
  // Keep at most 0.9 elements a bucket, counting the new one (compared
  // exactly in integers). Growing before counting leaves the table as it
  // was when a new bucket cannot be allocated.
  while ((uint64_t{count_} + 1) * 10 > uint64_t{buckets_.Count()} * 9) Expand();
  ++changes_;
  ++count_;
  // The bucket is chosen only after any growth, as Expand changes the mask. Pushing to the front
  // makes Find return the newest of several equal keys.
  uint32_t hash = Hash(element->Key());
  *element->HashSlot() = hash;
  ChainPushFront(BucketHead(BucketOf(hash)), element);
}

// Reserve(9) stops at 10 buckets, since 90 > 90 is false. A count below the present capacity does
// nothing; the table never shrinks.
void HashTableC::Reserve(uint32_t count) {
  // The bound Insert keeps, for count elements.
  while (uint64_t{count} * 10 > uint64_t{buckets_.Count()} * 9) Expand();
}

HashElemI* HashTableC::Replace(HashElemI* element) {
  // Removal comes first because Insert puts the new element at the front, where Find would meet it
  // before the old one. Only one old element is taken out; further duplicates stay.
  HashElemI* old = Remove(element->Key());
  Insert(element);
  return old;
}

HashElemI* HashTableC::Remove(const void* key) {
  HashElemI* element = Find(key);
  if (element == nullptr || !RemoveElem(element)) return nullptr;
  return element;
}

bool HashTableC::RemoveElem(HashElemI* element) {
  // Uses the stored hash, so the key is not hashed again. An element of another table is not found
  // in this chain, and the counters then stay untouched.
  if (!ChainUnlink(BucketHead(BucketOf(*element->HashSlot())), element)) return false;
  ++changes_;
  --count_;
  return true;
}

bool HashTableC::Detach(HashElemI* element) {
  void* owner = element->FindOwner();
  if (owner == nullptr) return false;
  // The cast relies on the marker having been written by AddBucket with a HashTableC pointer; an
  // element in a chain with another kind of owner must not be passed.
  return static_cast<HashTableC*>(owner)->RemoveElem(element);
}

void HashTableC::Clear(bool deleteElements) {
  for (uint32_t i = 0; i < buckets_.Count(); ++i) {
    uintptr_t* head = BucketHead(i);
    while (!ChainIsMarker(*head)) {
      // The head is moved on and the link zeroed before DeleteSelf, because the next link lives
      // inside the element being deleted. Buckets and mask are kept, so a refilled table need not
      // grow again.
      HashElemI* first = AsHashElem(*head);
      *head = NextOf(first);
      NextOf(first) = 0;
      if (deleteElements) first->DeleteSelf();
    }
  }
  count_ = 0;
  ++changes_;
}

void HashTableC::UnlinkAll() { Clear(false); }

void HashTableC::DeleteAll() { Clear(true); }

// The mask doubles when the new bucket's index no longer fits it. Going to 3 buckets turns mask 1
// into 3 and splits bucket 0 into 2; going to 4 leaves mask 3 and splits bucket 1 into 3. The
// bucket is added first, so a failed allocation leaves the mask unchanged.
void HashTableC::Expand() {
  buckets_.AddBucket(this);
  uint32_t buckets = buckets_.Count();
  uint32_t oldMask = mask_;
  uint32_t splitMask;
  if (oldMask < buckets - 1) {
    mask_ = 2 * oldMask + 1;
    splitMask = oldMask;
  } else {
    splitMask = oldMask >> 1;
  }
  if (buckets == 1) return;  // the first bucket has nothing to split

  // The one hash bit that tells the two halves apart. In the split of bucket 0 into 2 it is 2:
  // hash 6 moves, hash 4 stays.
  uint32_t bit = ~splitMask & mask_;
  // Heads are looked up only after AddBucket, which may have moved them.
  uintptr_t* from = BucketHead((buckets - 1) & splitMask);
  uintptr_t* to = BucketHead(buckets - 1);
  uintptr_t stay;
  ChainInit(&stay, this);
  // Append through tail pointers: both chains keep the elements' order.
  uintptr_t* toEnd = to;
  uintptr_t* stayEnd = &stay;
  while (!ChainIsMarker(*from)) {
    HashElemI* element = AsHashElem(*from);
    *from = NextOf(element);
    // end is a reference to one of the two tail pointers, so the assignment at the bottom of the
    // loop advances the tail that was chosen.
    uintptr_t*& end = (*element->HashSlot() & bit) != 0 ? toEnd : stayEnd;
    NextOf(element) = *end;
    *end = ChainLink(element);
    end = &NextOf(element);
  }
  ChainTakeAll(from, &stay);
}

void HashTableC::Dump(std::string& out) {
  for (uint32_t i = 0; i < buckets_.Count(); ++i) {
    AppendFormatted(out, "[%" PRIu32 "]", i);
    for (uintptr_t link = *BucketHead(i); !ChainIsMarker(link); link = NextOf(ChainElement(link))) {
      out += ' ';
      // Prints the hash under the full mask, so an element in a bucket still to be split can show
      // a number above its bucket's index: hash 6 in bucket 2 of 5 shows 0x6.
      AsHashElem(link)->Dump(out, mask_);
    }
    out += '\n';
  }
}

HashIteratorC::HashIteratorC(HashTableC* table, bool all) : table_(table), all_(all) { Reset(); }

void HashIteratorC::Reset() {
  bucket_ = 0;
  current_ = nullptr;
  // Taking the change count afresh lets an iterator that had gone stale walk the table again.
  changes_ = table_->ChangeCount();
}

bool HashIteratorC::Changed(int32_t* status) const {
  bool changed = table_->ChangeCount() != changes_;
  // Writing 0 when nothing changed lets a caller tell the end of the walk from a changed table, as
  // both return null.
  if (status != nullptr) *status = changed ? kStatusHashTableChanged : 0;
  return changed;
}

// Searching one chain is enough as long as equal keys hash alike, which puts them in the same
// bucket. candidate must be in this chain, since its own link ends the loop.
bool HashIteratorC::SeenEarlier(uintptr_t* head, HashElemI* candidate) {
  const void* key = candidate->Key();
  for (uintptr_t link = *head; link != ChainLink(candidate); link = NextOf(ChainElement(link))) {
    if (table_->KeyEquals(AsHashElem(link), key)) return true;
  }
  return false;
}

HashElemI* HashIteratorC::Current(int32_t* status) {
  // Bucket 0 with no current element occurs only before the first step: Next leaves bucket 0 only
  // by raising bucket_, and at the end bucket_ equals the bucket count.
  if (bucket_ == 0 && current_ == nullptr) return Next(status);
  if (Changed(status)) return nullptr;
  return current_;
}

HashElemI* HashIteratorC::Next(int32_t* status) {
  // Checked before current_ is followed, because that element may have been deleted since.
  if (Changed(status)) return nullptr;
  while (bucket_ < table_->BucketCount()) {
    uintptr_t* head = table_->BucketHead(bucket_);
    HashElemI* candidate = AsHashElem(current_ == nullptr ? *head : NextOf(current_));
    while (!all_ && candidate != nullptr && SeenEarlier(head, candidate)) {
      candidate = AsHashElem(NextOf(candidate));
    }
    if (candidate != nullptr) {
      current_ = candidate;
      return candidate;
    }
    ++bucket_;
    current_ = nullptr;
  }
  return nullptr;
}

namespace {

uint32_t RotateLeft(uint32_t value, unsigned bits) {
  // bits must be 1 to 31; 0 would shift by 32, which is undefined.
  return (value << bits) | (value >> (32 - bits));
}

uint32_t MixWord(uint32_t hash, uint32_t word) {
  return word ^ RotateLeft((hash ^ word) * 1103515245u + 12345u, 6);
}

}  // namespace

uint32_t HashString(const char* text) {
  uint32_t hash = 0;
  if (text == nullptr) return hash;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint32_t word = 0;
    unsigned i = 0;
    // Stops at the NUL without reading beyond it. "abcde" gives the words 0x64636261 and 0x65.
    for (; i < 4 && p[i] != 0; ++i) word |= uint32_t{p[i]} << (8 * i);
    p += i;
    hash = MixWord(hash, word);
  }
  return hash;
}

uint32_t HashBytes(const void* bytes, uint32_t length) {
  uint32_t hash = 0;
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (length != 0) {
    uint32_t group = length < 4 ? length : 4;
    uint32_t word = 0;
    // A short last group fills the low bytes: "abcde" gives 0x61626364 and then 0x65.
    for (uint32_t i = 0; i < group; ++i) word = (word << 8) | p[i];
    p += group;
    length -= group;
    hash = MixWord(hash, word);
  }
  return hash;
}

uint32_t HashStringValue(const StringC& text) {
  const char* bytes = text.ToUtf8();
  uint32_t hash = HashBytes(bytes, static_cast<uint32_t>(text.Utf8Length()));
  text.FreeUtf8(bytes);
  return hash;
}

uint32_t HashStringIgnoreCase(const StringC& text) {
  const char* bytes = text.ToUtf8();
  const char* end = bytes + text.Utf8Length();
  uint32_t hash = 0;
  for (const char* cursor = bytes; cursor < end;) {
    uint32_t c;
    auto byte = static_cast<unsigned char>(*cursor);
    if (byte < 0x80) {
      // "A" (0x41) becomes 0x61, while digits already have the bit set. Folded non-letters merely
      // share a hash; the map's key comparison still separates them.
      c = byte | 0x20u;
      ++cursor;
    } else {
      c = CodePointToLower(Utf8Decode(&cursor));
    }
    hash += c;
    hash *= 1025;
    hash ^= hash >> 6;
  }
  text.FreeUtf8(bytes);
  hash *= 9;
  hash ^= hash >> 11;
  hash *= 32769;
  return hash;
}

HashElemI* HashTableC::FindNext(HashElemI* element, const void* key) {
  if (element == nullptr) {
    element = Find(key);
    if (element == nullptr) return nullptr;
  }
  // An unlinked element has no chain to follow.
  if (*element->NextLink() == 0) return nullptr;
  // Goes through the table's KeyEquals, as Find does, so both agree on which keys match.
  for (uintptr_t link = *element->NextLink(); !ChainIsMarker(link) && link != 0;
       link = *ChainElement(link)->NextLink()) {
    auto* candidate = static_cast<HashElemI*>(ChainElement(link));
    if (KeyEquals(candidate, key)) return candidate;
  }
  return nullptr;
}

bool HashTableC::Delete(const void* key) {
  HashElemI* element = Find(key);
  if (element == nullptr || !RemoveElem(element)) return false;
  // key is not used after this point, so it may lie inside the element being deleted.
  element->DeleteSelf();
  return true;
}
