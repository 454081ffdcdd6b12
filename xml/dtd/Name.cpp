// Names of the validating parser and the maps keyed by them.
#include "xml/dtd/Name.h"

#include <cstring>

#include "xml/dtd/TrackedAlloc.h"

Name::Name(const char* text) : text_(TrackedStrDup(text)) {}

Name::Name(const char* text, size_t length)
    : text_(text != nullptr ? TrackedStrDup(text, length) : nullptr) {}

Name::Name(const Name& other) : text_(TrackedStrDup(other.text_)) {}

Name& Name::operator=(const Name& other) {
  if (this != &other) text_ = TrackedStrDup(other.text_);
  return *this;
}

bool Name::Equals(const Name& other) const { return EqualsText(other.text_); }

bool Name::EqualsText(const char* text) const {
  if (text_ == nullptr || text == nullptr) return text_ == text;
  return std::strcmp(text_, text) == 0;
}

bool Name::Less(const Name& other) const { return CompareNameTexts(text_, other.text_) < 0; }

Name* NewName(const char* text) { return TrackedNew<Name>(kTrackName, text); }

int32_t CompareNameTexts(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) {
    if (a == b) return 0;
    return a == nullptr ? -1 : 1;
  }
  // strcmp compares as unsigned bytes.
  const int order = std::strcmp(a, b);
  return order < 0 ? -1 : (order == 0 ? 0 : 1);
}

int32_t map_NameKey::Compare(stl_WordT a, stl_WordT b) const {
  const auto* left = reinterpret_cast<const Name*>(a);
  const auto* right = reinterpret_cast<const Name*>(b);
  return CompareNameTexts(left != nullptr ? left->GetText() : nullptr,
                          right != nullptr ? right->GetText() : nullptr);
}

stl_ListNodeC* map_NameKey::Find(const Name& name) const { return FindText(name.GetText()); }

stl_ListNodeC* map_NameKey::FindText(const char* text) const {
  if (indexed_) {
    const auto at = index_.find(text);
    return at != index_.end() ? at->second : nullptr;
  }
  // The keys are in ascending order, so the walk stops at the first key
  // above the one sought.
  for (stl_ListNodeC* node = GetHead(); node != nullptr; node = node->next) {
    const auto* key = reinterpret_cast<const Name*>(node->key);
    const int32_t order = CompareNameTexts(key != nullptr ? key->GetText() : nullptr, text);
    if (order == 0) return node;
    if (order > 0) break;
  }
  return nullptr;
}

stl_WordT map_NameKey::Lookup(const Name& name) const { return LookupText(name.GetText()); }

stl_WordT map_NameKey::LookupText(const char* text) const {
  const stl_ListNodeC* node = FindText(text);
  return node != nullptr ? node->value : 0;
}

namespace {

const char* KeyText(stl_WordT key) {
  const auto* name = reinterpret_cast<const Name*>(key);
  return name != nullptr ? name->GetText() : nullptr;
}

}  // namespace

void map_NameKey::BuildIndex() {
  // The list is sorted and unique: each node goes in at the end.
  for (stl_ListNodeC* node = GetHead(); node != nullptr; node = node->next) {
    (void)index_.emplace_hint(index_.end(), KeyText(node->key), node);
  }
  indexed_ = true;
}

bool map_NameKey::Add(const Name* key, stl_WordT value) {
  if (!indexed_ && GetCount() + 1 < kIndexFrom) {
    return Insert(reinterpret_cast<stl_WordT>(key), value) != nullptr;
  }
  if (value == 0) return false;
  if (!indexed_) BuildIndex();
  const char* text = key != nullptr ? key->GetText() : nullptr;
  const auto at = index_.lower_bound(text);
  if (at != index_.end() && CompareNameTexts(at->first, text) == 0) return false;
  // The new node goes before the first key above it, as the list's own
  // sorted insert would put it; the index entry is made first, so a failed
  // allocation leaves both as they were.
  stl_ListNodeC* next = at != index_.end() ? at->second : nullptr;
  const auto entry = index_.emplace_hint(at, text, nullptr);
  stl_ListNodeC* node = LinkBefore(next, value, reinterpret_cast<stl_WordT>(key));
  if (node == nullptr) {
    index_.erase(entry);
    return false;
  }
  entry->second = node;
  return true;
}

void map_NameKey::Remove(stl_WordT key) {
  stl_ListNodeC* node = FindText(KeyText(key));
  if (node == nullptr) return;
  if (indexed_) (void)index_.erase(KeyText(node->key));
  Unlink(node);
  FreeNode(node);
}

void map_NameKey::RemoveAll() {
  index_.clear();
  indexed_ = false;
  stl_MapC::RemoveAll();
}
