// List holders: storage, cursor moves and the list flags.
#include "config/env/env_MultiParamC.h"

#include <new>

namespace {

env_MonoParamC* Element(stl_WordT word) { return reinterpret_cast<env_MonoParamC*>(word); }

}  // namespace

stl_WordT stl_EnvMonoParamMemoryManagerC::Copy(stl_WordT element) {
  if (element == 0) return 0;
  return reinterpret_cast<stl_WordT>(
      new (std::nothrow) env_MonoParamC(env_EnvOptsC(), Element(element)->RawValue()));
}

void stl_EnvMonoParamMemoryManagerC::Free(stl_WordT element) { delete Element(element); }

stl_ObjectMemoryManagerI* stl_EnvMonoParamMemoryManagerC::Clone() const {
  return new (std::nothrow) stl_EnvMonoParamMemoryManagerC;
}

// The container's own sorted switch orders elements by address, which says
// nothing about their texts; the order of a sorted list is kept here.
env_MultiParamC::env_MultiParamC(const env_EnvOptsC& descriptor)
    : descriptor_(descriptor),
      values_(new (std::nothrow) stl_EnvMonoParamMemoryManagerC, nullptr, false, false),
      cursor_(&values_) {}

env_MultiParamC::~env_MultiParamC() = default;

StringC env_MultiParamC::CurrentValue() const {
  return HasCurrent() ? Element(cursor_.Get())->RawValue() : StringC();
}

stl_ListNodeC* env_MultiParamC::SortedPosition(const StringC& value) const {
  if (!descriptor_.HasFlags(kEnvOptSorted)) return nullptr;
  // After equal values, so equal texts keep the order they came in.
  for (stl_ListNodeC* node = values_.GetHead(); node != nullptr; node = node->next) {
    if (Element(node->value)->RawValue().Compare(value) > 0) return node;
  }
  return nullptr;
}

stl_ListNodeC* env_MultiParamC::LinkValue(const StringC& value, stl_ListNodeC* next) {
  env_MonoParamC* element = new (std::nothrow) env_MonoParamC(env_EnvOptsC(), value);
  if (element == nullptr) return nullptr;
  stl_iterator position(&values_);
  position.SetPosition(next);
  if (values_.InsertBefore(position, reinterpret_cast<stl_WordT>(element)) == nullptr) {
    delete element;
    return nullptr;
  }
  return next != nullptr ? next->prev : values_.GetTail();
}

bool env_MultiParamC::AppendValue(const StringC& value) {
  return LinkValue(value, SortedPosition(value)) != nullptr;
}

void env_MultiParamC::ReplaceCurrent(const StringC& value) {
  stl_ListNodeC* node = cursor_.GetNode();
  if (node == nullptr) return;
  if (!descriptor_.HasFlags(kEnvOptSorted)) {
    Element(node->value)->RawValue() = value;
    return;
  }
  // Take the node out first, so the new place is found among the others.
  StringC oldValue = Element(node->value)->RawValue();
  stl_ListNodeC* neighbour = node->next;
  values_.Remove(node->value);
  stl_ListNodeC* placed = LinkValue(value, SortedPosition(value));
  // Out of memory: put the old value back where it was.
  if (placed == nullptr) placed = LinkValue(oldValue, neighbour);
  cursor_.SetPosition(placed);
}

bool env_MultiParamC::Contains(const StringC& value) const {
  for (stl_ListNodeC* node = values_.GetHead(); node != nullptr; node = node->next) {
    if (Element(node->value)->RawValue().Compare(value) == 0) return true;
  }
  return false;
}

void env_MultiParamC::Set(const StringC& value) {
  if (!HasCurrent()) {
    Add(value);
    return;
  }
  ReplaceCurrent(value);
}

StringC env_MultiParamC::Get() { return CurrentValue(); }

bool env_MultiParamC::Add(const StringC& value) {
  bool stored = AppendValue(value);
  cursor_.SetPosition(nullptr);
  return stored;
}

void env_MultiParamC::RemoveCurrent() {
  stl_ListNodeC* node = cursor_.GetNode();
  if (node == nullptr) return;
  stl_ListNodeC* previous = node->prev;
  values_.Remove(node->value);
  cursor_.SetPosition(previous != nullptr ? previous : values_.GetHead());
}

void env_MultiParamC::First() { cursor_.First(); }

void env_MultiParamC::MoveToEnd() { cursor_.SetPosition(nullptr); }

void env_MultiParamC::Next() {
  stl_ListNodeC* node = cursor_.GetNode();
  if (node != nullptr && node->next != nullptr) cursor_.SetPosition(node->next);
}

void env_MultiParamC::Previous() {
  stl_ListNodeC* node = cursor_.GetNode();
  if (node != nullptr && node->prev != nullptr) cursor_.SetPosition(node->prev);
}

bool env_MultiParamC::IsFirst() {
  return values_.GetCount() == 0 || cursor_.GetNode() == values_.GetHead();
}

bool env_MultiParamC::IsLast() {
  stl_ListNodeC* node = cursor_.GetNode();
  return node == nullptr || node->next == nullptr;
}

bool env_MultiParamC::IsEmpty() { return values_.GetCount() == 0; }

int env_MultiParamC::Count() { return static_cast<int>(values_.GetCount()); }

bool env_MultiParamC::ForEach(env_FunctionI* function) {
  if (function == nullptr) return false;
  for (stl_ListNodeC* node = values_.GetHead(); node != nullptr; node = node->next) {
    function->Call(Element(node->value)->RawValue());
  }
  cursor_.First();
  return true;
}

bool env_MultiParamC::FindIf(env_FunctionI* function) {
  stl_ListNodeC* node = cursor_.GetNode();
  if (function != nullptr) {
    for (; node != nullptr; node = node->next) {
      if (function->Call(Element(node->value)->RawValue())) {
        cursor_.SetPosition(node);
        return true;
      }
    }
  }
  cursor_.SetPosition(nullptr);
  return false;
}

env_FilteredMultiParamC::env_FilteredMultiParamC(const env_EnvOptsC& descriptor)
    : env_MultiParamC(descriptor) {}

env_FilteredMultiParamC::~env_FilteredMultiParamC() = default;

StringC env_FilteredMultiParamC::Filter(const StringC& value) { return value; }

bool env_FilteredMultiParamC::Add(const StringC& value) {
  StringC filtered = Filter(value);
  if (filtered.IsEmpty() && !descriptor_.HasFlags(kEnvOptAcceptEmpty)) return false;
  if (descriptor_.HasFlags(kEnvOptNoDuplicates) && Contains(filtered)) return false;
  bool stored = AppendValue(filtered);
  cursor_.SetPosition(nullptr);
  return stored;
}

void env_FilteredMultiParamC::Set(const StringC& value) {
  StringC filtered = Filter(value);
  if (filtered.IsEmpty() && !descriptor_.HasFlags(kEnvOptAcceptEmpty)) return;
  if (IsEmpty()) {
    // The cursor stays where it was: nowhere, so no current value.
    AppendValue(filtered);
    cursor_.SetPosition(nullptr);
    return;
  }
  if (!HasCurrent()) {
    if (descriptor_.HasFlags(kEnvOptNoDuplicates) && Contains(filtered)) return;
    AppendValue(filtered);
    return;
  }
  if (CurrentValue().Compare(filtered) == 0) return;
  if (descriptor_.HasFlags(kEnvOptNoDuplicates) && Contains(filtered)) {
    RemoveCurrent();
    return;
  }
  ReplaceCurrent(filtered);
}
