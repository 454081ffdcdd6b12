// ConditionC: a broadcast condition for threads of one process. A waiter
// gives up a spin lock while it blocks and takes it again before it
// returns; Broadcast lets through every thread waiting at that moment, and
// none that starts waiting afterwards. The named reader/writer locks are
// built on it.
//
// The threads block on a manual-reset event (a mutex, a condition variable
// and a flag) that Broadcast sets and the last released waiter resets.
// Trace lines go to "Communication/Condition"; they are written while this
// object holds no lock and the caller's spin lock is given up, so a tracer
// that reports through the message catalogue cannot come back into a lock
// the thread holds.
#pragma once

#include <cstdint>

#include "common/system/Atomic.h"
#include "common/text/StringC.h"
#include "os/status/StatusCodes.h"

// kStatusConditionCreate (the status table) is posted when the event cannot
// be made: "Failed to create condition variable %S" with the name and the
// Win32 error.

class ConditionC {
 public:
  // Creates the event; when that fails, posts kStatusConditionCreate and
  // the condition works without one (waiters then poll every millisecond).
  explicit ConditionC(const StringC& name);
  ~ConditionC();
  ConditionC(const ConditionC&) = delete;
  ConditionC& operator=(const ConditionC&) = delete;

  // The caller holds mutex when one is given. Returns after a Broadcast
  // that came after this call began, with mutex held again.
  void Wait(SpinLockC* mutex);
  // Releases every current waiter; nothing happens without waiters.
  void Broadcast();

  const StringC& Name() const { return name_; }
  bool HasEvent() const { return event_ != nullptr; }
  // Threads currently inside Wait.
  int32_t Waiters() const;

  // Makes event creation on the calling thread fail with errnoValue (0
  // restores it), so tests can reach the failure path.
  static void FailEventCreationForTest(int errnoValue);

  class EventC;

 private:
  StringC name_;
  SpinLockC guard_;
  int32_t waiters_ = 0;
  int32_t toRelease_ = 0;
  uint32_t generation_ = 0;  // wraps; only compared for equality
  EventC* event_ = nullptr;
};
