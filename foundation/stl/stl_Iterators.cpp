// Moves of the stl_ list iterators.
#include "foundation/stl/stl_Iterators.h"

stl_iterator::stl_iterator(const stl_ListC* list) : list_(list) { First(); }

// A null list puts the iterator at the end, so a default-constructed iterator can call this too.
void stl_iterator::First() { SetPosition(list_ != nullptr ? list_->GetHead() : nullptr); }

void stl_iterator::Next() {
  // Reads the live link, so a node linked after the current one since then is visited; the current
  // node must still exist.
  if (current_ != nullptr) SetPosition(current_->next);
}

// Never touches current_, which may already be freed.
void stl_iterator::NextRemembered() { SetPosition(remembered_); }

void stl_iterator::SetPosition(stl_ListNodeC* node) {
  current_ = node;
  remembered_ = node != nullptr ? node->next : nullptr;
}

stl_reverse_iterator::stl_reverse_iterator(const stl_ListC* list) : list_(list) { First(); }

void stl_reverse_iterator::First() { SetCurrent(list_ != nullptr ? list_->GetTail() : nullptr); }

void stl_reverse_iterator::Next() {
  if (current_ != nullptr) SetCurrent(current_->prev);
}

// The mirror of stl_iterator::NextRemembered, safe after the current node was removed.
void stl_reverse_iterator::NextRemembered() { SetCurrent(remembered_); }

void stl_reverse_iterator::SetCurrent(stl_ListNodeC* node) {
  current_ = node;
  remembered_ = node != nullptr ? node->prev : nullptr;
}
