// Keys of the in-memory registry and their children, with hashed look-up
// once they outgrow a short linear list; the names of values, and values
// on their own. (A key's values: RegKeyValues.cpp.)
#include "os/registry/RegTree.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/WordHash.h"
#include "os/registry/RegNames.h"

namespace {

// Generations are unique across all keys, so a cache that remembers a key
// and its generation can never mistake a new key at a reused address for
// the old one.
uint64_t NextGeneration() {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

size_t SlotCountFor(size_t items) {
  size_t slots = 16;
  while (slots < items * 2) slots *= 2;
  return slots;
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

namespace {

// Four units at a time: every value read asks for its name's number.
uint32_t ExactHash(std::u16string_view name) {
  return WordHash(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(char16_t));
}

}  // namespace

RegNamePoolC::~RegNamePoolC() {
  for (EntryT* entry : entries_) std::free(entry);
}

uint32_t RegNamePoolC::Acquire(std::u16string_view name) {
  if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
  const uint32_t hash = ExactHash(name);
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  for (; slots_[i] != 0; i = (i + 1) & mask) {
    EntryT* entry = entries_[slots_[i] - 1];
    if (entry->hash == hash && entry->units == name.size() &&
        std::memcmp(entry + 1, name.data(), name.size() * sizeof(char16_t)) == 0) {
      ++entry->holders;
      return slots_[i] - 1;
    }
  }
  auto* entry = static_cast<EntryT*>(std::malloc(sizeof(EntryT) + name.size() * sizeof(char16_t)));
  if (entry == nullptr) throw std::bad_alloc();
  *entry =
      EntryT{1, static_cast<uint32_t>(name.size()), hash, static_cast<uint32_t>(RegHashName(name))};
  if (!name.empty()) std::memcpy(entry + 1, name.data(), name.size() * sizeof(char16_t));
  uint32_t id = 0;
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
    entries_[id] = entry;
  } else {
    try {
      entries_.push_back(entry);
    } catch (...) {
      std::free(entry);
      throw;
    }
    id = static_cast<uint32_t>(entries_.size() - 1);
  }
  slots_[i] = id + 1;
  ++count_;
  return id;
}

void RegNamePoolC::Release(uint32_t id) {
  EntryT* entry = entries_[id];
  if (--entry->holders != 0) return;
  // Linear probing: the slots after the freed one that no longer reach
  // their place move up into the gap.
  const size_t mask = slots_.size() - 1;
  size_t gap = entry->hash & mask;
  while (slots_[gap] != id + 1) gap = (gap + 1) & mask;
  slots_[gap] = 0;
  for (size_t next = (gap + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
    const size_t home = entries_[slots_[next] - 1]->hash & mask;
    // Does next's home lie cyclically in (gap, next]? Then it stays.
    const bool stays = gap < next ? (home > gap && home <= next) : (home > gap || home <= next);
    if (stays) continue;
    slots_[gap] = slots_[next];
    slots_[next] = 0;
    gap = next;
  }
  std::free(entry);
  entries_[id] = nullptr;
  free_.push_back(id);
  --count_;
}

void RegNamePoolC::Grow() {
  size_t size = slots_.empty() ? 64 : slots_.size() * 2;
  std::vector<uint32_t> slots(size, 0);
  const size_t mask = size - 1;
  for (uint32_t id = 0; id < entries_.size(); ++id) {
    if (entries_[id] == nullptr) continue;
    size_t i = entries_[id]->hash & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = id + 1;
  }
  slots_.swap(slots);
}

// ---------------------------------------------------------------------------
// Values on their own

char* RegValueT::MakeBlock(std::u16string_view name, uint32_t type, std::string_view data) {
  const size_t nameBytes = name.size() * sizeof(char16_t);
  auto* block = static_cast<char*>(std::malloc(sizeof(HeadT) + nameBytes + data.size()));
  if (block == nullptr) throw std::bad_alloc();
  const HeadT head{type, static_cast<uint32_t>(name.size()), static_cast<uint32_t>(data.size())};
  std::memcpy(block, &head, sizeof head);
  if (nameBytes != 0) std::memcpy(block + sizeof(HeadT), name.data(), nameBytes);
  if (!data.empty()) std::memcpy(block + sizeof(HeadT) + nameBytes, data.data(), data.size());
  return block;
}

RegValueT::RegValueT(std::u16string_view name, uint32_t type, std::string_view data)
    : block_(MakeBlock(name, type, data)) {}

RegValueT::RegValueT(const RegValueT& other)
    : file(other.file), hardware(other.hardware), order(other.order) {
  if (other.block_ != nullptr) block_ = MakeBlock(other.Name(), other.Type(), other.Data());
}

RegValueT& RegValueT::operator=(const RegValueT& other) {
  if (this != &other) {
    char* block =
        other.block_ != nullptr ? MakeBlock(other.Name(), other.Type(), other.Data()) : nullptr;
    std::free(block_);
    block_ = block;
    file = other.file;
    hardware = other.hardware;
    order = other.order;
  }
  return *this;
}

RegValueT& RegValueT::operator=(RegValueT&& other) noexcept {
  if (this != &other) {
    std::free(block_);
    block_ = other.block_;
    other.block_ = nullptr;
    file = other.file;
    hardware = other.hardware;
    order = other.order;
  }
  return *this;
}

RegValueT::~RegValueT() { std::free(block_); }

std::u16string_view RegValueT::Name() const {
  if (block_ == nullptr) return {};
  return {reinterpret_cast<const char16_t*>(block_ + sizeof(HeadT)), Head()->nameUnits};
}

uint32_t RegValueT::Type() const { return block_ != nullptr ? Head()->type : 0; }

std::string_view RegValueT::Data() const {
  if (block_ == nullptr) return {};
  return {block_ + sizeof(HeadT) + Head()->nameUnits * sizeof(char16_t), Head()->dataBytes};
}

void RegValueT::SetData(uint32_t type, std::string_view data) {
  char* block = MakeBlock(Name(), type, data);
  std::free(block_);
  block_ = block;
}

// ---------------------------------------------------------------------------
// Keys

RegKeyT::RegKeyT(RegNamePoolC* names) : names_(names), kidGeneration_(NextGeneration()) {}

RegKeyT::RegKeyT(std::u16string_view name, RegKeyT* parent)
    : parent_(parent),
      names_(parent->names_),
      kidGeneration_(NextGeneration()),
      nameUnits_(static_cast<uint32_t>(name.size())) {
  if (!name.empty()) {
    std::memcpy(reinterpret_cast<char16_t*>(this + 1), name.data(), name.size() * sizeof(char16_t));
  }
}

RegKeyT::~RegKeyT() { ClearValues(); }

void* RegKeyT::operator new(size_t size, size_t nameUnits) {
  void* block = std::malloc(size + nameUnits * sizeof(char16_t));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void RegKeyT::operator delete(void* block, size_t) noexcept { std::free(block); }

void RegKeyT::operator delete(void* block) noexcept { std::free(block); }

RegKeyExtraT& RegKeyT::Extra() {
  if (!extra_) extra_ = std::make_unique<RegKeyExtraT>();
  return *extra_;
}

RegKeyT* RegKeyT::FindKid(std::u16string_view name) const {
  if (extra_ && !extra_->kidSlots.empty()) {
    const std::vector<RegKeyT*>& slots = extra_->kidSlots;
    size_t mask = slots.size() - 1;
    for (size_t i = RegHashName(name) & mask;; i = (i + 1) & mask) {
      RegKeyT* kid = slots[i];
      if (kid == nullptr) return nullptr;
      if (RegNamesEqual(kid->Name(), name)) return kid;
    }
  }
  for (const auto& kid : kids_) {
    if (RegNamesEqual(kid->Name(), name)) return kid.get();
  }
  return nullptr;
}

RegKeyT* RegKeyT::AddKid(std::u16string_view name) {
  if (kidsSorted_ && !kids_.empty() && RegCompareNames(kids_.back()->Name(), name) > 0) {
    kidsSorted_ = false;
  }
  kids_.push_back(std::unique_ptr<RegKeyT>(new (name.size()) RegKeyT(name, this)));
  RegKeyT* kid = kids_.back().get();
  kidGeneration_ = NextGeneration();
  if (kids_.size() > kRegLinearLimit) {
    std::vector<RegKeyT*>& slots = Extra().kidSlots;
    if (slots.size() < kids_.size() * 2) {
      RebuildKidIndex();
    } else {
      size_t mask = slots.size() - 1;
      size_t i = RegHashName(kid->Name()) & mask;
      while (slots[i] != nullptr) i = (i + 1) & mask;
      slots[i] = kid;
    }
  }
  return kid;
}

std::unique_ptr<RegKeyT> RegKeyT::TakeKid(RegKeyT* kid) {
  auto it = std::find_if(kids_.begin(), kids_.end(),
                         [kid](const std::unique_ptr<RegKeyT>& k) { return k.get() == kid; });
  if (it == kids_.end()) return nullptr;
  std::unique_ptr<RegKeyT> taken = std::move(*it);
  kids_.erase(it);
  kidGeneration_ = NextGeneration();
  RebuildKidIndex();
  return taken;
}

std::vector<std::unique_ptr<RegKeyT>> RegKeyT::TakeKids(std::vector<RegKeyT*> kids) {
  std::vector<std::unique_ptr<RegKeyT>> taken;
  if (kids.empty()) return taken;
  std::sort(kids.begin(), kids.end());
  auto keep = kids_.begin();
  for (auto it = kids_.begin(); it != kids_.end(); ++it) {
    if (std::binary_search(kids.begin(), kids.end(), it->get())) {
      taken.push_back(std::move(*it));
    } else {
      if (keep != it) *keep = std::move(*it);
      ++keep;
    }
  }
  kids_.erase(keep, kids_.end());
  kidGeneration_ = NextGeneration();
  RebuildKidIndex();
  return taken;
}

std::vector<std::unique_ptr<RegKeyT>> RegKeyT::TakeAllKids() {
  std::vector<std::unique_ptr<RegKeyT>> taken;
  taken.swap(kids_);
  kidGeneration_ = NextGeneration();
  kidsSorted_ = true;
  RebuildKidIndex();
  return taken;
}

void RegKeyT::RebuildKidIndex() {
  if (kids_.size() <= kRegLinearLimit) {
    if (extra_) std::vector<RegKeyT*>().swap(extra_->kidSlots);
    return;
  }
  std::vector<RegKeyT*>& slots = Extra().kidSlots;
  slots.assign(SlotCountFor(kids_.size()), nullptr);
  size_t mask = slots.size() - 1;
  for (const auto& kid : kids_) {
    size_t i = RegHashName(kid->Name()) & mask;
    while (slots[i] != nullptr) i = (i + 1) & mask;
    slots[i] = kid.get();
  }
}

const std::vector<std::unique_ptr<RegKeyT>>& RegKeyT::SortedKids() {
  if (!kidsSorted_) {
    std::sort(kids_.begin(), kids_.end(),
              [](const std::unique_ptr<RegKeyT>& a, const std::unique_ptr<RegKeyT>& b) {
                return RegCompareNames(a->Name(), b->Name()) < 0;
              });
    kidsSorted_ = true;
  }
  return kids_;
}

std::vector<RegValueT>& RegKeyT::Shadowed() { return Extra().shadowed; }

bool RegKeyT::HasShadowed() const { return extra_ && !extra_->shadowed.empty(); }

std::u16string RegKeyPath(const RegKeyT* key) {
  std::vector<const RegKeyT*> chain;
  for (const RegKeyT* k = key; k != nullptr && k->Parent() != nullptr; k = k->Parent()) {
    chain.push_back(k);
  }
  std::u16string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path.push_back(u'\\');
    path += (*it)->Name();
  }
  return path;
}
