// The reusable node classes of the generic XML tree.
#include "xml/XmlNodes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "common/containers/HashTableC.h"
#include "xml/XmlStatus.h"

int32_t XmlTextC::AppendText(const StringC& text) {
  text_.Append(text);
  return 0;
}

int32_t XmlTextC::Write(XmlOutputStreamI* writer) {
  if (!text_.IsEmpty()) (void)writer->WriteText(text_);
  return 0;
}

XmlAttributeMapC::~XmlAttributeMapC() {
  EntryT* entries = Entries();
  for (uint32_t i = count_; i > 0; --i) entries[i - 1].~EntryT();
  ::operator delete(heap_);
}

XmlAttributeMapC::EntryT* XmlAttributeMapC::Find(const StringC& name, uint32_t hash) {
  EntryT* entries = Entries();
  for (uint32_t i = 0; i < count_; ++i) {
    EntryT& entry = entries[i];
    if (entry.hash == hash &&
        (entry.name.Impl() == name.Impl() ||
         (entry.name.Length() == name.Length() && entry.name.Compare(name) == 0))) {
      return &entry;
    }
  }
  return nullptr;
}

int32_t XmlAttributeMapC::SetAttribute(const StringC& name, const StringC& value) {
  const uint32_t hash = HashStringValue(name);
  if (EntryT* entry = Find(name, hash)) {
    entry->value = value;
    entry->setAt = ++settings_;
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
  new (&Entries()[count_]) EntryT{name, value, hash, ++settings_};
  ++count_;
  while (uint64_t{count_} * 10 > uint64_t{buckets_} * 9) ++buckets_;
  return 0;
}

int32_t XmlAttributeMapC::WriteAttributes(XmlOutputStreamI* writer) {
  if (count_ == 0) return 0;
  // The table's mask covers the buckets; a hash that points past the last
  // bucket falls to the bucket it has not been split from yet.
  uint32_t mask = 0;
  while (mask < buckets_ - 1) mask = 2 * mask + 1;
  const EntryT* entries = Entries();
  auto bucketOf = [&](const EntryT& entry) {
    const uint32_t index = entry.hash & mask;
    return index < buckets_ ? index : entry.hash & (mask >> 1);
  };
  // Bucket by bucket; within one, a chain takes each name at its front.
  auto before = [&](uint32_t a, uint32_t b) {
    const uint32_t bucketA = bucketOf(entries[a]);
    const uint32_t bucketB = bucketOf(entries[b]);
    return bucketA != bucketB ? bucketA < bucketB : entries[a].setAt > entries[b].setAt;
  };
  uint32_t small[16];
  std::vector<uint32_t> large;
  uint32_t* order = small;
  if (count_ > std::size(small)) {
    large.resize(count_);
    order = large.data();
  }
  for (uint32_t i = 0; i < count_; ++i) order[i] = i;
  std::sort(order, order + count_, before);
  for (uint32_t i = 0; i < count_; ++i) {
    (void)writer->WriteAttribute(entries[order[i]].name, entries[order[i]].value);
  }
  return 0;
}

const StringC* XmlAttributeMapC::FindAttribute(const StringC& name) {
  const EntryT* entry = Find(name, HashStringValue(name));
  return entry != nullptr ? &entry->value : nullptr;
}

XmlNodeArrayC::~XmlNodeArrayC() {
  for (uint32_t i = Count(); i > 0; --i) DeleteAt(i - 1);
}

void XmlNodeArrayC::DeleteElement(void* object) { delete static_cast<XmlNodeI*>(object); }

void XmlNodeArrayC::Grow() {
  constexpr uint32_t kFirst = 4;
  constexpr uint32_t kLastSmall = 16;
  if (capacity_ >= kLastSmall) {
    ObjArrayC::Grow();
    return;
  }
  const uint32_t capacity = capacity_ == 0 ? kFirst : capacity_ * 2;
  auto* storage = static_cast<unsigned char*>(::operator new(capacity * sizeof(void*)));
  if (count_ != 0) std::memcpy(storage, storage_, count_ * sizeof(void*));
  ::operator delete(storage_);
  storage_ = storage;
  capacity_ = capacity;
}

int32_t XmlNodeArrayC::Append(XmlNodeI* child) {
  InsertObjectAt(Count(), child);
  return 0;
}

void XmlNodeArrayC::WriteChildren(XmlOutputStreamI* writer) {
  for (uint32_t i = 0; i < Count(); ++i) (void)writer->WriteNode(ChildAt(i));
}

int32_t AcceptOnlyOneSpace(const StringC& text) {
  return text.Length() == 1 && text.CharAt(0) == ' ' ? 0 : kXmlStatusNoText;
}

int32_t XmlParentC::WriteContent(XmlOutputStreamI* writer) {
  WriteChildren(writer);
  return 0;
}

int32_t XmlParentAndAttrsC::WriteContent(XmlOutputStreamI* writer) {
  (void)WriteAttributes(writer);
  WriteChildren(writer);
  return 0;
}

int32_t XmlChildAndAttrsC::AddChild(XmlNodeI*) { return kXmlStatusNoChildren; }

int32_t XmlChildAndAttrsC::WriteContent(XmlOutputStreamI* writer) {
  (void)WriteAttributes(writer);
  return 0;
}

int32_t XmlChildAndTextC::SetAttribute(const StringC&, const StringC&) {
  return kXmlStatusNoAttributes;
}

int32_t XmlChildAndTextC::AddChild(XmlNodeI*) { return kXmlStatusNoChildren; }

int32_t XmlChildAndTextC::WriteContent(XmlOutputStreamI* writer) { return Write(writer); }

int32_t XmlDocumentC::WriteContent(XmlOutputStreamI* writer) {
  (void)WriteAttributes(writer);
  WriteChildren(writer);
  return 0;
}
