// The frame of the shared library vrdcmn: its ordered start-up and shut-down,
// the per-thread storage behind the error buffer, and the six exported
// accessors.
//
// Start-up runs from one static object in this file, so the steps happen in
// a fixed order when the library loads, before any export is called; the
// destructor undoes them in reverse order when it unloads.
#include <atomic>
#include <cstring>

#include "common/system/Atomic.h"
#include "common/system/DynLoadC.h"
#include "common/text/ArgListC.h"
#include "common/text/StringC.h"
#include "common/text/TextEncoding.h"
#include "common/vrdcmn/ErrBufImplC.h"
#include "common/vrdcmn/NamedLockC.h"
#include "common/vrdcmn/ServiceObjects.h"
#include "common/vrdcmn/StringImplC.h"
#include "common/vrdcmn/TracerC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "common/vrdcmn/VrdcmnStartup.h"
#include "os/kernel32/ThreadStorage.h"

namespace {

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

// The thread-storage function table: fiber-local storage when the system
// offers it (its release callback frees a dying thread's buffer), else the
// thread-local fallbacks of the same shapes.
struct ThreadStorageTableT {
  uint32_t (*alloc)(void (*callback)(void*));
  bool (*free)(uint32_t slot);
  void* (*get)(uint32_t slot);
  bool (*set)(uint32_t slot, void* value);
};

uint32_t TlsAllocShape(void (*)(void*)) { return TlsAlloc(); }
bool TlsFreeShape(uint32_t slot) { return TlsFree(slot); }
void* TlsGetShape(uint32_t slot) { return TlsGetValue(slot); }
bool TlsSetShape(uint32_t slot, void* value) { return TlsSetValue(slot, value); }

ThreadStorageTableT g_storage{&TlsAllocShape, &TlsFreeShape, &TlsGetShape, &TlsSetShape};
bool g_usingFiberStorage = false;
uint32_t g_errBufSlot = kNoSlot;

// Start-up steps as they ran, for the library's own checks.
const char* g_steps[16];
int g_stepCount = 0;
void Step(const char* name) {
  if (g_stepCount < 16) g_steps[g_stepCount++] = name;
}

void ReleaseErrBufCallback(void* value) {
  if (value != nullptr) static_cast<ErrBufImplC*>(value)->Release();
}

// Without a storage slot every thread still gets a buffer of its own.
thread_local ErrBufImplC* t_fallbackErrBuf = nullptr;

// Linux has no thread-detach notification for libraries. When the buffer's
// own storage has no release callback (the thread-local fallbacks), this
// slot of the system's fiber storage stands in for it: a thread's value is
// its buffer, released at thread exit. The slot is freed when the library
// unloads, so no thread keeps anything of the library registered (a
// thread_local object with a destructor would keep it loaded).
uint32_t g_detachSlot = kNoSlot;

void DetachThreadCallback(void* value) {
  auto* buffer = static_cast<ErrBufImplC*>(value);
  if (buffer == nullptr) return;
  // Later exit-time code on this thread must not find the released buffer.
  if (t_fallbackErrBuf == buffer) t_fallbackErrBuf = nullptr;
  if (g_errBufSlot != kNoSlot && g_storage.get(g_errBufSlot) == buffer) {
    g_storage.set(g_errBufSlot, nullptr);
  }
  buffer->Release();
}

// Arms the detach notification for a buffer its storage will not release.
void ArmThreadDetach(ErrBufImplC* buffer) {
  if (g_detachSlot != kNoSlot) FlsSetValue(g_detachSlot, buffer);
}

}  // namespace

void LoadThreadStorageFunctions() {
  static bool loaded = false;
  static SpinLockC lock;
  if (std::atomic_ref<bool>(loaded).load(std::memory_order_acquire)) return;
  LockGuardM<SpinLockC> guard(lock);
  if (loaded) return;
  DynLoadC kernel(StringC("kernel32.dll", "ascii"), false);
  auto flsAlloc = reinterpret_cast<uint32_t (*)(void (*)(void*))>(kernel.GetSymbol("FlsAlloc"));
  if (flsAlloc != nullptr) {
    auto flsFree = reinterpret_cast<bool (*)(uint32_t)>(kernel.GetSymbol("FlsFree"));
    auto flsGet = reinterpret_cast<void* (*)(uint32_t)>(kernel.GetSymbol("FlsGetValue"));
    auto flsSet = reinterpret_cast<bool (*)(uint32_t, void*)>(kernel.GetSymbol("FlsSetValue"));
    if (flsFree != nullptr && flsGet != nullptr && flsSet != nullptr) {
      g_storage = ThreadStorageTableT{flsAlloc, flsFree, flsGet, flsSet};
      g_usingFiberStorage = true;
    }
  }
  std::atomic_ref<bool>(loaded).store(true, std::memory_order_release);
}

