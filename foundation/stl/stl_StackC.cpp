// stl_StackC: push and pop at the tail of the container library's list.
#include "foundation/stl/stl_StackC.h"

stl_StackC::stl_StackC(stl_ObjectMemoryManagerI* valueManager)
    : stl_ListC(valueManager, nullptr, false, false) {}

stl_WordT stl_StackC::Pop() {
  stl_ListNodeC* top = GetTail();
  if (top == nullptr) return 0;
  const stl_WordT value = top->value;
  Unlink(top);
  delete top;
  return value;
}

stl_WordT stl_StackC::Top() const {
  const stl_ListNodeC* top = GetTail();
  return top != nullptr ? top->value : 0;
}
