// The agent's intrusive lists over ListElemI elements: ListSingleUncountedC
// (a bare chain), ListSingleC (adds the tail and the count) and ListDoubleC
// (keeps the elements' previous links as well), all behind ListI.
//
// Elements carry their own links (common/containers/HashTableC.h), so a list allocates
// nothing and never owns or deletes its elements: whoever made an element
// deletes it, after taking it out of its list. The chain ends in the
// owner's end marker, so an element can find the object its list belongs to
// (GetOwner, ListElemI::FindOwner).
//
// An element whose next link is not 0 is already in a list; adding it again
// would tie two chains together, so the add operations refuse it.
#pragma once

#include <cstdint>

#include "common/containers/HashTableC.h"

class ListI {
 public:
  virtual ~ListI() = default;
  virtual int32_t GetCount() = 0;
  virtual bool Contains(ListElemI* element) = 0;
  // False (changing nothing) for a null element or one already linked.
  virtual bool AddTail(ListElemI* element) = 0;
  virtual bool AddHead(ListElemI* element) = 0;
  // False when the element is not in the list.
  virtual bool Remove(ListElemI* element) = 0;
  // Takes every element out; none is deleted.
  virtual void RemoveAll() = 0;
  // The address in the chain's end marker (the list itself when it was made
  // without an owner).
  virtual void* GetOwner() = 0;
  // Walks from start (or from the head when start is null) to the end
  // marker and makes it owner's; returns the previous owner, or null when
  // start is not linked.
  virtual void* SetOwner(void* owner, ListElemI* start) = 0;
};

class ListSingleUncountedC : public ListI {
 public:
  // The chain ends in owner's marker, or the list's own when owner is null.
  explicit ListSingleUncountedC(void* owner = nullptr);
  ListSingleUncountedC(const ListSingleUncountedC&) = delete;
  ListSingleUncountedC& operator=(const ListSingleUncountedC&) = delete;
  // Does not touch the elements: the owner empties the list first.
  ~ListSingleUncountedC() override = default;

  // Counts by walking the chain.
  int32_t GetCount() override;
  bool Contains(ListElemI* element) override;
  bool AddTail(ListElemI* element) override;
  bool AddHead(ListElemI* element) override;
  bool Remove(ListElemI* element) override;
  void RemoveAll() override;
  void* GetOwner() override;
  void* SetOwner(void* owner, ListElemI* start) override;

  // The first element, or null when the list is empty.
  ListElemI* GetHead() const { return ChainElement(head_); }
  // The element after element, or null at the end.
  static ListElemI* GetNext(ListElemI* element) { return ChainElement(*element->NextLink()); }

 protected:
  static bool IsAddable(ListElemI* element) {
    return element != nullptr && *element->NextLink() == 0;
  }

  uintptr_t head_;
};

class ListSingleC : public ListSingleUncountedC {
 public:
  explicit ListSingleC(void* owner = nullptr) : ListSingleUncountedC(owner) {}

  int32_t GetCount() override { return count_; }
  bool AddTail(ListElemI* element) override;
  bool AddHead(ListElemI* element) override;
  // Links element after after (at the tail when after is null). False for
  // an element that cannot be added or an after that is not linked.
  virtual bool InsertAfter(ListElemI* element, ListElemI* after);
  bool Remove(ListElemI* element) override;

  ListElemI* GetTail() const { return tail_; }

 protected:
  ListElemI* tail_ = nullptr;
  int32_t count_ = 0;
};

class ListDoubleC : public ListSingleC {
 public:
  explicit ListDoubleC(void* owner = nullptr) : ListSingleC(owner) {}

  // Elements without a previous link cannot be added.
  bool AddTail(ListElemI* element) override;
  bool AddHead(ListElemI* element) override;
  bool InsertAfter(ListElemI* element, ListElemI* after) override;
  // Takes the element out through its own links without a walk. False when
  // the element is not linked, and when its links say it is the first or
  // last element of a list but it is not this list's. (A middle element of
  // another list cannot be told apart without a walk: callers must not pass
  // one.)
  bool Remove(ListElemI* element) override;

  // The element before element, or null for the first.
  static ListElemI* GetPrev(ListElemI* element) {
    uintptr_t* prev = element->PrevLink();
    return prev != nullptr ? ChainElement(*prev) : nullptr;
  }
};
