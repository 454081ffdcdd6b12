// Forward and reverse cursors over a stl_ListC.
//
// Besides its current node an iterator remembers the node that one step
// would reach from it, taken when the current node was set. A loop that
// removes the current node from the list continues safely with
// NextRemembered. Removing any other node that an iterator holds or
// remembers leaves that iterator dangling: only the current node may go.
#pragma once

#include "foundation/stl/stl_ListC.h"

// Slot order: destructor, First, Next, NextRemembered.
class stl_ListIteratorI {
 public:
  virtual ~stl_ListIteratorI() = default;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual void NextRemembered() = 0;
};

class stl_iterator : public stl_ListIteratorI {
 public:
  // Without a list: always at the end.
  stl_iterator() = default;
  // On list's head. The list is borrowed and must outlive the iterator.
  explicit stl_iterator(const stl_ListC* list);
  stl_iterator(const stl_iterator& other) = default;
  stl_iterator& operator=(const stl_iterator& other) = default;

  // Current = head.
  void First() override;
  // Current = its next; stays at the end when already there.
  void Next() override;
  // Current = the successor remembered when the current node was set.
  void NextRemembered() override;

  bool AtEnd() const { return current_ == nullptr; }
  // The current value; 0 at the end.
  stl_WordT Get() const { return current_ != nullptr ? current_->value : 0; }
  // The current key; 0 at the end.
  stl_WordT GetKey() const { return current_ != nullptr ? current_->key : 0; }
  stl_WordT NextValue() {
    Next();
    return Get();
  }
  // Makes node current (null: the end). node must belong to the list.
  void SetPosition(stl_ListNodeC* node);

  bool operator==(const stl_ListNodeC* node) const { return current_ == node; }
  bool operator!=(const stl_ListNodeC* node) const { return current_ != node; }

  const stl_ListC* GetList() const { return list_; }
  stl_ListNodeC* GetNode() const { return current_; }

 private:
  const stl_ListC* list_ = nullptr;
  stl_ListNodeC* current_ = nullptr;
  stl_ListNodeC* remembered_ = nullptr;
};

// Walks from the tail to the head; its end is stl_ListC::REnd.
class stl_reverse_iterator : public stl_ListIteratorI {
 public:
  // On list's tail. The list is borrowed and must outlive the iterator.
  explicit stl_reverse_iterator(const stl_ListC* list);
  stl_reverse_iterator(const stl_reverse_iterator& other) = default;
  stl_reverse_iterator& operator=(const stl_reverse_iterator& other) = default;

  // Current = tail.
  void First() override;
  // Current = its previous; stays at the end when already there.
  void Next() override;
  // Current = the predecessor remembered when the current node was set.
  void NextRemembered() override;

  bool AtEnd() const { return current_ == nullptr; }
  stl_WordT Get() const { return current_ != nullptr ? current_->value : 0; }
  stl_WordT GetKey() const { return current_ != nullptr ? current_->key : 0; }
  stl_WordT NextValue() {
    Next();
    return Get();
  }

  bool operator==(const stl_ListNodeC* node) const { return current_ == node; }
  bool operator!=(const stl_ListNodeC* node) const { return current_ != node; }

  stl_ListNodeC* GetNode() const { return current_; }

 private:
  void SetCurrent(stl_ListNodeC* node);

  const stl_ListC* list_ = nullptr;
  stl_ListNodeC* current_ = nullptr;
  stl_ListNodeC* remembered_ = nullptr;
};
