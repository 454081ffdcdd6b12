// Atomic reference counting for shared objects.
#include "common/RefCountC.h"

#include "common/Atomic.h"

int32_t RefCountC::AddRef() { return AtomicIncrement(&count_); }

int32_t RefCountC::Release() {
  int32_t left = AtomicDecrement(&count_);
  if (left == 0) delete this;
  return left;
}
