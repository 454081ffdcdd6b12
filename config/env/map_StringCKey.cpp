// The environment's name-to-holder map.
#include "config/env/map_StringCKey.h"

#include <new>

#include "base/CodePoint.h"
#include "config/env/env_ParamRefC.h"

uint64_t map_FoldedNameHash(const StringC& name) {
  // FNV-1a over the lower-cased code points, then the byte length.
  constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t hash = 14695981039346656037ull;
  const char* bytes = name.ToUtf8();
  const char* cursor = bytes;
  while (*cursor != 0) {
    hash = (hash ^ CodePointToLower(Utf8Decode(&cursor))) * kPrime;
  }
  hash = (hash ^ static_cast<uint64_t>(cursor - bytes)) * kPrime;
  name.FreeUtf8(bytes);
  return hash;
}

map_StringCKey::map_StringCKey()
    : stl_MapC(new (std::nothrow) stl_EnvParamRefMemoryManagerC,
               new (std::nothrow) stl_StringCMemoryManagerC) {}

map_StringCKey::map_StringCKey(const map_StringCKey& other) : stl_MapC(other) { RebuildIndex(); }

map_StringCKey::~map_StringCKey() = default;

void map_StringCKey::RebuildIndex() {
  index_.clear();
  for (stl_ListNodeC* node = GetHead(); node != nullptr; node = node->next) {
    index_.emplace(map_FoldedNameHash(KeyOf(node)), node);
  }
}

int32_t map_StringCKey::Compare(stl_WordT a, stl_WordT b) const {
  const StringC& left = *reinterpret_cast<const StringC*>(a);
  const StringC& right = *reinterpret_cast<const StringC*>(b);
  int32_t result = left.CompareIgnoreCase(right);
  if (result == 0) result = left.Length() - right.Length();
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

stl_ListNodeC* map_StringCKey::Find(const StringC& name) const {
  const auto [first, last] = index_.equal_range(map_FoldedNameHash(name));
  for (auto entry = first; entry != last; ++entry) {
    if (EqualsIgnoringCase(KeyOf(entry->second), name)) return entry->second;
  }
  return nullptr;
}

stl_MapC* map_StringCKey::InsertName(StringC* key, WylEnvParamI* holder) {
  if (key == nullptr || holder == nullptr) return nullptr;
  const stl_WordT keyWord = reinterpret_cast<stl_WordT>(key);
  const stl_WordT valueWord = reinterpret_cast<stl_WordT>(holder);
  const uint64_t hash = map_FoldedNameHash(*key);
  if (Find(*key) != nullptr) return nullptr;
  stl_ListNodeC* node = nullptr;
  stl_ListNodeC* tail = GetTail();
  if (tail != nullptr && Compare(tail->key, keyWord) < 0) {
    node = LinkAtTail(valueWord, keyWord);
  } else if (Insert(keyWord, valueWord) != nullptr) {
    for (node = GetHead(); node != nullptr && node->key != keyWord; node = node->next) {
    }
  }
  if (node == nullptr) return nullptr;
  try {
    index_.emplace(hash, node);
  } catch (...) {
    // Without its index entry the name could not be found: take it out
    // again, leaving key and holder to the caller.
    Unlink(node);
    delete node;
    return nullptr;
  }
  return this;
}

void map_StringCKey::RemoveName(const StringC& name) {
  const auto [first, last] = index_.equal_range(map_FoldedNameHash(name));
  for (auto entry = first; entry != last; ++entry) {
    if (EqualsIgnoringCase(KeyOf(entry->second), name)) {
      const stl_WordT key = entry->second->key;
      index_.erase(entry);
      Remove(key);
      return;
    }
  }
}
