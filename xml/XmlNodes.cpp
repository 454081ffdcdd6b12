// The reusable node classes of the generic XML tree.
#include "xml/XmlNodes.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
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

using GrowingE = XmlNodeStoreC::GrowingE;

// The room of a block of count entries: exactly the entries for a block of
// a chunk, the power of two (at least 4) a block of the heap was made with
// otherwise. (Entries taken out leave more room than that; never less.)
uint32_t Room(const void* block, uint32_t count) {
  if (block == nullptr) return 0;
  if (XmlNodeStoreC::InChunk(block)) return count;
  return std::max<uint32_t>(4, std::bit_ceil(count));
}

// Room for one entry more in a full block of count entries (*room is
// count): where it lies when it is the block cut last in the open store, a
// block of one entry cut from the store for the first entry, else a block
// of the heap the entries move to. *room becomes the new room. Raises
// std::bad_alloc.
template <typename EntryT>
EntryT* GrowEntries(GrowingE kind, EntryT* entries, uint32_t count, uint32_t* room) {
  const size_t size = size_t{count} * sizeof(EntryT);
  if (entries != nullptr) {
    if (XmlNodeStoreC::GrowLast(kind, entries, size, size + sizeof(EntryT))) {
      *room = count + 1;
      return entries;
    }
  } else if (void* block = XmlNodeStoreC::CutList(kind, sizeof(EntryT))) {
    *room = 1;
    return static_cast<EntryT*>(block);
  }
  if (count >= UINT32_MAX / 2 / sizeof(EntryT)) throw std::bad_alloc();
  const uint32_t grown = std::max<uint32_t>(4, std::bit_ceil(count + 1));
  auto* moved = static_cast<EntryT*>(::operator new(grown * sizeof(EntryT)));
  for (uint32_t i = 0; i < count; ++i) {
    new (&moved[i]) EntryT(std::move(entries[i]));
    entries[i].~EntryT();
  }
  XmlNodeStoreC::Free(entries, size);
  *room = grown;
  return moved;
}

}  // namespace

// A list of attribute names: the names follow the header. One shared by
// several elements (or held by the load's cache) is never changed; one an
// element holds alone may take names in its spare room.
struct alignas(StringC) XmlAttributeMapC::NamesT {
  std::atomic<int32_t> references{1};
  uint32_t count = 0;
  uint32_t room = 0;

  StringC* Names() { return reinterpret_cast<StringC*>(this + 1); }

  // The names of from (null for none), without the one at index skip
  // (none when it is past them), then last; with room for more unless
  // exact. The caller holds the one reference. Raises std::bad_alloc.
  static NamesT* Make(NamesT* from, uint32_t skip, const StringC& last, bool exact) {
    const uint32_t kept = from == nullptr ? 0 : from->count - (skip < from->count ? 1 : 0);
    if (kept >= UINT32_MAX / 2 / sizeof(StringC)) throw std::bad_alloc();
    const uint32_t room = exact ? kept + 1 : std::max<uint32_t>(4, std::bit_ceil(kept + 1));
    static_assert(sizeof(NamesT) % alignof(StringC) == 0);
    auto* names = new (::operator new(sizeof(NamesT) + room * sizeof(StringC))) NamesT;
    names->room = room;
    for (uint32_t i = 0; from != nullptr && i < from->count; ++i) {
      if (i != skip) new (&names->Names()[names->count++]) StringC(from->Names()[i]);
    }
    new (&names->Names()[names->count++]) StringC(last);
    return names;
  }

  void AddRef() { references.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (uint32_t i = count; i > 0; --i) Names()[i - 1].~StringC();
    this->~NamesT();
    ::operator delete(this);
  }
};

