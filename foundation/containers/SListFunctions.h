// Intrusive singly linked lists whose link is a pointer word at a byte
// position inside each item, for records that sit in a list without a
// common base class (process records, the stream registry).
//
// A list is its head pointer (null when empty). The last item's link holds
// a process-wide sentinel address, and an item in no list has a null link;
// so a non-null link always means "in a list". Appending or pushing an item
// that is already in a list would tie two lists together and is refused
// (the head comes back unchanged).
#pragma once

#include <cstddef>

// The address every list's last link holds.
void* SListSentinel();

// Links item at the end; returns the new head.
void* SListAppend(void* head, void* item, size_t linkPosition);
// Links item at the front; returns item as the new head.
void* SListPushFront(void* head, void* item, size_t linkPosition);
// Takes item out (its link becomes null); returns the new head. A head of
// null gives null; an item not in the list changes nothing.
void* SListRemove(void* head, void* item, size_t linkPosition);
// The item after item, or null at the end.
void* SListNext(void* item, size_t linkPosition);
