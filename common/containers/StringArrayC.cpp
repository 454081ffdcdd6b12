// The string array: slots hold StringC handles built and destroyed in place.

#include "common/containers/StringArrayC.h"

#include <new>
#include <utility>

namespace {

struct SortContext {
  StringCompareFn compare;
  void* context;
};

int32_t CompareSlots(void* context, const void* a, const void* b) {
  auto* sort = static_cast<SortContext*>(context);
  return sort->compare(sort->context, *static_cast<const StringC*>(a),
                       *static_cast<const StringC*>(b));
}

int32_t CompareBytes(void*, StringC a, StringC b) { return a.Compare(b); }

}  // namespace

StringArrayC::StringArrayC() : BlobArrayC(sizeof(StringC)) {
  static_assert(sizeof(StringC) == sizeof(void*), "a slot holds one string handle");
}

StringArrayC::~StringArrayC() {
  // Deleting through DeleteAt would end in the virtual RemoveAll, which is
  // no longer this class's while the base destructor runs; release here.
  while (count_ != 0) {
    --count_;
    DeleteElement(storage_ + static_cast<size_t>(count_) * elementSize_);
  }
}

void StringArrayC::RemoveAll() {
  while (count_ != 0) DeleteAt(count_ - 1);
}

void StringArrayC::DeleteElement(void* item) { static_cast<StringC*>(item)->~StringC(); }

void StringArrayC::SortBy(StringCompareFn compare, void* context) {
  SortContext sort{compare, context};
  BlobArrayC::Sort(CompareSlots, &sort);
}

void StringArrayC::Sort() { SortBy(CompareBytes, nullptr); }

StringC* StringArrayC::InsertAt(uint32_t index, const StringC& text) {
  // Copy first: text may be an item of this array, and opening the slot can
  // move or reallocate the items.
  StringC copy(text);
  return new (BlobArrayC::InsertAt(index)) StringC(std::move(copy));
}

StringC StringArrayC::RemoveAt(uint32_t index) {
  StringC* item = At(index);
  if (item == nullptr) return StringC();
  StringC taken(std::move(*item));
  item->~StringC();
  BlobArrayC::RemoveAt(index);
  return taken;
}

void StringArrayC::DeleteAt(uint32_t index) { BlobArrayC::DeleteAt(index); }