namespace {

using NamesT = XmlAttributeMapC::NamesT;

bool SameName(const StringC& a, const StringC& b) {
  // The parser hands the same name out as one shared string.
  return a.Impl() == b.Impl() || (a.Length() == b.Length() && a.Compare(b) == 0);
}

// The name lists of a load: a list and a name give the list with the name
// added, shared by every element that adds that name to that list. An
// entry holds a reference to both lists and to the name, so no list it is
// found by is made again at the same address while it stands. Names are
// told apart by their text: the parser hands a name out as one string
// only as long as its cache keeps it.
class SharedNamesC : public XmlNodeStoreC::LoadCacheI {
 public:
  ~SharedNamesC() override {
    for (EntryT& entry : slots_) {
      if (entry.to == nullptr) continue;
      if (entry.from != nullptr) entry.from->Release();
      entry.to->Release();
    }
  }

  // The list of from (null for none) and name, made the first time.
  // Raises std::bad_alloc.
  NamesT* With(NamesT* from, const StringC& name) {
    // The elements of one kind set the same names one after the other, and
    // the parser mostly hands a name out as the same string: a look-up by
    // the addresses alone finds most lists without reading a name. A memo
    // holds the name, so its address is not used again while it stands.
    MemoT& memo = memos_[(reinterpret_cast<uintptr_t>(from) / 16 * 31 +
                          reinterpret_cast<uintptr_t>(name.Impl()) / 16) %
                         std::size(memos_)];
    if (memo.to != nullptr && memo.from == from && memo.name.Impl() == name.Impl()) {
      return memo.to;
    }
    NamesT* to = Find(from, name);
    memo = {from, name, to};
    return to;
  }

 private:
  NamesT* Find(NamesT* from, const StringC& name) {
    if (used_ * 4 >= slots_.size() * 3) Rehash();
    const size_t mask = slots_.size() - 1;
    const size_t hash = Hash(from, name);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      EntryT& entry = slots_[i];
      if (entry.to == nullptr) {
        NamesT* to = NamesT::Make(from, UINT32_MAX, name, true);
        if (from != nullptr) from->AddRef();
        entry = {from, name, to, hash};
        ++used_;
        return to;
      }
      if (entry.hash == hash && entry.from == from && SameName(entry.name, name)) return entry.to;
    }
  }

  struct MemoT {
    NamesT* from = nullptr;
    StringC name;
    NamesT* to = nullptr;  // null for an empty memo
  };
  struct EntryT {
    NamesT* from = nullptr;
    StringC name;
    NamesT* to = nullptr;  // null for a free slot
    size_t hash = 0;
  };

  static size_t Hash(const NamesT* from, const StringC& name) {
    uint64_t bits = reinterpret_cast<uintptr_t>(from) * 0x9E3779B97F4A7C15ull;
    const char* bytes = name.ToUtf8();
    for (int32_t i = 0, length = name.Utf8Length(); i < length; ++i)
      bits = (bits ^ static_cast<uint8_t>(bytes[i])) * 0x100000001B3ull;
    name.FreeUtf8(bytes);
    return static_cast<size_t>(bits ^ (bits >> 29));
  }

  void Rehash() {
    std::vector<EntryT> old(slots_.empty() ? 16 : slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (EntryT& entry : old) {
      if (entry.to == nullptr) continue;
      size_t i = entry.hash & mask;
      while (slots_[i].to != nullptr) i = (i + 1) & mask;
      slots_[i] = std::move(entry);
    }
  }

  MemoT memos_[32];
  std::vector<EntryT> slots_;
  size_t used_ = 0;
};

// The list of from (null for none) with name added, for an element that
// held from: shared through the open store's cache; outside a load in from
// itself when the element holds it alone and it has room.
NamesT* AddName(NamesT* from, const StringC& name) {
  XmlNodeStoreC::LoadCacheI* cache = XmlNodeStoreC::Cache();
  if (cache == nullptr && XmlNodeStoreC::IsOpen()) {
    auto made = std::make_unique<SharedNamesC>();
    cache = made.get();
    XmlNodeStoreC::SetCache(std::move(made));
  }
  if (cache != nullptr) {
    NamesT* to = static_cast<SharedNamesC*>(cache)->With(from, name);
    to->AddRef();
    if (from != nullptr) from->Release();
    return to;
  }
  if (from != nullptr && from->references.load(std::memory_order_acquire) == 1 &&
      from->count < from->room) {
    new (&from->Names()[from->count++]) StringC(name);
    return from;
  }
  NamesT* to = NamesT::Make(from, UINT32_MAX, name, false);
  if (from != nullptr) from->Release();
  return to;
}

}  // namespace

