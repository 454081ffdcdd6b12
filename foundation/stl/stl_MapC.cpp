// stl_MapC: key/value insertion and removal on the container library's list.
#include "foundation/stl/stl_MapC.h"

stl_MapC::stl_MapC(stl_ObjectMemoryManagerI* valueManager, stl_ObjectMemoryManagerI* keyManager)
    : stl_ListC(valueManager, keyManager, true, true) {}

int32_t stl_MapC::Compare(stl_WordT, stl_WordT) const { return 1; }

stl_MapC* stl_MapC::Insert(stl_WordT key, stl_WordT value) {
  // A pair without a value is refused outright: reporting success would
  // leave the caller believing the map owns a key it never stored.
  if (value == 0) return nullptr;
  return InsertElement(value, key, true) != nullptr ? this : nullptr;
}

void stl_MapC::Remove(stl_WordT key) { RemoveFirstEqual(key, true); }

stl_ListNodeC* stl_MapC::FindNode(stl_WordT key) const {
  for (stl_ListNodeC* node = GetHead(); node != nullptr; node = node->next) {
    if (Compare(node->key, key) == 0) return node;
  }
  return nullptr;
}
