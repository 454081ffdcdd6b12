// FindNext and Delete over the common library's HashTableC.

#include "foundation/HashTableExtras.h"

HashElemI* HashTableFindNext(HashTableC& table, HashElemI* element, const void* key) {
  if (element == nullptr) {
    element = table.Find(key);
    if (element == nullptr) return nullptr;
  }
  // An unlinked element has no chain to follow.
  if (*element->NextLink() == 0) return nullptr;
  for (uintptr_t link = *element->NextLink(); !ChainIsMarker(link) && link != 0;
       link = *ChainElement(link)->NextLink()) {
    auto* candidate = static_cast<HashElemI*>(ChainElement(link));
    if (table.KeyEquals(candidate, key)) return candidate;
  }
  return nullptr;
}

bool HashTableDelete(HashTableC& table, const void* key) {
  HashElemI* element = table.Find(key);
  if (element == nullptr || !table.RemoveElem(element)) return false;
  element->DeleteSelf();
  return true;
}
