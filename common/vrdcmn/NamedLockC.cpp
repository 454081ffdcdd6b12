// The named reader/writer locks, their process-wide spin lock and the free
// list of handles.
//
// State changes happen under the process spin lock; waits go through the
// condition, which gives that lock up while blocked. Trace lines and
// broadcasts happen after the spin lock is released: a broadcast then still
// reaches every thread that decided to wait, because a waiter registers
// with the condition before it lets the spin lock go.
#include "common/vrdcmn/NamedLockC.h"

#include <atomic>
#include <new>

#include "common/system/Atomic.h"
#include "common/text/ArgListC.h"
#include "common/trace/TraceVarRefC.h"

namespace {

SpinLockC g_lock;
NamedLockHandleC* g_freeHandles = nullptr;

TraceVarRefC g_trace("Communication/Lock");

std::atomic_ref<uint32_t> Word(uint32_t& word) { return std::atomic_ref<uint32_t>(word); }

}  // namespace

// ---------------------------------------------------------------- handles

uint32_t NamedLockHandleC::GetThreadId() const {
  return std::atomic_ref<const uint32_t>(threadId_).load(std::memory_order_acquire);
}

bool NamedLockHandleC::TakeForRelease() {
  if (lock_ == nullptr) return false;
  return Word(threadId_).exchange(0, std::memory_order_acq_rel) != 0;
}

void NamedLockHandleC::Finish(bool deleteHandle) {
  if (deleteHandle) Recycle(this);
}

void NamedLockHandleC::ReleaseShared(bool deleteHandle) {
  if (TakeForRelease()) lock_->ReleaseShared();
  Finish(deleteHandle);
}

void NamedLockHandleC::ReleaseIntent(bool deleteHandle) {
  if (TakeForRelease()) lock_->ReleaseIntent();
  Finish(deleteHandle);
}

void NamedLockHandleC::ReleaseExclusive(bool deleteHandle) {
  if (TakeForRelease()) lock_->ReleaseExclusive();
  Finish(deleteHandle);
}

void NamedLockHandleC::Recycle(NamedLockHandleC* handle) {
  if (handle == nullptr) return;
  LockGuardM<SpinLockC> guard(g_lock);
  // Only a released handle that is not on the list yet goes on it, so a
  // handle is never handed out twice.
  if (handle->lock_ == nullptr || handle->GetThreadId() != 0) return;
  handle->lock_ = nullptr;
  handle->next_ = g_freeHandles;
  g_freeHandles = handle;
}

NamedLockHandleC* NamedLockHandleC::Take() {
  {
    LockGuardM<SpinLockC> guard(g_lock);
    NamedLockHandleC* handle = g_freeHandles;
    if (handle != nullptr) {
      g_freeHandles = handle->next_;
      handle->next_ = nullptr;
      return handle;
    }
  }
  return new (std::nothrow) NamedLockHandleC();
}

// ---------------------------------------------------------------- locks

void NamedLockC::ResetProcessLock() { g_lock.SetFree(); }

NamedLockC::NamedLockC(const StringC& name) : condition_(name) {}

uint32_t NamedLockC::GetIntentOwner() const {
  return std::atomic_ref<const uint32_t>(intentOwner_).load(std::memory_order_acquire);
}

int32_t NamedLockC::GetCount() const {
  return std::atomic_ref<const int32_t>(count_).load(std::memory_order_acquire);
}

void NamedLockC::Trace(const char* format) {
  if (g_trace.IsEnabled()) g_trace.Print(format, Args(Name()));
}

// Called with the spin lock held; writes the line with it given up, and
// returns with it held again, so the caller tests its condition afresh.
void NamedLockC::TraceWaiting(const char* format) {
  g_lock.Unlock();
  g_trace.Print(format, Args(Name()));
  g_lock.Lock();
}

NamedLockHandleC* NamedLockC::AcquireShared() {
  // The handle comes first: a mode taken without one could never be given
  // back.
  NamedLockHandleC* handle = NamedLockHandleC::Take();
  if (handle == nullptr) return nullptr;
  const uint32_t self = CurrentThreadId();
  g_lock.Lock();
  bool traced = !g_trace.IsEnabled();
  while (GetIntentOwner() != 0) {
    if (!traced) {
      traced = true;
      TraceWaiting("Lock '%S' (shared): waiting");
      continue;
    }
    condition_.Wait(&g_lock);
  }
  AtomicIncrement(&count_);
  handle->lock_ = this;
  Word(handle->threadId_).store(self, std::memory_order_release);
  g_lock.Unlock();
  Trace("Lock '%S' (shared): granted");
  return handle;
}

void NamedLockC::ReleaseShared() {
  g_lock.Lock();
  const int32_t count = AtomicDecrement(&count_);
  const bool wake = count == 0 || (count == 1 && GetIntentOwner() != 0);
  g_lock.Unlock();
  Trace("Lock '%S' (shared): released");
  if (wake) condition_.Broadcast();
}

NamedLockHandleC* NamedLockC::AcquireIntent() {
  NamedLockHandleC* handle = NamedLockHandleC::Take();
  if (handle == nullptr) return nullptr;
  const uint32_t self = CurrentThreadId();
  g_lock.Lock();
  bool traced = !g_trace.IsEnabled();
  for (uint32_t owner = GetIntentOwner(); owner != 0 && owner != self; owner = GetIntentOwner()) {
    if (!traced) {
      traced = true;
      TraceWaiting("Lock '%S' (intent): waiting");
      continue;
    }
    condition_.Wait(&g_lock);
  }
  Word(intentOwner_).exchange(self, std::memory_order_acq_rel);
  AtomicIncrement(&count_);
  handle->lock_ = this;
  Word(handle->threadId_).store(self, std::memory_order_release);
  g_lock.Unlock();
  Trace("Lock '%S' (intent): granted");
  return handle;
}

void NamedLockC::ReleaseIntent() {
  g_lock.Lock();
  AtomicDecrement(&count_);
  Word(intentOwner_).exchange(0, std::memory_order_acq_rel);
  g_lock.Unlock();
  Trace("Lock '%S' (intent): released");
  condition_.Broadcast();
}

void NamedLockC::Upgrade() {
  g_lock.Lock();
  bool traced = !g_trace.IsEnabled();
  while (GetCount() > 1) {
    if (!traced) {
      traced = true;
      TraceWaiting("Lock '%S' (exclusive): waiting to upgrade");
      continue;
    }
    condition_.Wait(&g_lock);
  }
  AtomicDecrement(&count_);
  g_lock.Unlock();
  Trace("Lock '%S' (exclusive): upgraded");
}

NamedLockHandleC* NamedLockC::AcquireExclusive() {
  NamedLockHandleC* handle = AcquireIntent();
  if (handle != nullptr) Upgrade();
  return handle;
}

void NamedLockC::ReleaseExclusive() {
  g_lock.Lock();
  Word(intentOwner_).exchange(0, std::memory_order_acq_rel);
  g_lock.Unlock();
  Trace("Lock '%S' (exclusive): released");
  condition_.Broadcast();
}
