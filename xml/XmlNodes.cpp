// The reusable node classes of the generic XML tree.
#include "xml/XmlNodes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "common/containers/HashTableC.h"
#include "os/status/IgnoreStatus.h"
#include "xml/XmlStatus.h"

int32_t XmlTextC::AppendText(const StringC& text) {
  text_.Append(text);
  return 0;
}

int32_t XmlTextC::Write(XmlOutputStreamI* writer) {
  if (!text_.IsEmpty())
    IgnoreStatus(writer->WriteText(text_),
                 "the writer keeps its first failure and returns it from Finish");
  return 0;
}

namespace {

// Room for one entry more in a block of count entries (and capacity room):
// where it lies when it is the block cut last during a load, else in a new
// block the entries move to: of exactly one entry for the first of a load,
// twice the room otherwise (at least 4). Raises std::bad_alloc.
template <typename EntryT>
EntryT* GrowEntries(XmlNodeStoreC::GrowingE kind, EntryT* entries, uint32_t count,
                    uint32_t* capacity) {
  const size_t size = size_t{*capacity} * sizeof(EntryT);
  if (entries != nullptr && XmlNodeStoreC::GrowLast(kind, entries, size, size + sizeof(EntryT))) {
    ++*capacity;
    return entries;
  }
  if (*capacity >= UINT32_MAX / 2 / sizeof(EntryT)) throw std::bad_alloc();
  const uint32_t grown = entries == nullptr && XmlNodeStoreC::Cutting() ? 1
                         : *capacity < 2                                ? 4
                                                                        : *capacity * 2;
  auto* moved = static_cast<EntryT*>(XmlNodeStoreC::AllocateList(kind, grown * sizeof(EntryT)));
  for (uint32_t i = 0; i < count; ++i) {
    new (&moved[i]) EntryT(std::move(entries[i]));
    entries[i].~EntryT();
  }
  XmlNodeStoreC::Free(entries, size);
  *capacity = grown;
  return moved;
}

}  // namespace

XmlAttributeMapC::~XmlAttributeMapC() {
  for (uint32_t i = count_; i > 0; --i) entries_[i - 1].~EntryT();
  XmlNodeStoreC::Free(entries_, size_t{capacity_} * sizeof(EntryT));
}

XmlAttributeMapC::EntryT* XmlAttributeMapC::Find(const StringC& name) {
  for (uint32_t i = 0; i < count_; ++i) {
    EntryT& entry = entries_[i];
    // The parser hands the same name out as one shared string.
    if (entry.name.Impl() == name.Impl() ||
        (entry.name.Length() == name.Length() && entry.name.Compare(name) == 0)) {
      return &entry;
    }
  }
  return nullptr;
}

int32_t XmlAttributeMapC::SetAttribute(const StringC& name, const StringC& value) {
  if (EntryT* entry = Find(name)) {
    entry->value = value;
    // Set last: it moves behind the others.
    std::rotate(entry, entry + 1, entries_ + count_);
    return 0;
  }
  if (count_ == capacity_) {
    entries_ = GrowEntries(XmlNodeStoreC::GrowingE::kAttributes, entries_, count_, &capacity_);
  }
  new (&entries_[count_]) EntryT{name, value};
  ++count_;
  return 0;
}

int32_t XmlAttributeMapC::WriteAttributes(XmlOutputStreamI* writer) {
  if (count_ == 0) return 0;
  // The table grows to hold at most 0.9 names a bucket and never shrinks;
  // names are never taken out, so its buckets follow from the count.
  uint32_t buckets = 1;
  while (uint64_t{count_} * 10 > uint64_t{buckets} * 9) ++buckets;
  // The table's mask covers the buckets; a hash that points past the last
  // bucket falls to the bucket it has not been split from yet.
  uint32_t mask = 0;
  while (mask < buckets - 1) mask = 2 * mask + 1;
  const EntryT* entries = entries_;
  struct PlaceT {
    uint32_t bucket;
    uint32_t index;
  };
  PlaceT small[16];
  std::vector<PlaceT> large;
  PlaceT* order = small;
  if (count_ > std::size(small)) {
    large.resize(count_);
    order = large.data();
  }
  for (uint32_t i = 0; i < count_; ++i) {
    const uint32_t hash = HashStringValue(entries[i].name);
    const uint32_t index = hash & mask;
    order[i] = {index < buckets ? index : hash & (mask >> 1), i};
  }
  // Bucket by bucket; within one, a chain takes each name at its front, so
  // the name set last comes first.
  std::sort(order, order + count_, [](const PlaceT& a, const PlaceT& b) {
    return a.bucket != b.bucket ? a.bucket < b.bucket : a.index > b.index;
  });
  for (uint32_t i = 0; i < count_; ++i) {
    IgnoreStatus(
        writer->WriteAttribute(entries[order[i].index].name, entries[order[i].index].value),
        "the writer keeps its first failure and returns it from Finish");
  }
  return 0;
}

