// Two operations the agent adds to the common library's HashTableC: walking
// the elements that share a key, and deleting an element by its key.
//
// HashTableC allows duplicate keys; HashTableFindNext steps from one element
// with a key to the next one in the same bucket chain. They are free
// functions because HashTableC belongs to the common library; they use only
// its public face.
#pragma once

#include "common/HashTableC.h"

// The next element after element in its bucket chain whose key equals key.
// With a null element the search starts after the element Find returns.
// Null when there is none, when no element has the key, and when element is
// not linked.
HashElemI* HashTableFindNext(HashTableC& table, HashElemI* element, const void* key);

// Unlinks the element with key and deletes it through DeleteSelf. False
// when no element has the key or it could not be unlinked.
bool HashTableDelete(HashTableC& table, const void* key);
