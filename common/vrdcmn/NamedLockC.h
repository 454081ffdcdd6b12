// NamedLockC: a reader/writer lock for the threads of one process, with
// three modes. Any number of shared holders may be in together with one
// intent holder; while an intent is held new shared requests wait, so the
// intent holder can upgrade to the exclusive mode once the shared holders
// that were already in have left. The system message catalogue guards its
// module list with one.
//
// Every NamedLockC of the process shares one spin lock, which a waiting
// thread gives up while it blocks on the lock's condition, so the lock and
// the free list of handles exist once per process and live in vrdcmn.
// The name appears only in trace lines ("Communication/Lock").
//
// A thread that holds the intent or exclusive mode must not ask for the
// shared mode: it would wait for itself.
#pragma once

#include <cstdint>

#include "common/system/ConditionC.h"
#include "common/text/StringC.h"

class NamedLockC;

// One acquisition. Handles come from a process-wide free list and go back
// to it when released with deleteHandle; they are never freed.
class NamedLockHandleC {
 public:
  // Each ends the mode its acquisition took and clears the thread
  // identifier. A handle that was already released changes nothing, so a
  // second release cannot take a mode away from another holder.
  void ReleaseShared(bool deleteHandle = true);
  void ReleaseIntent(bool deleteHandle = true);
  void ReleaseExclusive(bool deleteHandle = true);
  // Puts a handle that was released without deleteHandle on the free list.
  static void Recycle(NamedLockHandleC* handle);

  // The acquiring thread; 0 once released.
  uint32_t GetThreadId() const;
  NamedLockC* GetLock() const { return lock_; }

 private:
  friend class NamedLockC;
  NamedLockHandleC() = default;
  // A handle from the free list, else a new one; null when memory runs out.
  static NamedLockHandleC* Take();
  // False when the handle is not held (released, or on the free list).
  bool TakeForRelease();
  void Finish(bool deleteHandle);

  uint32_t threadId_ = 0;
  NamedLockC* lock_ = nullptr;
  NamedLockHandleC* next_ = nullptr;  // link of the free list
};

class NamedLockC {
 public:
  explicit NamedLockC(const StringC& name);
  NamedLockC(const NamedLockC&) = delete;
  NamedLockC& operator=(const NamedLockC&) = delete;

  // Each returns a handle for the calling thread, or null when no handle
  // could be allocated; the mode is then not taken.
  NamedLockHandleC* AcquireShared();
  NamedLockHandleC* AcquireIntent();
  // The intent, then Upgrade.
  NamedLockHandleC* AcquireExclusive();
  // Turns the calling thread's intent into the exclusive mode once the
  // shared holders have left; end it with ReleaseExclusive.
  void Upgrade();

  const StringC& Name() const { return condition_.Name(); }
  // The thread holding the intent or exclusive mode, 0 when none.
  uint32_t GetIntentOwner() const;
  // Shared holders, plus 1 while an intent is held and not upgraded.
  int32_t GetCount() const;
  // Threads blocked in one of the acquisitions or in Upgrade.
  int32_t GetWaiters() const { return condition_.Waiters(); }

  // Sets the process-wide spin lock free; a step of the library's start-up.
  static void ResetProcessLock();

 private:
  friend class NamedLockHandleC;
  void ReleaseShared();
  void ReleaseIntent();
  void ReleaseExclusive();
  void TraceWaiting(const char* format);
  void Trace(const char* format);

  ConditionC condition_;
  uint32_t intentOwner_ = 0;
  int32_t count_ = 0;
};
