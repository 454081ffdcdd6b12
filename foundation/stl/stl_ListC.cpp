// stl_ListC: insertion, removal and copying of the container library's list.
#include "foundation/stl/stl_ListC.h"

#include <new>

#include "foundation/stl/stl_Iterators.h"

namespace {

// Can still return null when the default manager cannot be allocated, which is why CopyWith and
// FreeWith test for null.
stl_ObjectMemoryManagerI* OrDefault(stl_ObjectMemoryManagerI* manager) {
  return manager != nullptr ? manager : new (std::nothrow) stl_PointerCopyMemoryManagerC;
}

stl_WordT CopyWith(stl_ObjectMemoryManagerI* manager, stl_WordT word) {
  return manager != nullptr ? manager->Copy(word) : word;
}

void FreeWith(stl_ObjectMemoryManagerI* manager, stl_WordT word) {
  if (manager != nullptr) manager->Free(word);
}

}  // namespace

stl_ListC::stl_ListC(stl_ObjectMemoryManagerI* valueManager, stl_ObjectMemoryManagerI* keyManager,
                     bool sorted, bool unique)
    : sorted_(sorted ? 1 : 0),
      unique_(unique ? 1 : 0),
      valueManager_(OrDefault(valueManager)),
      keyManager_(OrDefault(keyManager)) {}

stl_ListC::stl_ListC(const stl_ListC& other)
    : sorted_(other.sorted_),
      unique_(other.unique_),
      valueManager_(other.valueManager_ != nullptr ? other.valueManager_->Clone() : nullptr),
      keyManager_(other.keyManager_ != nullptr ? other.keyManager_->Clone() : nullptr) {
  // A null manager in other is carried over as null and is no failure; only a manager that was
  // there and could not be cloned leaves the copy empty.
  if ((other.valueManager_ != nullptr && valueManager_ == nullptr) ||
      (other.keyManager_ != nullptr && keyManager_ == nullptr)) {
    return;
  }
  for (stl_ListNodeC* node = other.head_; node != nullptr; node = node->next) {
    stl_WordT value = CopyWith(valueManager_, node->value);
    stl_WordT key = CopyWith(keyManager_, node->key);
    // Links directly instead of through Insert: while this constructor runs, a virtual Compare
    // resolves to stl_ListC's own, so a derived order or equality would be lost.
    if (LinkAtTail(value, key) == nullptr) {
      // No node took these two words, so they are freed here. The nodes linked so far stay, and
      // the copy ends up shorter than other.
      FreeWith(valueManager_, value);
      FreeWith(keyManager_, key);
      return;
    }
  }
}

stl_ListC::~stl_ListC() {
  // Must come before the managers are deleted, because FreeNode hands every word to them.
  RemoveAll();
  delete valueManager_;
  delete keyManager_;
}

int32_t stl_ListC::Compare(stl_WordT a, stl_WordT b) const {
  // Compared rather than subtracted: with 64-bit words, 0x100000000 minus 0 cut to int32_t would
  // be 0 and read as equal.
  if (a < b) return -1;
  return a > b ? 1 : 0;
}

stl_ListC* stl_ListC::Insert(stl_WordT value) { return InsertElement(value, 0, false); }

stl_ListC* stl_ListC::InsertElement(stl_WordT value, stl_WordT key, bool byKey) {
  if (value == 0) return this;
  const stl_WordT element = byKey ? key : value;
  if (unique_ != 0) {
    // Scans the whole list even when it is sorted. A null return happens before anything is
    // linked, so value and key stay with the caller.
    for (stl_ListNodeC* node = head_; node != nullptr; node = node->next) {
      if (Compare(byKey ? node->key : node->value, element) == 0) return nullptr;
    }
  }
  stl_ListNodeC* before = nullptr;
  if (sorted_ != 0) {
    // Before the first element that is not smaller, so equal elements keep
    // the newest first.
    for (before = head_; before != nullptr; before = before->next) {
      // Into 1, 3 a new 2 stops at 3 and lands between them, while 4 finds no stop and goes to the
      // tail. The node's word is passed first, so a Compare that always answers 1 stops at the
      // head.
      if (Compare(byKey ? before->key : before->value, element) >= 0) break;
    }
  }
  return LinkBefore(before, value, key) != nullptr ? this : nullptr;
}

