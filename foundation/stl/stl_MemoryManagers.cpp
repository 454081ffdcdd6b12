// The standard element policies of the stl_ containers.
#include "foundation/stl/stl_MemoryManagers.h"

#include <new>

#include "common/text/StringC.h"

// The manager has no state, so a fresh one behaves the same.
stl_ObjectMemoryManagerI* stl_PointerCopyMemoryManagerC::Clone() const {
  return new (std::nothrow) stl_PointerCopyMemoryManagerC;
}

stl_WordT stl_StringCMemoryManagerC::Copy(stl_WordT element) {
  // A null element stays null instead of being dereferenced.
  if (element == 0) return 0;
  const StringC* source = reinterpret_cast<const StringC*>(element);
  return reinterpret_cast<stl_WordT>(new (std::nothrow) StringC(*source));
}

void stl_StringCMemoryManagerC::Free(stl_WordT element) {
  // Deleting null does nothing, so this also accepts the null that Copy returns for a null element
  // or a failed allocation.
  delete reinterpret_cast<StringC*>(element);
}

stl_ObjectMemoryManagerI* stl_StringCMemoryManagerC::Clone() const {
  return new (std::nothrow) stl_StringCMemoryManagerC;
}
