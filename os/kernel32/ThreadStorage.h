// Per-thread storage slots in the shape of the Windows fiber-local (Fls*)
// and thread-local (Tls*) storage calls, over POSIX thread keys.
//
// An index is a pthread key; 0xFFFFFFFF means none could be made. A slot's
// value is null on every thread until that thread sets it.
//
// Fls*: the release callback runs at thread exit for a value that is not
// null (the thread-key destructor), and FlsFree runs it for the calling
// thread's own value before it frees the slot, so the thread that frees a
// slot (the library's unload, on its loading thread) does not leak its
// value. Values of other threads still running when the slot is freed are
// left to them, since no other thread's storage can be released safely.
// Tls*: no callback.
//
// Every call on an index that is not allocated fails with
// ERROR_INVALID_PARAMETER (87) in the last-error word; the Get calls then
// return null, and on success set the last error to 0 so a stored null can
// be told from a failure.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t kFlsOutOfIndexes = 0xFFFFFFFFu;
constexpr uint32_t kTlsOutOfIndexes = 0xFFFFFFFFu;

using FlsCallbackFn = void (*)(void*);

// The shapes of the four calls, for tables that hold either family.
using FlsAllocFn = uint32_t (*)(FlsCallbackFn);
using FlsFreeFn = bool (*)(uint32_t);
using FlsGetValueFn = void* (*)(uint32_t);
using FlsSetValueFn = bool (*)(uint32_t, void*);

uint32_t FlsAlloc(FlsCallbackFn callback);
bool FlsFree(uint32_t index);
void* FlsGetValue(uint32_t index);
bool FlsSetValue(uint32_t index, void* value);

// Takes (and ignores) a callback so it fits the FlsAllocFn shape.
uint32_t TlsAlloc(FlsCallbackFn ignoredCallback = nullptr);
bool TlsFree(uint32_t index);
void* TlsGetValue(uint32_t index);
bool TlsSetValue(uint32_t index, void* value);

// Per-thread state of the os library's own: an Fls slot made on first use.
// The release callback frees a thread's value at thread exit; Release,
// called when the library unloads, frees the calling thread's value and
// the slot. Unlike the Fls* calls, Get and Set leave the last-error word
// alone, so state kept here never disturbs a caller's error. Constant-
// initialised and trivially destroyed: it registers nothing at exit.
class ThreadSlotC {
 public:
  constexpr explicit ThreadSlotC(FlsCallbackFn release) : release_(release) {}
  ThreadSlotC(const ThreadSlotC&) = delete;
  ThreadSlotC& operator=(const ThreadSlotC&) = delete;

  // The calling thread's value; null when unset or when no slot could be
  // made.
  void* Get();
  // False when no slot could be made.
  bool Set(void* value);
  void Release();

 private:
  uint32_t Index();

  FlsCallbackFn release_;
  std::atomic<uint32_t> index_{kFlsOutOfIndexes};
};
