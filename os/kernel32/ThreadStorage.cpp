// Fls*/Tls* slots over pthread keys.
//
// pthread_getspecific and pthread_setspecific on a key that was never made
// (or was deleted) are undefined, so the allocated keys are tracked here and
// the calls check them first.
#include "os/kernel32/ThreadStorage.h"

#include <limits.h>
#include <pthread.h>

#include <atomic>

#include "os/errors/Win32Error.h"

namespace {

#ifdef PTHREAD_KEYS_MAX
constexpr uint32_t kMaxKeys = PTHREAD_KEYS_MAX;
#else
constexpr uint32_t kMaxKeys = 1024;
#endif

// Per key: 0 free, 1 a Tls slot, 2 an Fls slot. The Fls callback is kept
// so FlsFree can run it for the calling thread.
std::atomic<uint8_t> gKind[kMaxKeys];
std::atomic<FlsCallbackFn> gCallback[kMaxKeys];

constexpr uint8_t kFree = 0;
constexpr uint8_t kTls = 1;
constexpr uint8_t kFls = 2;

uint32_t Allocate(uint8_t kind, FlsCallbackFn callback) {
  pthread_key_t key{};
  if (pthread_key_create(&key, callback) != 0) {
    SetLastError(kErrorNoMoreItems);
    return kFlsOutOfIndexes;
  }
  if (key >= kMaxKeys) {
    pthread_key_delete(key);
    SetLastError(kErrorNoMoreItems);
    return kFlsOutOfIndexes;
  }
  gCallback[key].store(callback, std::memory_order_relaxed);
  gKind[key].store(kind, std::memory_order_release);
  return static_cast<uint32_t>(key);
}

bool IsAllocated(uint32_t index) {
  if (index >= kMaxKeys || gKind[index].load(std::memory_order_acquire) == kFree) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  return true;
}

bool Free(uint32_t index) {
  if (!IsAllocated(index)) return false;
  if (gKind[index].load(std::memory_order_acquire) == kFls) {
    FlsCallbackFn callback = gCallback[index].load(std::memory_order_relaxed);
    void* value = pthread_getspecific(static_cast<pthread_key_t>(index));
    if (value != nullptr) {
      pthread_setspecific(static_cast<pthread_key_t>(index), nullptr);
      if (callback != nullptr) callback(value);
    }
  }
  gKind[index].store(kFree, std::memory_order_release);
  gCallback[index].store(nullptr, std::memory_order_relaxed);
  pthread_key_delete(static_cast<pthread_key_t>(index));
  return true;
}

void* GetValue(uint32_t index) {
  if (!IsAllocated(index)) return nullptr;
  SetLastError(kErrorSuccess);
  return pthread_getspecific(static_cast<pthread_key_t>(index));
}

bool SetValue(uint32_t index, void* value) {
  if (!IsAllocated(index)) return false;
  if (pthread_setspecific(static_cast<pthread_key_t>(index), value) != 0) {
    SetLastError(kErrorNotEnoughMemory);
    return false;
  }
  return true;
}

}  // namespace

uint32_t FlsAlloc(FlsCallbackFn callback) { return Allocate(kFls, callback); }
bool FlsFree(uint32_t index) { return Free(index); }
void* FlsGetValue(uint32_t index) { return GetValue(index); }
bool FlsSetValue(uint32_t index, void* value) { return SetValue(index, value); }

uint32_t TlsAlloc(FlsCallbackFn) { return Allocate(kTls, nullptr); }
bool TlsFree(uint32_t index) { return Free(index); }
void* TlsGetValue(uint32_t index) { return GetValue(index); }
bool TlsSetValue(uint32_t index, void* value) { return SetValue(index, value); }

uint32_t ThreadSlotC::Index() {
  uint32_t index = index_.load(std::memory_order_acquire);
  if (index != kFlsOutOfIndexes) return index;
  uint32_t made = Allocate(kFls, release_);
  if (made == kFlsOutOfIndexes) return made;
  if (!index_.compare_exchange_strong(index, made, std::memory_order_acq_rel)) {
    // Another thread made the slot first.
    Free(made);
    return index;
  }
  return made;
}

void* ThreadSlotC::Get() {
  uint32_t index = index_.load(std::memory_order_acquire);
  if (index == kFlsOutOfIndexes) return nullptr;
  return pthread_getspecific(static_cast<pthread_key_t>(index));
}

bool ThreadSlotC::Set(void* value) {
  uint32_t index = Index();
  return index != kFlsOutOfIndexes &&
         pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

void ThreadSlotC::Release() {
  uint32_t index = index_.exchange(kFlsOutOfIndexes, std::memory_order_acq_rel);
  if (index != kFlsOutOfIndexes) Free(index);
}
