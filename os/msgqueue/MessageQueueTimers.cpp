// The timers of the per-thread message queue.
#include <algorithm>
#include <atomic>

#include "os/errors/Win32Error.h"
#include "os/msgqueue/MessageQueueCore.h"

namespace msgqueue_internal {

namespace {

// Ids of thread timers, never handed out twice in a process.
std::atomic<uintptr_t> g_nextTimerId{0x10000};

}  // namespace

uintptr_t MessageQueueC::SetTimer(HwndT window, uintptr_t id, uint32_t elapseMs, TimerProcT proc) {
  uint32_t period = std::clamp(elapseMs, kMinimumTimerPeriod, kMaximumTimerPeriod);
  std::lock_guard<std::mutex> guard(core_->mutex_);
  if (window != nullptr && core_->windows_.count(window) == 0) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  TimerT* existing = nullptr;
  for (TimerT& timer : core_->timers_) {
    if (timer.window == window && timer.id == id) existing = &timer;
  }
  if (existing == nullptr) {
    if (window == nullptr) id = g_nextTimerId.fetch_add(1, std::memory_order_relaxed);
    try {
      core_->timers_.push_back(TimerT{window, id, period, proc, 0, false});
    } catch (...) {
      SetLastError(kErrorNotEnoughMemory);
      return 0;
    }
    existing = &core_->timers_.back();
  }
  existing->period = period;
  existing->proc = proc;
  existing->due = Now() + period;
  existing->noticed = false;
  // A window timer may carry id 0; the caller still gets a non-zero
  // answer for success, as Windows gives it.
  return id != 0 ? id : 1;
}

bool MessageQueueC::KillTimer(HwndT window, uintptr_t id) {
  std::lock_guard<std::mutex> guard(core_->mutex_);
  size_t removed = std::erase_if(core_->timers_, [window, id](const TimerT& timer) {
    return timer.window == window && timer.id == id;
  });
  if (removed == 0) SetLastError(kErrorInvalidParameter);
  return removed != 0;
}

// Marks timers that fell due as new input (once per period).
void MessageQueueC::NoticeDueTimers(uint64_t now) {
  for (TimerT& timer : core_->timers_) {
    if (!timer.noticed && timer.due <= now) {
      timer.noticed = true;
      core_->changed_ |= kQsTimer;
    }
  }
}

}  // namespace msgqueue_internal
