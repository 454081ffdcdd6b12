// stl_StackC: a last-in first-out stack on stl_ListC; the top is the tail.
// Push is stl_ListC::Append; the number of entries is the list's count.
#pragma once

#include "foundation/stl/stl_ListC.h"

class stl_StackC : public stl_ListC {
 public:
  // Null gives a pointer-copy manager; the stack owns the manager.
  explicit stl_StackC(stl_ObjectMemoryManagerI* valueManager = nullptr);
  stl_StackC(const stl_StackC& other) = default;

  // Unlinks the top node and returns its value, which the caller now owns
  // (it is not freed); 0 when empty.
  stl_WordT Pop();
  // The top value, still owned by the stack; 0 when empty.
  stl_WordT Top() const;
};
