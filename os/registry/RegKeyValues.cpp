// The values of a key of the in-memory registry: one block a key, with the
// records of its values, their index and their data.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "os/registry/RegNames.h"
#include "os/registry/RegTree.h"

namespace {

// One value of a key. Data of up to 4 bytes (a number) lies in the
// record; longer data in the data area, at the offset the record says.
struct RecordT {
  uint32_t name;  // its number in the pool
  uint32_t type;
  uint32_t size;
  uint32_t data;
  int32_t file;
  uint32_t order : 31;
  uint32_t hardware : 1;
};
static_assert(sizeof(RecordT) == 24);

constexpr size_t kInlineBytes = sizeof(uint32_t);
// Orders take 31 bits; a key renumbers its values before it runs out.
constexpr uint32_t kOrderLimit = 1u << 31;

// The index holds room records at most three quarters full.
size_t ValueSlotCountFor(size_t room) {
  if (room <= kRegLinearLimit) return 0;
  size_t slots = 16;
  while (slots * 3 < room * 4) slots *= 2;
  return slots;
}

size_t SlotBytes(size_t room) { return room < 0xFFFF ? 2 : 4; }

RecordT* Records(RegValueBlockT* block) { return reinterpret_cast<RecordT*>(block + 1); }
const RecordT* Records(const RegValueBlockT* block) {
  return reinterpret_cast<const RecordT*>(block + 1);
}
char* Slots(RegValueBlockT* block) { return reinterpret_cast<char*>(Records(block) + block->room); }
const char* Slots(const RegValueBlockT* block) {
  return reinterpret_cast<const char*>(Records(block) + block->room);
}
char* DataArea(RegValueBlockT* block) {
  return Slots(block) + block->slots * SlotBytes(block->room);
}
const char* DataArea(const RegValueBlockT* block) {
  return Slots(block) + block->slots * SlotBytes(block->room);
}

uint32_t SlotAt(const RegValueBlockT* block, size_t i) {
  if (SlotBytes(block->room) == 2) return reinterpret_cast<const uint16_t*>(Slots(block))[i];
  return reinterpret_cast<const uint32_t*>(Slots(block))[i];
}

void SetSlot(RegValueBlockT* block, size_t i, uint32_t value) {
  if (SlotBytes(block->room) == 2) {
    reinterpret_cast<uint16_t*>(Slots(block))[i] = static_cast<uint16_t>(value);
  } else {
    reinterpret_cast<uint32_t*>(Slots(block))[i] = value;
  }
}

// Enters the record at place into the index.
void IndexRecord(RegValueBlockT* block, const RegNamePoolC& names, size_t place) {
  const size_t mask = block->slots - 1;
  size_t i = names.FoldedHash(Records(block)[place].name) & mask;
  while (SlotAt(block, i) != 0) i = (i + 1) & mask;
  SetSlot(block, i, static_cast<uint32_t>(place + 1));
}

void BuildIndex(RegValueBlockT* block, const RegNamePoolC& names) {
  if (block->slots == 0) return;
  std::memset(Slots(block), 0, block->slots * SlotBytes(block->room));
  for (size_t place = 0; place < block->count; ++place) IndexRecord(block, names, place);
}

RegValueBlockT* NewBlock(size_t room, size_t dataRoom) {
  const size_t slots = ValueSlotCountFor(room);
  if (room >= UINT32_MAX || dataRoom > UINT32_MAX) throw std::bad_alloc();
  auto* block = static_cast<RegValueBlockT*>(std::malloc(
      sizeof(RegValueBlockT) + room * sizeof(RecordT) + slots * SlotBytes(room) + dataRoom));
  if (block == nullptr) throw std::bad_alloc();
  *block = RegValueBlockT{0, static_cast<uint32_t>(room),     static_cast<uint32_t>(slots),
                          0, static_cast<uint32_t>(dataRoom), 0};
  if (slots != 0) std::memset(Slots(block), 0, slots * SlotBytes(room));
  return block;
}

// A copy of block with room records (at least its count), its index, and
// the data of its records packed in dataRoom bytes (at least the bytes
// they hold).
RegValueBlockT* Repack(const RegValueBlockT* block, const RegNamePoolC& names, size_t room,
                       size_t dataRoom) {
  RegValueBlockT* packed = NewBlock(room, dataRoom);
  const RecordT* from = Records(block);
  RecordT* to = Records(packed);
  char* area = DataArea(packed);
  uint32_t used = 0;
  for (uint32_t i = 0; i < block->count; ++i) {
    to[i] = from[i];
    if (from[i].size > kInlineBytes) {
      std::memcpy(area + used, DataArea(block) + from[i].data, from[i].size);
      to[i].data = used;
      used += from[i].size;
    }
  }
  packed->count = block->count;
  packed->dataUsed = used;
  BuildIndex(packed, names);
  return packed;
}

}  // namespace

