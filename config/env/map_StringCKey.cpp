// The environment's name-to-holder map.
#include "config/env/map_StringCKey.h"

#include <new>

#include "config/env/env_ParamRefC.h"

map_StringCKey::map_StringCKey()
    : stl_MapC(new (std::nothrow) stl_EnvParamRefMemoryManagerC,
               new (std::nothrow) stl_StringCMemoryManagerC) {}

map_StringCKey::~map_StringCKey() = default;

int32_t map_StringCKey::Compare(stl_WordT a, stl_WordT b) const {
  const StringC& left = *reinterpret_cast<const StringC*>(a);
  const StringC& right = *reinterpret_cast<const StringC*>(b);
  int32_t result = left.CompareIgnoreCase(right);
  if (result == 0) result = left.Length() - right.Length();
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

stl_ListNodeC* map_StringCKey::Find(const StringC& name) const {
  const int32_t length = name.Length();
  for (stl_ListNodeC* node = GetHead(); node != nullptr; node = node->next) {
    const StringC& key = KeyOf(node);
    if (key.Length() == length && key.CompareIgnoreCase(name) == 0) return node;
  }
  return nullptr;
}

stl_MapC* map_StringCKey::InsertName(StringC* key, WylEnvParamI* holder) {
  if (key == nullptr || holder == nullptr) return nullptr;
  const stl_WordT keyWord = reinterpret_cast<stl_WordT>(key);
  const stl_WordT valueWord = reinterpret_cast<stl_WordT>(holder);
  stl_ListNodeC* tail = GetTail();
  if (tail != nullptr && Compare(tail->key, keyWord) < 0) {
    return LinkAtTail(valueWord, keyWord) != nullptr ? this : nullptr;
  }
  return Insert(keyWord, valueWord);
}
