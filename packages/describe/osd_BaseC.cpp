// The child container of the description elements and its iterator.
#include "packages/describe/osd_BaseC.h"

// Implements an owned array of child pointers and the positions that walk it. A position keeps the
// container's address and an index, and asks the container for the count and the child on each
// use, so it must not outlive the container.
void osd_BaseC::Begin(osd_IteratorC* out) const { *out = osd_IteratorC(this, 0); }

void osd_BaseC::End(osd_IteratorC* out) const { *out = osd_IteratorC(this, count_); }

void osd_BaseC::SetCount(int32_t count) {
  if (count < 0) count = 0;
  children_.reset(count > 0 ? new std::unique_ptr<osd_BaseI>[static_cast<size_t>(count)] : nullptr);
  count_ = count;
}

void osd_BaseC::SetAt(int32_t index, osd_BaseI* child) {
  // Ownership is taken before the range check, so the early return below still frees the child.
  std::unique_ptr<osd_BaseI> owned(child);
  if (index < 0 || index >= count_) return;
  children_[index] = std::move(owned);
}

osd_BaseI* osd_BaseC::GetAt(int32_t index) const {
  return index >= 0 && index < count_ ? children_[index].get() : nullptr;
}

osd_BaseI* osd_IteratorC::Current() const {
  return container_ != nullptr ? container_->GetAt(index_) : nullptr;
}

void osd_IteratorC::Next() {
  if (index_ < Count()) ++index_;
}

bool osd_IteratorC::operator==(const osd_IteratorC& other) const {
  if (container_ != other.container_) return false;
  const int32_t count = Count();
  // With 3 entries, positions 3 and 5 are equal, but 2 and 3 are not.
  return (index_ >= count && other.index_ >= count) || index_ == other.index_;
}