void RegKeyT::ClearValues() {
  if (values_ != nullptr) {
    const RecordT* records = Records(values_);
    for (uint32_t i = 0; i < values_->count; ++i) names_->Release(records[i].name);
    std::free(values_);
    values_ = nullptr;
  }
  if (extra_) std::vector<RegValueT>().swap(extra_->shadowed);
}

RegValueViewT::RegValueViewT(const RegNamePoolC* names, const RegValueBlockT* block, size_t index)
    : names_(names), block_(block), index_(index) {
  const RecordT& record = Records(block)[index];
  file = record.file;
  hardware = record.hardware != 0;
  order = record.order;
}

std::u16string_view RegValueViewT::Name() const {
  return names_->Name(Records(block_)[index_].name);
}

uint32_t RegValueViewT::Type() const { return Records(block_)[index_].type; }

std::string_view RegValueViewT::Data() const {
  const RecordT& record = Records(block_)[index_];
  if (record.size <= kInlineBytes) {
    return {reinterpret_cast<const char*>(&record.data), record.size};
  }
  return {DataArea(block_) + record.data, record.size};
}

RegValueViewT RegKeyT::ValueAt(size_t index) const { return RegValueViewT(names_, values_, index); }

RegValueT RegKeyT::CopyValue(size_t index) const {
  const RegValueViewT view = ValueAt(index);
  RegValueT value(view.Name(), view.Type(), view.Data());
  value.file = view.file;
  value.hardware = view.hardware;
  value.order = view.order;
  return value;
}

