// stl_ListC: the doubly linked list the whole stl_ container library is
// built on.
//
// Every node holds a value word and a key word. A list may keep its nodes in
// the order of its comparison (sorted) and may refuse an element equal to
// one it holds (unique); both switches are fixed at construction. What the
// words mean is left to two memory managers, one for values and one for
// keys, and to the comparison, which derived classes replace: a map compares
// keys, every other list compares values. The list owns its managers.
//
// Insertion stores the words it is given as they are: the list takes them
// over. Copying a list copies every word through the managers' Copy;
// removing or destroying nodes hands their words to the managers' Free.
#pragma once

#include <cstdint>

#include "foundation/stl/stl_MemoryManagers.h"

class stl_iterator;

// One node: four words, zeroed when allocated.
struct stl_ListNodeC {
  stl_WordT value;
  stl_ListNodeC* prev;
  stl_ListNodeC* next;
  stl_WordT key;
};

class stl_ListC {
 public:
  // Null managers become pointer-copy managers (borrowed elements). The list
  // takes ownership of both managers, which must be distinct objects.
  explicit stl_ListC(stl_ObjectMemoryManagerI* valueManager = nullptr,
                     stl_ObjectMemoryManagerI* keyManager = nullptr, bool sorted = false,
                     bool unique = false);
  // Same switches, cloned managers, every node copied in order through the
  // new managers. When a manager cannot be cloned the copy stays empty rather
  // than share elements it would later free twice.
  stl_ListC(const stl_ListC& other);
  stl_ListC& operator=(const stl_ListC&) = delete;
  virtual ~stl_ListC();

  // Slot 1: negative, 0 or positive. The plain list compares the words as
  // unsigned numbers.
  virtual int32_t Compare(stl_WordT a, stl_WordT b) const;

  // Inserts value (taken over, not copied). Returns this list, or null when
  // the list is unique and holds an equal element, or when no node can be
  // allocated; the caller then still owns value. A null value inserts
  // nothing and still returns this list.
  stl_ListC* Insert(stl_WordT value);
  // Insert under another name: the push of a stack, the add of a vector.
  stl_ListC* Append(stl_WordT value) { return Insert(value); }
  // Links value before the iterator's current node, or at the tail when the
  // iterator is at the end, whatever the sorted and unique switches say.
  // Returns this list, or null (nothing linked) when the iterator belongs to
  // another list or no node can be allocated.
  stl_ListC* InsertBefore(const stl_iterator& position, stl_WordT value);
  // Removes the first node whose value compares equal, freeing its value and
  // key through the managers; nothing when none does.
  void Remove(stl_WordT value);
  // Removes the nodes from first up to but not including last, freeing their
  // words. Nothing happens unless both are distinct nodes of this list and
  // last follows first.
  void EraseRange(stl_ListNodeC* first, stl_ListNodeC* last);
  // Frees every value and key and empties the list.
  void RemoveAll();
  // The value at a 0-based index; 0 outside 0 .. count - 1.
  stl_WordT GetAt(int32_t index) const;

  // The positions after the tail and before the head, compared with
  // iterators: always null.
  stl_ListNodeC* End() const { return nullptr; }
  stl_ListNodeC* REnd() const { return nullptr; }

  stl_ListNodeC* GetHead() const { return head_; }
  stl_ListNodeC* GetTail() const { return tail_; }
  uint32_t GetCount() const { return count_; }
  bool IsSorted() const { return sorted_ != 0; }
  bool IsUnique() const { return unique_ != 0; }

 protected:
  // Insertion shared with the map: equality and order are decided on the
  // key when byKey is set, else on the value.
  stl_ListC* InsertElement(stl_WordT value, stl_WordT key, bool byKey);
  // Removal shared with the map, on the key or on the value.
  void RemoveFirstEqual(stl_WordT element, bool byKey);
  // Takes node out of the chain without freeing anything.
  void Unlink(stl_ListNodeC* node);
  // Hands the node's words to the managers and deletes the node.
  void FreeNode(stl_ListNodeC* node);
  // Links a new node holding value and key after the tail.
  stl_ListNodeC* LinkAtTail(stl_WordT value, stl_WordT key);
  // Links a new node before next (at the tail when next is null).
  stl_ListNodeC* LinkBefore(stl_ListNodeC* next, stl_WordT value, stl_WordT key);

 private:
  stl_ListNodeC* head_ = nullptr;
  stl_ListNodeC* tail_ = nullptr;
  uint8_t sorted_ = 0;
  uint8_t unique_ = 0;
  uint32_t count_ = 0;
  // Null only when a manager could not be allocated; then words are copied
  // and freed as the pointer-copy manager would.
  stl_ObjectMemoryManagerI* valueManager_ = nullptr;
  stl_ObjectMemoryManagerI* keyManager_ = nullptr;
};
