// The environment's name-to-holder map.
#include "config/env/map_StringCKey.h"

#include <algorithm>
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
  order_.clear();
  for (stl_ListNodeC* node = GetHead(); node != nullptr; node = node->next) {
    index_.emplace(map_FoldedNameHash(KeyOf(node)), node);
    order_.push_back(node);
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
  try {
    order_.reserve(order_.size() + 1);
  } catch (...) {
    return nullptr;
  }
  // Before the first name that is not smaller (the name is not present, so
  // the first greater one); names that come in ascending order go straight
  // to the tail.
  auto at = order_.end();
  if (!order_.empty() && Compare(order_.back()->key, keyWord) >= 0) {
    at = std::lower_bound(
        order_.begin(), order_.end(), keyWord,
        [this](const stl_ListNodeC* node, stl_WordT name) { return Compare(node->key, name) < 0; });
  }
  stl_ListNodeC* node = LinkBefore(at != order_.end() ? *at : nullptr, valueWord, keyWord);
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
  order_.insert(at, node);  // room reserved above
  return this;
}

void map_StringCKey::RemoveName(const StringC& name) {
  const auto [first, last] = index_.equal_range(map_FoldedNameHash(name));
  for (auto entry = first; entry != last; ++entry) {
    if (EqualsIgnoringCase(KeyOf(entry->second), name)) {
      const stl_WordT key = entry->second->key;
      order_.erase(std::find(order_.begin(), order_.end(), entry->second));
      index_.erase(entry);
      Remove(key);
      return;
    }
  }
}
