// A growable array of fixed-size records (plain data copied byte for byte).
// When full it grows to ((capacity * 3) / 2 | 31) + 1 records: 32 for an
// empty array, then 64, 128, 224, 352, ...; the records are copied into
// the new storage and the old storage is freed. Emptied, it frees its
// storage.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

template <typename RecordT>
class RecordArrayM {
  static_assert(std::is_trivially_copyable_v<RecordT>, "records are copied byte for byte");

 public:
  RecordArrayM() = default;
  ~RecordArrayM() { RemoveAll(); }
  RecordArrayM(const RecordArrayM&) = delete;
  RecordArrayM& operator=(const RecordArrayM&) = delete;

  // The slot of a new zeroed record at index (at the end when index is not
  // below the count); the records from index on move up by one. Null when
  // the array cannot grow (memory, or a count that would not fit).
  RecordT* InsertAt(uint32_t index) {
    if (count_ == capacity_ && !Grow()) return nullptr;
    if (index > count_) index = count_;
    std::memmove(records_ + index + 1, records_ + index, (count_ - index) * sizeof(RecordT));
    std::memset(static_cast<void*>(records_ + index), 0, sizeof(RecordT));
    ++count_;
    return records_ + index;
  }

  // Removes the record at index (nothing when index is not below the
  // count); freeing the storage when the last one goes.
  void RemoveAt(uint32_t index) {
    if (index >= count_) return;
    std::memmove(records_ + index, records_ + index + 1, (count_ - index - 1) * sizeof(RecordT));
    if (--count_ == 0) {
      std::free(records_);
      records_ = nullptr;
      capacity_ = 0;
    }
  }

  void RemoveAll() {
    while (count_ > 0) RemoveAt(count_ - 1);
  }

  // Grows the storage by the rule above; false when it cannot.
  bool Grow() {
    const uint64_t wanted = ((static_cast<uint64_t>(capacity_) * 3) / 2 | 31) + 1;
    if (wanted > UINT32_MAX / sizeof(RecordT)) return false;
    auto* grown = static_cast<RecordT*>(std::malloc(static_cast<size_t>(wanted) * sizeof(RecordT)));
    if (grown == nullptr) return false;
    if (count_ > 0) std::memcpy(static_cast<void*>(grown), records_, count_ * sizeof(RecordT));
    std::free(records_);
    records_ = grown;
    capacity_ = static_cast<uint32_t>(wanted);
    return true;
  }

  RecordT* Records() { return records_; }
  const RecordT* Records() const { return records_; }
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }

 private:
  RecordT* records_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};