uint32_t XmlAttributeMapC::Count() const { return names_ != nullptr ? names_->count : 0; }

XmlAttributeMapC::~XmlAttributeMapC() {
  const uint32_t count = Count();
  for (uint32_t i = count; i > 0; --i) values_[i - 1].~StringC();
  XmlNodeStoreC::Free(values_, size_t{count} * sizeof(StringC));
  if (names_ != nullptr) names_->Release();
}

uint32_t XmlAttributeMapC::Find(const StringC& name) const {
  const uint32_t count = Count();
  for (uint32_t i = 0; i < count; ++i) {
    if (SameName(names_->Names()[i], name)) return i;
  }
  return count;
}

int32_t XmlAttributeMapC::SetAttribute(const StringC& name, const StringC& value) {
  const uint32_t count = Count();
  const uint32_t index = Find(name);
  if (index + 1 == count) {
    values_[index] = value;
    return 0;
  }
  if (index < count) {
    // Set last: it moves behind the others, in a list of this element's
    // own.
    NamesT* moved = NamesT::Make(names_, index, names_->Names()[index], false);
    names_->Release();
    names_ = moved;
    std::rotate(values_ + index, values_ + index + 1, values_ + count);
    values_[count - 1] = value;
    return 0;
  }
  if (uint32_t room = Room(values_, count); room == count) {
    values_ = GrowEntries(GrowingE::kValues, values_, count, &room);
  }
  names_ = AddName(names_, name);
  new (&values_[count]) StringC(value);
  return 0;
}

int32_t XmlAttributeMapC::WriteAttributes(XmlOutputStreamI* writer) {
  const uint32_t count_ = Count();
  if (count_ == 0) return 0;
  // The table grows to hold at most 0.9 names a bucket and never shrinks;
  // names are never taken out, so its buckets follow from the count.
  uint32_t buckets = 1;
  while (uint64_t{count_} * 10 > uint64_t{buckets} * 9) ++buckets;
  // The table's mask covers the buckets; a hash that points past the last
  // bucket falls to the bucket it has not been split from yet.
  uint32_t mask = 0;
  while (mask < buckets - 1) mask = 2 * mask + 1;
  const StringC* names = names_->Names();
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
    const uint32_t hash = HashStringValue(names[i]);
    const uint32_t index = hash & mask;
    order[i] = {index < buckets ? index : hash & (mask >> 1), i};
  }
  // Bucket by bucket; within one, a chain takes each name at its front, so
  // the name set last comes first.
  std::sort(order, order + count_, [](const PlaceT& a, const PlaceT& b) {
    return a.bucket != b.bucket ? a.bucket < b.bucket : a.index > b.index;
  });
  for (uint32_t i = 0; i < count_; ++i) {
    IgnoreStatus(writer->WriteAttribute(names[order[i].index], values_[order[i].index]),
                 "the writer keeps its first failure and returns it from Finish");
  }
  return 0;
}

const StringC* XmlAttributeMapC::FindAttribute(const StringC& name) {
  const uint32_t index = Find(name);
  return index < Count() ? &values_[index] : nullptr;
}

XmlNodeArrayC::~XmlNodeArrayC() {
  for (uint32_t i = count_; i > 0; --i) delete children_[i - 1];
  XmlNodeStoreC::Free(children_, size_t{capacity_} * sizeof(XmlNodeI*));
}

int32_t XmlNodeArrayC::Append(XmlNodeI* child) {
  if (count_ == capacity_)
    children_ = GrowEntries(GrowingE::kChildren, children_, count_, &capacity_);
  children_[count_++] = child;
  return 0;
}

void XmlNodeArrayC::InsertObjectAt(uint32_t index, void* child) {
  if (index > count_) index = count_;
  if (count_ == capacity_)
    children_ = GrowEntries(GrowingE::kChildren, children_, count_, &capacity_);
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