const StringC* XmlAttributeMapC::FindAttribute(const StringC& name) {
  const EntryT* entry = Find(name);
  return entry != nullptr ? &entry->value : nullptr;
}

XmlNodeArrayC::~XmlNodeArrayC() {
  for (uint32_t i = count_; i > 0; --i) delete children_[i - 1];
  XmlNodeStoreC::Free(children_, size_t{capacity_} * sizeof(XmlNodeI*));
}

int32_t XmlNodeArrayC::Append(XmlNodeI* child) {
  if (count_ == capacity_) {
    children_ = GrowEntries(XmlNodeStoreC::GrowingE::kChildren, children_, count_, &capacity_);
  }
  children_[count_++] = child;
  return 0;
}

void XmlNodeArrayC::InsertObjectAt(uint32_t index, void* child) {
  if (index > count_) index = count_;
  if (count_ == capacity_) {
    children_ = GrowEntries(XmlNodeStoreC::GrowingE::kChildren, children_, count_, &capacity_);
  }
  std::memmove(children_ + index + 1, children_ + index, (count_ - index) * sizeof(XmlNodeI*));
  children_[index] = static_cast<XmlNodeI*>(child);
  ++count_;
}

void* XmlNodeArrayC::RemoveAt(uint32_t index) {
  if (index >= count_) return nullptr;
  XmlNodeI* child = children_[index];
  std::memmove(children_ + index, children_ + index + 1, (count_ - index - 1) * sizeof(XmlNodeI*));
  --count_;
  return child;
}

void XmlNodeArrayC::WriteChildren(XmlOutputStreamI* writer) {
  for (uint32_t i = 0; i < count_; ++i)
    IgnoreStatus(writer->WriteNode(children_[i]),
                 "the writer keeps its first failure and returns it from Finish");
}

int32_t AcceptOnlyOneSpace(const StringC& text) {
  // Every one-character ASCII text is the one shared string of that
  // character, so the binder's space is known by its implementation.
  static const StringC space(" ", "ascii");
  if (text.Impl() == space.Impl()) return 0;
  return text.Length() == 1 && text.CharAt(0) == ' ' ? 0 : kXmlStatusNoText;
}

int32_t XmlParentC::WriteContent(XmlOutputStreamI* writer) {
  WriteChildren(writer);
  return 0;
}

int32_t XmlParentAndAttrsC::WriteContent(XmlOutputStreamI* writer) {
  IgnoreStatus(WriteAttributes(writer),
               "the writer keeps its first failure and returns it from Finish");
  WriteChildren(writer);
  return 0;
}

int32_t XmlChildAndAttrsC::AddChild(XmlNodeI*) { return kXmlStatusNoChildren; }

int32_t XmlChildAndAttrsC::WriteContent(XmlOutputStreamI* writer) {
  IgnoreStatus(WriteAttributes(writer),
               "the writer keeps its first failure and returns it from Finish");
  return 0;
}

int32_t XmlChildAndTextC::SetAttribute(const StringC&, const StringC&) {
  return kXmlStatusNoAttributes;
}

int32_t XmlChildAndTextC::AddChild(XmlNodeI*) { return kXmlStatusNoChildren; }

int32_t XmlChildAndTextC::WriteContent(XmlOutputStreamI* writer) { return Write(writer); }

int32_t XmlDocumentC::WriteContent(XmlOutputStreamI* writer) {
  IgnoreStatus(WriteAttributes(writer),
               "the writer keeps its first failure and returns it from Finish");
  WriteChildren(writer);
  return 0;
}
