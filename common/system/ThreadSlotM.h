// A per-thread object kept in a slot of the system's fiber storage
// (os/kernel32/ThreadStorage.h) instead of a thread_local variable.
//
// A thread_local object with a destructor registers that destructor with
// the C library on each thread that touches it, and the C library keeps the
// library that registered it loaded for as long as such a thread lives, so
// a library unloaded between calls (the upload library) would stay in
// memory. Here each thread's object is destroyed by the slot's release
// callback at thread exit, and the owner (a static object of the library)
// frees the slot when it is destroyed, at unload or exit, together with the
// calling thread's object; objects of other threads still running then are
// left to leak rather than freed under them.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "os/kernel32/ThreadStorage.h"

template <typename T>
class ThreadSlotM {
 public:
  constexpr ThreadSlotM() = default;
  ~ThreadSlotM() {
    const uint32_t slot = slot_.exchange(kClosed);
    if (slot != kFlsOutOfIndexes && slot != kClosed) FlsFree(slot);
  }
  ThreadSlotM(const ThreadSlotM&) = delete;
  ThreadSlotM& operator=(const ThreadSlotM&) = delete;

  // The calling thread's object, default-constructed on its first call;
  // null when no slot or no memory is left, or once the owner is destroyed.
  T* Get() {
    const uint32_t slot = Slot();
    if (slot == kFlsOutOfIndexes || slot == kClosed) return nullptr;
    if (void* value = FlsGetValue(slot)) return static_cast<T*>(value);
    T* object = new (std::nothrow) T();
    if (object != nullptr && !FlsSetValue(slot, object)) {
      delete object;
      return nullptr;
    }
    return object;
  }

 private:
  // Marks a destroyed owner, so a late call makes no slot that would
  // outlive the code of its callback.
  static constexpr uint32_t kClosed = kFlsOutOfIndexes - 1;

  static void Release(void* value) { delete static_cast<T*>(value); }

  uint32_t Slot() {
    uint32_t slot = slot_.load(std::memory_order_acquire);
    if (slot != kFlsOutOfIndexes) return slot;
    const uint32_t made = FlsAlloc(&Release);
    if (made == kFlsOutOfIndexes) return made;
    if (slot_.compare_exchange_strong(slot, made, std::memory_order_acq_rel)) return made;
    FlsFree(made);  // another thread made the slot first
    return slot;
  }

  std::atomic<uint32_t> slot_{kFlsOutOfIndexes};
};
