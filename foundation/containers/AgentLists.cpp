// The intrusive list classes of the agent.

#include "foundation/containers/AgentLists.h"

namespace {

uintptr_t& NextOf(ListElemI* element) { return *element->NextLink(); }

bool HasPrevLink(ListElemI* element) { return element->PrevLink() != nullptr; }

}  // namespace

// ListSingleUncountedC

ListSingleUncountedC::ListSingleUncountedC(void* owner) {
  ChainInit(&head_, owner != nullptr ? owner : static_cast<void*>(this));
}

int32_t ListSingleUncountedC::GetCount() {
  int32_t count = 0;
  for (ListElemI* e = GetHead(); e != nullptr; e = GetNext(e)) ++count;
  return count;
}

bool ListSingleUncountedC::Contains(ListElemI* element) {
  if (element == nullptr) return false;
  for (ListElemI* e = GetHead(); e != nullptr; e = GetNext(e)) {
    if (e == element) return true;
  }
  return false;
}

bool ListSingleUncountedC::AddTail(ListElemI* element) {
  if (!IsAddable(element)) return false;
  ChainAppend(&head_, element);
  return true;
}

bool ListSingleUncountedC::AddHead(ListElemI* element) {
  if (!IsAddable(element)) return false;
  ChainPushFront(&head_, element);
  return true;
}

bool ListSingleUncountedC::Remove(ListElemI* element) {
  return element != nullptr && ChainUnlink(&head_, element);
}

void ListSingleUncountedC::RemoveAll() {
  while (ListElemI* first = GetHead()) {
    if (!Remove(first)) break;  // cannot happen for a sound chain; never spin
  }
}

void* ListSingleUncountedC::GetOwner() {
  if (ChainIsMarker(head_)) return reinterpret_cast<void*>(head_ & ~uintptr_t{1});
  return GetHead()->FindOwner();
}

void* ListSingleUncountedC::SetOwner(void* owner, ListElemI* start) {
  uintptr_t* link = &head_;
  if (start != nullptr) {
    if (NextOf(start) == 0) return nullptr;
    link = &NextOf(start);
  }
  while (!ChainIsMarker(*link)) link = &NextOf(ChainElement(*link));
  void* previous = reinterpret_cast<void*>(*link & ~uintptr_t{1});
  *link = ChainMarker(owner);
  return previous;
}

// ListSingleC

bool ListSingleC::AddTail(ListElemI* element) {
  if (!IsAddable(element)) return false;
  // The tail spares the walk to the end marker.
  if (tail_ != nullptr) {
    ChainInsertAfter(&head_, element, tail_);
  } else {
    ChainAppend(&head_, element);
  }
  tail_ = element;
  ++count_;
  return true;
}

bool ListSingleC::AddHead(ListElemI* element) {
  if (!IsAddable(element)) return false;
  ChainPushFront(&head_, element);
  if (tail_ == nullptr) tail_ = element;
  ++count_;
  return true;
}

bool ListSingleC::InsertAfter(ListElemI* element, ListElemI* after) {
  if (after == nullptr) return AddTail(element);
  if (!IsAddable(element) || NextOf(after) == 0) return false;
  ChainInsertAfter(&head_, element, after);
  if (after == tail_) tail_ = element;
  ++count_;
  return true;
}

bool ListSingleC::Remove(ListElemI* element) {
  if (element == nullptr || NextOf(element) == 0) return false;
  // Walk with the predecessor in hand, so removing the last element moves
  // the tail back instead of leaving it on an element no longer listed.
  ListElemI* previous = nullptr;
  for (uintptr_t* link = &head_; !ChainIsMarker(*link); link = &NextOf(ChainElement(*link))) {
    ListElemI* current = ChainElement(*link);
    if (current == element) {
      *link = NextOf(element);
      NextOf(element) = 0;
      if (tail_ == element) tail_ = previous;
      --count_;
      return true;
    }
    previous = current;
  }
  return false;
}

// ListDoubleC

bool ListDoubleC::AddTail(ListElemI* element) {
  if (!IsAddable(element) || !HasPrevLink(element)) return false;
  ListElemI* oldTail = tail_;
  ListSingleC::AddTail(element);
  *element->PrevLink() = oldTail != nullptr ? ChainLink(oldTail) : 0;
  return true;
}

bool ListDoubleC::AddHead(ListElemI* element) {
  if (!IsAddable(element) || !HasPrevLink(element)) return false;
  ListElemI* oldFirst = GetHead();
  NextOf(element) = head_;
  *element->PrevLink() = 0;
  if (oldFirst != nullptr) {
    *oldFirst->PrevLink() = ChainLink(element);
  } else {
    tail_ = element;
  }
  head_ = ChainLink(element);
  ++count_;
  return true;
}

bool ListDoubleC::InsertAfter(ListElemI* element, ListElemI* after) {
  if (after == nullptr) return AddTail(element);
  if (!IsAddable(element) || !HasPrevLink(element) || NextOf(after) == 0) return false;
  ListSingleC::InsertAfter(element, after);
  *element->PrevLink() = ChainLink(after);
  if (element != tail_) *ChainElement(NextOf(element))->PrevLink() = ChainLink(element);
  return true;
}

bool ListDoubleC::Remove(ListElemI* element) {
  if (element == nullptr || NextOf(element) == 0 || !HasPrevLink(element)) return false;
  ListElemI* prev = ChainElement(*element->PrevLink());
  const uintptr_t next = NextOf(element);
  ListElemI* nextElement = ChainElement(next);
  // An element that is first or last of its chain must be this list's
  // first or last; otherwise it belongs to another list, whose links this
  // list must not rewrite.
  if (prev == nullptr && head_ != ChainLink(element)) return false;
  if (nextElement == nullptr && tail_ != element) return false;

  if (prev == nullptr) {
    head_ = next;
  } else {
    NextOf(prev) = next;
  }
  if (nextElement == nullptr) {
    tail_ = prev;
  } else {
    *nextElement->PrevLink() = prev != nullptr ? ChainLink(prev) : 0;
  }
  NextOf(element) = 0;
  *element->PrevLink() = 0;
  --count_;
  return true;
}
