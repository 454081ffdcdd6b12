// RingListC: a circular singly linked list of data pointers with a read
// cursor, for small collections kept in insertion order (loggers, saved
// credentials, COM name spaces).
//
// The list keeps only its tail; the tail's next node is the first one, so
// appending and taking the first node are both immediate. A node may own
// its data: such data is released with the list's data deleter (free() by
// default) when the node goes through DeleteAll or the list's destructor.
// Remove and PopFront never release data. The cursor is kept valid: a node
// removed under it moves it on to the following node.
#pragma once

#include <cstdint>

class RingListC {
 public:
  // Releases owned data; null means free().
  using DataDeleterT = void (*)(void* data);

  struct NodeT {
    void* data;
    NodeT* next;
    int32_t owned;  // 1: the node owns its data
  };

  explicit RingListC(DataDeleterT deleter = nullptr) : deleter_(deleter) { Init(); }
  RingListC(const RingListC&) = delete;
  RingListC& operator=(const RingListC&) = delete;
  // Deletes every node and the data the nodes own.
  ~RingListC() { DeleteAll(); }

  // Makes the list empty without touching any node (for a list whose
  // memory was never constructed as one).
  void Init() {
    tail_ = nullptr;
    cursor_ = nullptr;
  }
  bool IsEmpty() const { return tail_ == nullptr; }

  // Appends data (before null), or inserts it before the first node whose
  // data is before. An empty list takes the node whatever before is. Null
  // when nothing was inserted (before not found, or no memory); the caller
  // then keeps its data.
  NodeT* Insert(void* data, void* before, bool owned);
  // Unlinks and deletes the first node holding data; the data is not freed.
  void Remove(void* data);
  // Unlinks the first node and returns its data (never freed); null when
  // the list is empty.
  void* PopFront();
  // Cursor to the first node.
  void Rewind();
  // The cursor's data, moving the cursor on; null after the last node.
  void* Next();
  // Deletes every node, releasing the data of owning nodes.
  void DeleteAll();

  NodeT* Tail() const { return tail_; }
  NodeT* Head() const { return tail_ != nullptr ? tail_->next : nullptr; }

 private:
  // Unlinks node, whose predecessor is previous, and deletes it.
  void Unlink(NodeT* previous, NodeT* node);

  NodeT* tail_;
  NodeT* cursor_;
  DataDeleterT deleter_;
};