stl_ListC* stl_ListC::InsertBefore(const stl_iterator& position, stl_WordT value) {
  // A node of another list would splice the two chains together.
  if (position.GetNode() != nullptr && position.GetList() != this) return nullptr;
  // An iterator at the end has no node, so its list is not checked; a default-constructed one
  // links at the tail.
  return LinkBefore(position.GetNode(), value, 0) != nullptr ? this : nullptr;
}

void stl_ListC::Remove(stl_WordT value) { RemoveFirstEqual(value, false); }

void stl_ListC::RemoveFirstEqual(stl_WordT element, bool byKey) {
  for (stl_ListNodeC* node = head_; node != nullptr; node = node->next) {
    if (Compare(byKey ? node->key : node->value, element) == 0) {
      // Unlink comes first because FreeNode deletes the node without repairing its neighbours.
      // Returning at once leaves later equal elements in place.
      Unlink(node);
      FreeNode(node);
      return;
    }
  }
}

void stl_ListC::EraseRange(stl_ListNodeC* first, stl_ListNodeC* last) {
  // A null last is refused rather than read as the end, so the tail node itself cannot be erased
  // this way.
  if (first == nullptr || last == nullptr || first == last) return;
  // Both must be ours and last must follow first; anything else would walk
  // off the chain or into another list.
  bool firstFound = false;
  for (stl_ListNodeC* node = head_; node != nullptr && !firstFound; node = node->next) {
    firstFound = node == first;
  }
  if (!firstFound) return;
  bool lastFollows = false;
  // Both checks finish before the first node is removed, so a bad range changes nothing. In A, B,
  // C, D the range B to D removes B and C; D to B is refused here.
  for (stl_ListNodeC* node = first->next; node != nullptr && !lastFollows; node = node->next) {
    lastFollows = node == last;
  }
  if (!lastFollows) return;
  stl_ListNodeC* node = first;
  while (node != last) {
    // Saved first, since Unlink clears node->next and FreeNode deletes the node.
    stl_ListNodeC* next = node->next;
    Unlink(node);
    FreeNode(node);
    node = next;
  }
}

void stl_ListC::RemoveAll() {
  stl_ListNodeC* node = head_;
  // The list is already empty and consistent when the managers' Free is called for the detached
  // chain.
  head_ = nullptr;
  tail_ = nullptr;
  count_ = 0;
  while (node != nullptr) {
    stl_ListNodeC* next = node->next;
    FreeNode(node);
    node = next;
  }
}

stl_WordT stl_ListC::GetAt(int32_t index) const {
  // Holding index below count_ is what lets the walk skip null tests: with 32 nodes, index 31
  // takes 31 steps to the tail and 32 returns 0. The cost grows with the index.
  if (index < 0 || static_cast<uint32_t>(index) >= count_) return 0;
  stl_ListNodeC* node = head_;
  for (int32_t i = 0; i < index; ++i) node = node->next;
  return node->value;
}

void stl_ListC::Unlink(stl_ListNodeC* node) {
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    // Without a predecessor the node was the head; likewise below, without a successor it was the
    // tail. Removing a sole node makes both null.
    head_ = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  } else {
    tail_ = node->prev;
  }
  node->prev = nullptr;
  node->next = nullptr;
  --count_;
}

// The node must already be out of the chain, or be part of one that is being dropped whole as in
// RemoveAll.
void stl_ListC::FreeNode(stl_ListNodeC* node) {
  FreeWith(valueManager_, node->value);
  FreeWith(keyManager_, node->key);
  delete node;
}

stl_ListNodeC* stl_ListC::LinkAtTail(stl_WordT value, stl_WordT key) {
  return LinkBefore(nullptr, value, key);
}

stl_ListNodeC* stl_ListC::LinkBefore(stl_ListNodeC* next, stl_WordT value, stl_WordT key) {
  stl_ListNodeC* node = new (std::nothrow) stl_ListNodeC{};
  // Nothing has changed yet, so on failure the list is intact and the caller keeps both words.
  if (node == nullptr) return nullptr;
  node->value = value;
  node->key = key;
  node->next = next;
  // Must be read before next->prev or tail_ is overwritten below. In an empty list it is null, and
  // the new node becomes both head and tail.
  node->prev = next != nullptr ? next->prev : tail_;
  if (node->prev != nullptr) {
    node->prev->next = node;
  } else {
    head_ = node;
  }
  if (next != nullptr) {
    next->prev = node;
  } else {
    tail_ = node;
  }
  ++count_;
  return node;
}