int64_t RegKeyT::FindValue(std::u16string_view name) const {
  const size_t count = ValueCount();
  if (count == 0) return -1;
  const RecordT* records = Records(values_);
  if (values_->slots != 0) {
    const size_t mask = values_->slots - 1;
    for (size_t i = RegHashName(name) & mask;; i = (i + 1) & mask) {
      const uint32_t slot = SlotAt(values_, i);
      if (slot == 0) return -1;
      if (RegNamesEqual(names_->Name(records[slot - 1].name), name)) return slot - 1;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (RegNamesEqual(names_->Name(records[i].name), name)) return static_cast<int64_t>(i);
  }
  return -1;
}

void RegKeyT::Replace(RegValueBlockT* block) {
  std::free(values_);
  values_ = block;
}

void RegKeyT::MakeRoom(size_t records, size_t dataBytes) {
  const size_t count = ValueCount();
  const size_t used = values_ != nullptr ? values_->dataUsed : 0;
  const size_t room = values_ != nullptr ? values_->room : 0;
  const size_t dataRoom = values_ != nullptr ? values_->dataRoom : 0;
  if (count + records <= room && used + dataBytes <= dataRoom) return;
  // Grown by half again, so a key read value by value moves its block a
  // few times only; a load trims it once the key is read.
  size_t newRoom = room;
  if (count + records > room) newRoom = std::max(count + records, room + room / 2 + 4);
  size_t newDataRoom = dataRoom;
  if (used + dataBytes > dataRoom) {
    newDataRoom = std::max(used + dataBytes, dataRoom + dataRoom / 2 + 64);
  }
  if (values_ == nullptr) {
    values_ = NewBlock(newRoom, newDataRoom);
  } else if (values_->garbage != 0 || newRoom != room) {
    Replace(Repack(values_, *names_, newRoom, newDataRoom));
  } else {
    ResizeDataArea(newDataRoom);
  }
}

void RegKeyT::ResizeDataArea(size_t dataRoom) {
  // The data area is the block's end: it grows or shrinks where it lies.
  if (dataRoom > UINT32_MAX) throw std::bad_alloc();
  void* resized = std::realloc(
      values_,
      static_cast<size_t>(DataArea(values_) - reinterpret_cast<char*>(values_)) + dataRoom);
  if (resized == nullptr) throw std::bad_alloc();
  values_ = static_cast<RegValueBlockT*>(resized);
  values_->dataRoom = static_cast<uint32_t>(dataRoom);
}

void RegKeyT::AddValue(std::u16string_view name, uint32_t type, std::string_view data, int32_t file,
                       bool hardware, uint32_t order) {
  if (data.size() > UINT32_MAX) throw std::bad_alloc();
  MakeRoom(1, data.size() > kInlineBytes ? data.size() : 0);
  RecordT record{};
  record.name = names_->Acquire(name);
  record.type = type;
  record.size = static_cast<uint32_t>(data.size());
  if (data.size() <= kInlineBytes) {
    if (!data.empty()) std::memcpy(&record.data, data.data(), data.size());
  } else {
    record.data = values_->dataUsed;
    std::memcpy(DataArea(values_) + values_->dataUsed, data.data(), data.size());
    values_->dataUsed += record.size;
  }
  record.file = file;
  order &= kOrderLimit - 1;
  record.order = order;
  record.hardware = hardware ? 1 : 0;
  if (order >= nextOrder_) nextOrder_ = order + 1;
  Records(values_)[values_->count] = record;
  if (values_->slots != 0) IndexRecord(values_, *names_, values_->count);
  ++values_->count;
}

void RegKeyT::SetValueData(size_t index, uint32_t type, std::string_view data) {
  if (data.size() > UINT32_MAX) throw std::bad_alloc();
  RecordT* record = &Records(values_)[index];
  const uint32_t old = record->size;
  if (data.size() > kInlineBytes && (old <= kInlineBytes || data.size() > old)) {
    // Longer data goes behind what the area holds; the old bytes are
    // garbage until the block is packed again.
    MakeRoom(0, data.size());
    record = &Records(values_)[index];
    if (record->size > kInlineBytes) values_->garbage += record->size;
    record->data = values_->dataUsed;
    values_->dataUsed += static_cast<uint32_t>(data.size());
  } else if (data.size() > kInlineBytes) {
    values_->garbage += old - static_cast<uint32_t>(data.size());
  } else if (old > kInlineBytes) {
    values_->garbage += old;
  }
  record->type = type;
  record->size = static_cast<uint32_t>(data.size());
  if (data.size() <= kInlineBytes) {
    record->data = 0;
    if (!data.empty()) std::memcpy(&record->data, data.data(), data.size());
  } else {
    std::memcpy(DataArea(values_) + record->data, data.data(), data.size());
  }
  PackWhenWasteful();
}

void RegKeyT::PackWhenWasteful() {
  if (values_->garbage > 64 && values_->garbage * 2 > values_->dataUsed) {
    Replace(Repack(values_, *names_, values_->room, values_->dataUsed - values_->garbage));
  }
}

void RegKeyT::ReserveValues(size_t count, size_t dataBytes) {
  const size_t have = ValueCount();
  MakeRoom(count > have ? count - have : 0, dataBytes);
}

void RegKeyT::TrimValues() {
  if (values_ == nullptr) return;
  if (values_->count == 0) {
    Replace(nullptr);
  } else if (values_->room != values_->count || values_->garbage != 0) {
    Replace(Repack(values_, *names_, values_->count, values_->dataUsed - values_->garbage));
  } else if (values_->dataRoom != values_->dataUsed) {
    ResizeDataArea(values_->dataUsed);
  }
}

void RegKeyT::RemoveValueAt(size_t index) {
  std::vector<bool> drop(ValueCount(), false);
  drop[index] = true;
  RemoveValues(drop);
}

void RegKeyT::RemoveValues(const std::vector<bool>& drop) {
  RecordT* records = Records(values_);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < values_->count; ++i) {
    if (drop[i]) {
      names_->Release(records[i].name);
      if (records[i].size > kInlineBytes) values_->garbage += records[i].size;
      continue;
    }
    records[kept++] = records[i];
  }
  values_->count = kept;
  if (kept == 0) {
    Replace(nullptr);
    return;
  }
  BuildIndex(values_, *names_);
  PackWhenWasteful();
}

uint32_t RegKeyT::NextOrder() {
  if (nextOrder_ >= kOrderLimit) Renumber();
  return nextOrder_++;
}

void RegKeyT::Renumber() {
  // The values keep their order among each other, numbered from 1 again.
  const size_t count = ValueCount();
  std::vector<RegValueT>* shadowed = extra_ ? &extra_->shadowed : nullptr;
  std::vector<std::pair<uint32_t, size_t>> orders;
  for (size_t i = 0; i < count; ++i) {
    orders.emplace_back(static_cast<uint32_t>(Records(values_)[i].order), i);
  }
  if (shadowed != nullptr) {
    for (size_t i = 0; i < shadowed->size(); ++i) {
      orders.emplace_back((*shadowed)[i].order, count + i);
    }
  }
  std::stable_sort(orders.begin(), orders.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  uint32_t next = 1;
  for (const auto& [order, at] : orders) {
    if (at < count) {
      Records(values_)[at].order = next++;
    } else {
      (*shadowed)[at - count].order = next++;
    }
  }
  nextOrder_ = next;
}
