// Keys of the in-memory registry: children and values with hashed look-up
// once they outgrow a short linear list.
#include "os/registry/RegTree.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os/registry/RegNames.h"

namespace {

// Up to this many children or values a look-up scans the list: cheaper
// than a table for the small keys that make up most of a hive.
constexpr size_t kLinearLimit = 8;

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

RegKeyT::RegKeyT() : kidGeneration_(NextGeneration()) {}

RegKeyT::RegKeyT(std::u16string_view name, RegKeyT* parent)
    : parent_(parent),
      kidGeneration_(NextGeneration()),
      nameUnits_(static_cast<uint32_t>(name.size())) {
  if (!name.empty()) {
    std::memcpy(reinterpret_cast<char16_t*>(this + 1), name.data(), name.size() * sizeof(char16_t));
  }
}

RegKeyT::~RegKeyT() = default;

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
  if (kids_.size() > kLinearLimit) {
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

std::vector<std::unique_ptr<RegKeyT>> RegKeyT::TakeAllKids() {
  std::vector<std::unique_ptr<RegKeyT>> taken;
  taken.swap(kids_);
  kidGeneration_ = NextGeneration();
  kidsSorted_ = true;
  RebuildKidIndex();
  return taken;
}

void RegKeyT::ClearValues() {
  std::vector<RegValueT>().swap(values_);
  if (extra_) {
    std::vector<uint32_t>().swap(extra_->valueSlots);
    std::vector<RegValueT>().swap(extra_->shadowed);
  }
}

void RegKeyT::RebuildKidIndex() {
  if (kids_.size() <= kLinearLimit) {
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

int64_t RegKeyT::FindValue(std::u16string_view name) const {
  if (extra_ && !extra_->valueSlots.empty()) {
    const std::vector<uint32_t>& slots = extra_->valueSlots;
    size_t mask = slots.size() - 1;
    for (size_t i = RegHashName(name) & mask;; i = (i + 1) & mask) {
      uint32_t slot = slots[i];
      if (slot == 0) return -1;
      if (RegNamesEqual(values_[slot - 1].Name(), name)) return slot - 1;
    }
  }
  for (size_t i = 0; i < values_.size(); ++i) {
    if (RegNamesEqual(values_[i].Name(), name)) return static_cast<int64_t>(i);
  }
  return -1;
}

void RegKeyT::AddValue(RegValueT value) {
  values_.push_back(std::move(value));
  if (values_.size() <= kLinearLimit) return;
  std::vector<uint32_t>& slots = Extra().valueSlots;
  if (slots.size() < values_.size() * 2) {
    RebuildValueIndex();
    return;
  }
  size_t mask = slots.size() - 1;
  size_t i = RegHashName(values_.back().Name()) & mask;
  while (slots[i] != 0) i = (i + 1) & mask;
  slots[i] = static_cast<uint32_t>(values_.size());
}

void RegKeyT::RemoveValueAt(size_t index) {
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
  RebuildValueIndex();
}

void RegKeyT::RebuildValueIndex() {
  if (values_.size() <= kLinearLimit) {
    if (extra_) std::vector<uint32_t>().swap(extra_->valueSlots);
    return;
  }
  std::vector<uint32_t>& slots = Extra().valueSlots;
  slots.assign(SlotCountFor(values_.size()), 0);
  size_t mask = slots.size() - 1;
  for (size_t v = 0; v < values_.size(); ++v) {
    size_t i = RegHashName(values_[v].Name()) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = static_cast<uint32_t>(v + 1);
  }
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
