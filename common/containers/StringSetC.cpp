// The string set and its entries.

#include "common/containers/StringSetC.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

StringSetEntryC::~StringSetEntryC() {
  // Deleted on its own while still in a set: leave no dangling link there.
  if (next_ != 0) HashTableC::Detach(this);
}

bool StringSetEntryC::KeyEquals(const void* key, HashTableC* set) {
  const auto& other = *static_cast<const StringC*>(key);
  const StringC& self = *this;
  if (self.Length() != other.Length()) return false;
  auto* strings = dynamic_cast<StringSetC*>(set);
  if (strings != nullptr && strings->IgnoresCase()) return self.CompareIgnoreCase(other) == 0;
  return self.Compare(other) == 0;
}

void StringSetEntryC::Dump(std::string& out, uint32_t mask) {
  out += '"';
  char* text = ToSystem8();
  if (text != nullptr) out += text;
  FreeSystem8(text);
  char tail[64];
  std::snprintf(tail, sizeof tail, "\"@%p(0x%" PRIX32 ")", static_cast<void*>(this), hash_ & mask);
  out += tail;
}

StringSetC::StringSetC(bool ignoreCase) : ignoreCase_(ignoreCase) {}

StringSetC::~StringSetC() { DeleteAll(); }

uint32_t StringSetC::Hash(const void* key) {
  const auto& text = *static_cast<const StringC*>(key);
  return ignoreCase_ ? HashStringIgnoreCase(text) : HashStringValue(text);
}

StringSetEntryC* StringSetC::Add(const StringC& text) {
  auto entry = std::make_unique<StringSetEntryC>(text);
  // text may be the very entry that Replace takes out, so it is not read
  // after this point.
  HashElemI* old = Replace(entry.get());
  StringSetEntryC* added = entry.release();
  if (old != nullptr) old->DeleteSelf();
  return added;
}
