// Atomic reference counting for shared objects.
#include "common/refcount/RefCountC.h"

#include "common/system/Atomic.h"

int32_t RefCountC::AddRef() { return AtomicIncrement(&count_); }

int32_t RefCountC::Release() {
  int32_t left = AtomicDecrement(&count_);
  if (left == 0) delete this;
  return left;
}
