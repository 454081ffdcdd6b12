// A hash table keyed by strings, with or without case.
#include "foundation/containers/StringKeyedHashC.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "foundation/text/System8ViewC.h"

StringKeyedHashC::StringKeyedHashC(bool ignoreCase) : ignoreCase_(ignoreCase ? 1 : 0) {}

StringKeyedHashC::~StringKeyedHashC() { DeleteAll(); }

uint32_t StringKeyedHashC::Hash(const void* key) {
  const StringC& text = *static_cast<const StringC*>(key);
  return IgnoresCase() ? HashStringIgnoreCase(text) : HashStringValue(text);
}

StringKeyedHashElemC* StringKeyedHashC::FindKey(const StringC& key) {
  return static_cast<StringKeyedHashElemC*>(Find(&key));
}

StringKeyedHashElemC::StringKeyedHashElemC(const StringC& key) : key_(key) {}

StringKeyedHashElemC::~StringKeyedHashElemC() {
  if (IsLinked()) HashTableC::Detach(this);
}

bool StringKeyedHashElemC::KeyEquals(const void* key, HashTableC* table) {
  const StringC& other = *static_cast<const StringC*>(key);
  if (key_.Length() != other.Length()) return false;
  // Elements of this kind live in string-keyed tables; any other table
  // compares with case.
  auto* stringTable = dynamic_cast<StringKeyedHashC*>(table);
  bool ignoreCase = stringTable != nullptr && stringTable->IgnoresCase();
  return (ignoreCase ? key_.CompareIgnoreCase(other) : key_.Compare(other)) == 0;
}

void StringKeyedHashElemC::Dump(std::string& out, uint32_t mask) {
  System8ViewC text(key_);
  out += '"';
  out.append(text.Bytes(), static_cast<size_t>(text.Length()));
  out += '"';
  char tail[64];
  int length = std::snprintf(tail, sizeof tail, "@%p(0x%" PRIX32 ")", static_cast<void*>(this),
                             hash_ & mask);
  if (length > 0) out.append(tail, std::min(static_cast<size_t>(length), sizeof tail - 1));
}
