// The string-to-string map on the string-keyed hash table.
#include "foundation/containers/StringMapC.h"

#include <new>

StringMapElementC::StringMapElementC(const StringC& key, const StringC& value)
    : StringKeyedHashElemC(key), value_(value) {}

// The value goes first, then the key part in the base.
StringMapElementC::~StringMapElementC() = default;

StringMapC::StringMapC(bool ignoreCase) : StringKeyedHashC(ignoreCase) {}

StringMapC::~StringMapC() { DeleteAll(); }

bool StringMapC::Put(const StringC& key, const StringC& value) {
  // Find walks the bucket newest first, so a later duplicate would hide the
  // earlier value; keep the first one instead.
  if (FindKey(key) != nullptr) return true;
  auto* element = new (std::nothrow) StringMapElementC(key, value);
  if (element == nullptr) return false;
  Insert(element);
  return true;
}

const StringC* StringMapC::Lookup(const StringC& key) {
  auto* element = static_cast<StringMapElementC*>(FindKey(key));
  return element != nullptr ? &element->Value() : nullptr;
}
