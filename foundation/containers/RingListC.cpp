// The circular list of data pointers.

#include "foundation/containers/RingListC.h"

#include <cstdlib>
#include <new>

RingListC::NodeT* RingListC::Insert(void* data, void* before, bool owned) {
  auto* node = new (std::nothrow) NodeT{data, nullptr, owned ? 1 : 0};
  if (node == nullptr) return nullptr;
  if (tail_ == nullptr) {
    node->next = node;
    tail_ = node;
    return node;
  }
  if (before == nullptr) {
    node->next = tail_->next;
    tail_->next = node;
    tail_ = node;
    return node;
  }
  NodeT* previous = tail_;
  do {
    NodeT* current = previous->next;
    if (current->data == before) {
      node->next = current;
      previous->next = node;
      return node;
    }
    previous = current;
  } while (previous != tail_);
  delete node;
  return nullptr;
}

void RingListC::Unlink(NodeT* previous, NodeT* node) {
  if (cursor_ == node) cursor_ = node == tail_ ? nullptr : node->next;
  if (node == previous) {
    tail_ = nullptr;
  } else {
    previous->next = node->next;
    if (node == tail_) tail_ = previous;
  }
  delete node;
}

void RingListC::Remove(void* data) {
  if (tail_ == nullptr || data == nullptr) return;
  NodeT* previous = tail_;
  do {
    NodeT* current = previous->next;
    if (current->data == data) {
      Unlink(previous, current);
      return;
    }
    previous = current;
  } while (previous != tail_);
}

void* RingListC::PopFront() {
  if (tail_ == nullptr) return nullptr;
  void* data = tail_->next->data;
  Unlink(tail_, tail_->next);
  return data;
}

void RingListC::Rewind() { cursor_ = Head(); }

void* RingListC::Next() {
  if (cursor_ == nullptr) return nullptr;
  void* data = cursor_->data;
  cursor_ = cursor_ == tail_ ? nullptr : cursor_->next;
  return data;
}

void RingListC::DeleteAll() {
  if (tail_ != nullptr) {
    NodeT* node = tail_->next;
    tail_->next = nullptr;
    while (node != nullptr) {
      NodeT* next = node->next;
      if (node->owned == 1 && node->data != nullptr) {
        if (deleter_ != nullptr) {
          deleter_(node->data);
        } else {
          std::free(node->data);
        }
      }
      delete node;
      node = next;
    }
  }
  Init();
}
