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

XmlAttributeMapC::~XmlAttributeMapC() {
  EntryT* entries = Entries();
  for (uint32_t i = count_; i > 0; --i) entries[i - 1].~EntryT();
  ::operator delete(heap_);
}

XmlAttributeMapC::EntryT* XmlAttributeMapC::Find(const StringC& name) {
  EntryT* entries = Entries();
  for (uint32_t i = 0; i < count_; ++i) {
    EntryT& entry = entries[i];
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
    std::rotate(entry, entry + 1, Entries() + count_);
    return 0;
  }
  if (count_ == capacity_) {
    const uint32_t capacity = capacity_ * 2;
    auto* grown = static_cast<EntryT*>(::operator new(capacity * sizeof(EntryT)));
    EntryT* entries = Entries();
    for (uint32_t i = 0; i < count_; ++i) {
      new (&grown[i]) EntryT(std::move(entries[i]));
      entries[i].~EntryT();
    }
    ::operator delete(heap_);
    heap_ = grown;
    capacity_ = capacity;
  }
  new (&Entries()[count_]) EntryT{name, value};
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
  const EntryT* entries = Entries();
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
  for (uint32_t i = Count(); i > 0; --i) DeleteAt(i - 1);
  // The room is no storage of the heap.
  if (InRoom()) storage_ = nullptr;
}

void XmlNodeArrayC::DeleteElement(void* object) { delete static_cast<XmlNodeI*>(object); }

void XmlNodeArrayC::Grow() {
  constexpr uint32_t kLastSmall = 16;
  if (capacity_ == 0) {
    storage_ = reinterpret_cast<unsigned char*>(room_);
    capacity_ = kRoom;
    return;
  }
  if (capacity_ >= kLastSmall) {
    ObjArrayC::Grow();
    return;
  }
  const uint32_t capacity = capacity_ * 2;
  auto* storage = static_cast<unsigned char*>(::operator new(capacity * sizeof(void*)));
  if (count_ != 0) std::memcpy(storage, storage_, count_ * sizeof(void*));
  if (!InRoom()) ::operator delete(storage_);
  storage_ = storage;
  capacity_ = capacity;
}

void XmlNodeArrayC::RemoveAll() {
  if (!InRoom()) {
    ObjArrayC::RemoveAll();
    return;
  }
  storage_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

int32_t XmlNodeArrayC::Append(XmlNodeI* child) {
  if (count_ < capacity_) {
    reinterpret_cast<XmlNodeI**>(storage_)[count_++] = child;
  } else {
    InsertObjectAt(Count(), child);
  }
  return 0;
}

void XmlNodeArrayC::WriteChildren(XmlOutputStreamI* writer) {
  for (uint32_t i = 0; i < Count(); ++i)
    IgnoreStatus(writer->WriteNode(ChildAt(i)),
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