void FreeThreadErrBuf() {
  if (g_detachSlot != kNoSlot) FlsSetValue(g_detachSlot, nullptr);
  if (g_errBufSlot == kNoSlot) {
    if (t_fallbackErrBuf != nullptr) {
      t_fallbackErrBuf->Release();
      t_fallbackErrBuf = nullptr;
    }
    return;
  }
  auto* buffer = static_cast<ErrBufImplC*>(g_storage.get(g_errBufSlot));
  if (buffer != nullptr) {
    g_storage.set(g_errBufSlot, nullptr);
    buffer->Release();
  }
}

bool VrdcmnUsesFiberStorage() { return g_usingFiberStorage; }

int VrdcmnStartupSteps(const char* const** steps) {
  *steps = g_steps;
  return g_stepCount;
}

namespace {

struct VrdcmnStartupC {
  VrdcmnStartupC() {
    LoadThreadStorageFunctions();
    g_errBufSlot = g_storage.alloc(&ReleaseErrBufCallback);
    if (g_errBufSlot != kNoSlot) g_storage.set(g_errBufSlot, nullptr);
    if (g_errBufSlot == kNoSlot || !g_usingFiberStorage) {
      g_detachSlot = FlsAlloc(&DetachThreadCallback);
    }
    Step("thread storage");
    ResetSpinProcessorCount();
    Step("processor count");
    Step("empty argument list");  // constant-initialised, holds no body
    TracerC::ResetLocks();
    Step("tracer locks");
    Step("message catalogue");  // the process catalogue is found on first use
    InitDynLoadDefaultExtension();
    Step("library extension");
    InitTextEncodings();
    Step("utf16 encodings and system-8 code page");
    LocaleC::InitCache();
    Step("locale cache");
    NamedLockC::ResetProcessLock();
    Step("reader/writer locks");
  }
  ~VrdcmnStartupC() {
    LocaleC::DestroyCache();
    ReleaseDynLoadDefaultExtension();
    FreeThreadErrBuf();
    if (g_detachSlot != kNoSlot) {
      FlsFree(g_detachSlot);
      g_detachSlot = kNoSlot;
    }
    if (g_errBufSlot != kNoSlot) {
      g_storage.free(g_errBufSlot);
      g_errBufSlot = kNoSlot;
    }
  }
};

// Constructed before any other static object of this library that uses the
// services (init_priority orders it ahead of plain static objects).
__attribute__((init_priority(200))) VrdcmnStartupC g_startup;

}  // namespace

extern "C" {

VRDCMN_EXPORT ErrBufI* getErrBuf(int32_t) {
  if (g_errBufSlot == kNoSlot) {
    if (t_fallbackErrBuf == nullptr) {
      t_fallbackErrBuf = new ErrBufImplC();
      ArmThreadDetach(t_fallbackErrBuf);
    }
    return t_fallbackErrBuf;
  }
  auto* buffer = static_cast<ErrBufImplC*>(g_storage.get(g_errBufSlot));
  if (buffer != nullptr) return buffer;
  buffer = new ErrBufImplC();  // its first reference belongs to the thread
  g_storage.set(g_errBufSlot, buffer);
  if (!g_usingFiberStorage) ArmThreadDetach(buffer);
  return buffer;
}

VRDCMN_EXPORT TracerI* getTracer(int32_t version) {
  TracerC* tracer = TracerC::Instance();
  if (version == 1) return reinterpret_cast<TracerI*>(static_cast<TracerV1I*>(tracer));
  return tracer;
}

VRDCMN_EXPORT TraceControllerI* getTraceController(int32_t) { return TracerC::Instance(); }

VRDCMN_EXPORT StringImplFactoryI* getStringFactory(int32_t) {
  return StringImplFactoryC::Instance();
}

VRDCMN_EXPORT LocaleI* getLocale(int32_t localeId) { return LocaleC::Get(localeId); }

VRDCMN_EXPORT ConfigurationI* getConfiguration(int32_t version) {
  if (version != 1 && version != 2) return nullptr;
  return ConfigurationC::Instance();
}

}  // extern "C"
