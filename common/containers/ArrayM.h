// ArrayM<T>: a typed growable array without virtual operations.
//
// It grows by the same rule as BlobArrayC (32, 64, 128, 224, 352, ...
// items) and frees its storage when its last item goes. Items of trivially
// copyable types are moved as bytes; any other type is moved with its move
// operations and destroyed when it leaves the array, so an ArrayM<StringC>
// releases its strings (RemoveAll from the last item to the first).
// Out-of-range indexes are not errors: At gives null, RemoveAt does
// nothing, InsertAt appends.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "common/containers/BlobArrayC.h"

template <typename T>
class ArrayM {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned items");
  static_assert(std::is_trivially_copyable_v<T> || std::is_nothrow_move_constructible_v<T>,
                "items must move without throwing");
  static constexpr bool kBytes = std::is_trivially_copyable_v<T>;

 public:
  ArrayM() = default;
  ArrayM(const ArrayM&) = delete;
  ArrayM& operator=(const ArrayM&) = delete;
  ArrayM(ArrayM&& other) noexcept
      : items_(std::exchange(other.items_, nullptr)),
        count_(std::exchange(other.count_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ArrayM& operator=(ArrayM&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      items_ = std::exchange(other.items_, nullptr);
      count_ = std::exchange(other.count_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~ArrayM() { RemoveAll(); }

  // Opens a slot at index (an index at or past the end appends), holding a
  // value-initialised item, and returns its address.
  T* InsertAt(uint32_t index) {
    if (count_ == capacity_) Grow();
    if (index < count_) {
      if constexpr (kBytes) {
        std::memmove(static_cast<void*>(items_ + index + 1), static_cast<void*>(items_ + index),
                     sizeof(T) * (count_ - index));
        new (items_ + index) T();
      } else {
        new (items_ + count_) T(std::move(items_[count_ - 1]));
        for (uint32_t i = count_ - 1; i > index; --i) items_[i] = std::move(items_[i - 1]);
        items_[index] = T();
      }
    } else {
      index = count_;
      new (items_ + index) T();
    }
    ++count_;
    return items_ + index;
  }

  T* Append(const T& value) { return &(*InsertAt(count_) = value); }
  T* Append(T&& value) { return &(*InsertAt(count_) = std::move(value)); }

  void RemoveAt(uint32_t index) {
    if (index >= count_) return;
    if constexpr (kBytes) {
      std::memmove(static_cast<void*>(items_ + index), static_cast<void*>(items_ + index + 1),
                   sizeof(T) * (count_ - index - 1));
    } else {
      for (uint32_t i = index; i + 1 < count_; ++i) items_[i] = std::move(items_[i + 1]);
      items_[count_ - 1].~T();
    }
    if (--count_ == 0) RemoveAll();
  }

  // Destroys the items from the last to the first and frees the storage.
  void RemoveAll() {
    if constexpr (!kBytes) {
      while (count_ != 0) items_[--count_].~T();
    }
    ::operator delete(static_cast<void*>(items_));
    items_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }

  T* At(uint32_t index) { return index < count_ ? items_ + index : nullptr; }
  const T* At(uint32_t index) const { return index < count_ ? items_ + index : nullptr; }
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }

  T* begin() { return items_; }
  T* end() { return items_ + count_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + count_; }

 private:
  void Grow() {
    uint32_t capacity = ArrayGrowCapacity(capacity_, sizeof(T));
    T* items = static_cast<T*>(::operator new(sizeof(T) * capacity));
    if constexpr (kBytes) {
      if (count_ != 0) {
        std::memcpy(static_cast<void*>(items), static_cast<void*>(items_), sizeof(T) * count_);
      }
    } else {
      for (uint32_t i = 0; i < count_; ++i) {
        new (items + i) T(std::move(items_[i]));
        items_[i].~T();
      }
    }
    ::operator delete(static_cast<void*>(items_));
    items_ = items;
    capacity_ = capacity;
  }

  T* items_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};
