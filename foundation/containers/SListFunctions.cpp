// The sentinel-ended intrusive singly linked lists.

#include "foundation/containers/SListFunctions.h"

namespace {

char g_sentinel;

void*& LinkOf(void* item, size_t linkPosition) {
  return *reinterpret_cast<void**>(static_cast<char*>(item) + linkPosition);
}

// A link that ends the walk: the sentinel, or null in a damaged list.
bool IsEnd(void* link) { return link == nullptr || link == &g_sentinel; }

}  // namespace

void* SListSentinel() { return &g_sentinel; }

void* SListAppend(void* head, void* item, size_t linkPosition) {
  if (item == nullptr || LinkOf(item, linkPosition) != nullptr) return head;
  LinkOf(item, linkPosition) = &g_sentinel;
  if (head == nullptr) return item;
  void* last = head;
  while (!IsEnd(LinkOf(last, linkPosition))) last = LinkOf(last, linkPosition);
  LinkOf(last, linkPosition) = item;
  return head;
}

void* SListPushFront(void* head, void* item, size_t linkPosition) {
  if (item == nullptr || LinkOf(item, linkPosition) != nullptr) return head;
  LinkOf(item, linkPosition) = head != nullptr ? head : &g_sentinel;
  return item;
}

void* SListRemove(void* head, void* item, size_t linkPosition) {
  if (head == nullptr) return nullptr;
  if (item == nullptr) return head;
  if (item == head) {
    void* next = LinkOf(item, linkPosition);
    LinkOf(item, linkPosition) = nullptr;
    return IsEnd(next) ? nullptr : next;
  }
  for (void* previous = head; !IsEnd(LinkOf(previous, linkPosition));
       previous = LinkOf(previous, linkPosition)) {
    if (LinkOf(previous, linkPosition) == item) {
      LinkOf(previous, linkPosition) = LinkOf(item, linkPosition);
      LinkOf(item, linkPosition) = nullptr;
      break;
    }
  }
  return head;
}

void* SListNext(void* item, size_t linkPosition) {
  void* next = LinkOf(item, linkPosition);
  return IsEnd(next) ? nullptr : next;
}
