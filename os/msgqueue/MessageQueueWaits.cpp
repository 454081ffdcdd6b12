// The waits of the per-thread message queue: for descriptors and for
// messages, running the thread's input sources meanwhile.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/msgqueue/MessageQueueCore.h"
#include "os/msgqueue/TestClockC.h"

namespace msgqueue_internal {

// Lets a thread sleep until a descriptor is ready, queue input of a wanted kind arrives or time
// runs out, running its input sources meanwhile. The public waits check their arguments and pass a
// pollfd array to Wait, which hands over to WaitOnTestClock when a test clock is set. Both loop:
// they run the buffered sources, poll the caller's descriptors, the doorbell and the sources
// together, and look again after a source has run. changed_, timers_ and quit_ are used under
// mutex_; sources_ is used without it, so source calls belong on the queue's own thread.
uint32_t MessageQueueC::MsgWaitForMultipleObjects(uint32_t count, const int* fds, bool waitAll,
                                                  uint32_t timeoutMs, uint32_t wakeMask) {
  // The loops return at the first ready descriptor they find, so a wait for all of them together
  // is refused.
  if (waitAll) {
    SetLastError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  return MsgWaitForMultipleObjectsEx(count, fds, timeoutMs, wakeMask, 0);
}

uint32_t MessageQueueC::MsgWaitForMultipleObjectsEx(uint32_t count, const int* fds,
                                                    uint32_t timeoutMs, uint32_t wakeMask,
                                                    uint32_t flags) {
  if (count > 0 && fds == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  // These records are local, so the caller learns only an index from the result; MsgWaitForPollFds
  // also hands back revents and lets the caller choose the events.
  std::vector<struct pollfd> records;
  try {
    records.reserve(count);
    for (uint32_t i = 0; i < count; ++i) records.push_back({fds[i], POLLIN, 0});
  } catch (...) {
    SetLastError(kErrorNotEnoughMemory);
    return kWaitFailed;
  }
  return Wait(records.data(), count, timeoutMs, wakeMask, flags);
}

uint32_t MessageQueueC::MsgWaitForPollFds(struct pollfd* fds, uint32_t count, uint32_t timeoutMs,
                                          uint32_t wakeMask, uint32_t flags) {
  if (count > 0 && fds == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  return Wait(fds, count, timeoutMs, wakeMask, flags);
}

bool MessageQueueC::AddInputSource(int fd, short events, InputSourceProcT proc, void* context) {
  if (fd < 0 || proc == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  // One entry per descriptor: a second call replaces the whole entry, so buffered and flagged
  // procedures set before are not carried over and must be set again.
  for (InputSourceT& source : core_->sources_) {
    if (source.fd == fd) {
      source = InputSourceT{fd, events, proc, context};
      return true;
    }
  }
  try {
    core_->sources_.push_back(InputSourceT{fd, events, proc, context});
  } catch (...) {
    SetLastError(kErrorNotEnoughMemory);
    return false;
  }
  return true;
}

bool MessageQueueC::RemoveInputSource(int fd) {
  return std::erase_if(core_->sources_, [fd](const InputSourceT& s) { return s.fd == fd; }) != 0;
}

bool MessageQueueC::SetInputBuffered(int fd, InputBufferedProcT buffered) {
  for (InputSourceT& source : core_->sources_) {
    if (source.fd != fd) continue;
    source.buffered = buffered;
    return true;
  }
  SetLastError(kErrorInvalidParameter);
  return false;
}

// As with SetInputBuffered, the source must have been added already. Setting this also takes the
// source out of the poll in ServiceInputSources.
bool MessageQueueC::SetInputFlagged(int fd, InputBufferedProcT flagged) {
  for (InputSourceT& source : core_->sources_) {
    if (source.fd != fd) continue;
    source.flagged = flagged;
    return true;
  }
  SetLastError(kErrorInvalidParameter);
  return false;
}

bool MessageQueueC::RunBufferedSources() {
  bool ran = false;
  // A source that keeps answering true cannot hold the thread here.
  for (int round = 0; round < 8; ++round) {
    // Holds copies, since a procedure may add or remove sources and so move the elements of
    // sources_ while the loop below is running.
    std::vector<InputSourceT> holding;
    for (const InputSourceT& source : core_->sources_) {
      if ((source.buffered != nullptr && source.buffered(source.context)) ||
          (source.flagged != nullptr && source.flagged(source.context))) {
        holding.push_back(source);
      }
    }
    if (holding.empty()) break;
    for (const InputSourceT& source : holding) {
      const bool stillThere = std::any_of(
          core_->sources_.begin(), core_->sources_.end(),
          [&](const InputSourceT& s) { return s.fd == source.fd && s.proc == source.proc; });
      // The source's own procedure announced this input, not poll, so there are no events to pass.
      if (stillThere) source.proc(source.fd, 0, source.context);
    }
    ran = true;
  }
  return ran;
}

// Runs the input sources that are ready now.
void MessageQueueC::ServiceInputSources() {
  if (core_->sources_.empty()) return;
  (void)RunBufferedSources();
  // A flagged source was run above when its flag was up: its descriptor
  // is left to the waits.
  std::vector<struct pollfd> records;
  for (const InputSourceT& source : core_->sources_) {
    if (source.flagged == nullptr) records.push_back({source.fd, source.events, 0});
  }
  if (records.empty()) return;
  if (poll(records.data(), records.size(), 0) > 0) RunReadySources(records.data(), records.size());
}

// records[i] belongs to the source that was i-th when the wait began; a
// source removed or replaced meanwhile by an earlier one is skipped.
void MessageQueueC::RunReadySources(const struct pollfd* records, size_t count) {
  std::vector<InputSourceT> ready;
  for (size_t i = 0; i < count; ++i) {
    if (records[i].revents == 0) continue;
    for (const InputSourceT& source : core_->sources_) {
      if (source.fd == records[i].fd) ready.push_back(source);
    }
  }
  for (size_t i = 0; i < ready.size(); ++i) {
    bool stillThere = std::any_of(
        core_->sources_.begin(), core_->sources_.end(),
        [&](const InputSourceT& s) { return s.fd == ready[i].fd && s.proc == ready[i].proc; });
    if (!stillThere) continue;
    short revents = 0;
    // ready leaves out quiet records, so its indexes differ from theirs: if only records[2] fired,
    // its source is ready[0]. The events are therefore found again by descriptor.
    for (size_t j = 0; j < count; ++j) {
      if (records[j].fd == ready[i].fd) revents = records[j].revents;
    }
    ready[i].proc(ready[i].fd, revents, ready[i].context);
  }
}

// The wait of every message wait and of GetMessage.
uint32_t MessageQueueC::Wait(struct pollfd* fds, uint32_t count, uint32_t timeoutMs,
                             uint32_t wakeMask, uint32_t flags) {
  if (core_->clock_ != nullptr) return WaitOnTestClock(fds, count, timeoutMs, wakeMask, flags);
  const uint64_t start = NowMs();
  const bool unlimited = timeoutMs == kInfinite;
  // The sum is 64 bits wide, so a long timeout does not wrap it. For kInfinite the value means
  // nothing, and unlimited keeps it from being used.
  const uint64_t deadline = start + timeoutMs;
  std::vector<struct pollfd> records;
  try {
    // Layout of records: the caller's descriptors, the doorbell at index count, then the sources.
    // With count 2 the doorbell is at 2 and the first source at 3.
    records.assign(fds, fds + count);
    records.push_back({core_->doorbell_, POLLIN, 0});
  } catch (...) {
    SetLastError(kErrorNotEnoughMemory);
    return kWaitFailed;
  }
  const size_t sourceStart = count + 1;
  for (;;) {
    // Input a source read already (into a client library's buffer) never
    // shows on its descriptor: it is handled before the wait.
    (void)RunBufferedSources();
    // The sources as they are now: one that ran may have added, changed or
    // removed sources (a resolver moving on to a new socket, or from
    // waiting to write to waiting to read), and the wait must see that.
    try {
      records.resize(sourceStart);
      for (const InputSourceT& source : core_->sources_) {
        records.push_back({source.fd, source.events, 0});
      }
    } catch (...) {
      SetLastError(kErrorNotEnoughMemory);
      return kWaitFailed;
    }
    uint64_t now = NowMs();
    bool input = false;
    uint64_t nextTimer = UINT64_MAX;
    {
      std::lock_guard<std::mutex> guard(core_->mutex_);
      // Must come before changed_ is read, since this call sets kQsTimer there for a timer that
      // has just fallen due.
      NoticeDueTimers(now);
      uint32_t kinds = core_->changed_;
      if ((flags & kMwmoInputAvailable) != 0) kinds |= StatusLocked(now);
      input = (kinds & wakeMask) != 0;
      for (const TimerT& timer : core_->timers_) {
        // A noticed timer is already past due; counting it would make the poll timeout 0 and spin
        // the loop.
        if (!timer.noticed) nextTimer = std::min(nextTimer, timer.due);
      }
    }
    int pollTimeout = -1;
    if (input) {
      // Still polls once, because a ready descriptor is reported ahead of queue input.
      pollTimeout = 0;
    } else {
      uint64_t until = unlimited ? UINT64_MAX : deadline;
      if ((wakeMask & kQsTimer) != 0) until = std::min(until, nextTimer);
      // With now 1000, a deadline of 6000 and a wanted timer due at 1200, poll gets 200. A wait
      // longer than INT32_MAX ms is cut to that, and the deadline check at the end sends it round
      // again.
      if (until != UINT64_MAX) {
        pollTimeout =
            until <= now ? 0 : static_cast<int>(std::min<uint64_t>(until - now, INT32_MAX));
      }
      // Without a doorbell another thread's post cannot wake the wait.
      if (core_->doorbell_ < 0 && (pollTimeout < 0 || pollTimeout > 10)) pollTimeout = 10;
    }
    for (struct pollfd& record : records) record.revents = 0;
    int ready = poll(records.data(), records.size(), pollTimeout);
    if (ready < 0) {
      // The deadline is fixed, so a signal does not lengthen the wait, and the new round sees a
      // source flag that the signal's handler raised.
      if (errno == EINTR) continue;
      SetLastErrorFromErrno(errno);
      return kWaitFailed;
    }
    if (records[count].revents != 0) core_->Drain();
    // Copied back in full before the loop below can return, so the caller sees the state of every
    // descriptor and not just the reported one.
    for (uint32_t i = 0; i < count; ++i) fds[i].revents = records[i].revents;
    // The lowest index decides: a ready descriptor ahead of an invalid one is reported, while the
    // other way round the wait fails.
    for (uint32_t i = 0; i < count; ++i) {
      if ((records[i].revents & POLLNVAL) != 0) {
        SetLastError(kErrorInvalidHandle);
        return kWaitFailed;
      }
      if (records[i].revents != 0) return kWaitObject0 + i;
    }
    if (input) {
      std::lock_guard<std::mutex> guard(core_->mutex_);
      // Only the kinds asked for stop being new; the others stay for a later wait.
      core_->changed_ &= ~wakeMask;
      return kWaitObject0 + count;
    }
    bool sourcesRan = false;
    for (size_t i = sourceStart; i < records.size(); ++i) sourcesRan |= records[i].revents != 0;
    if (sourcesRan) {
      RunReadySources(records.data() + sourceStart, records.size() - sourceStart);
      continue;
    }
    if (!unlimited && NowMs() >= deadline) return kWaitTimeout;
  }
}

uint32_t MessageQueueC::WaitOnTestClock(struct pollfd* fds, uint32_t count, uint32_t timeoutMs,
                                        uint32_t wakeMask, uint32_t flags) {
  TestClockC* clock = core_->clock_;
  const bool unlimited = timeoutMs == kInfinite;
  const uint64_t deadline = clock->NowMs() + (unlimited ? 0 : timeoutMs);
  std::vector<struct pollfd> records;
  for (;;) {
    (void)RunBufferedSources();
    try {
      records.assign(fds, fds + count);
      records.push_back({core_->doorbell_, POLLIN, 0});
      for (const InputSourceT& source : core_->sources_) {
        records.push_back({source.fd, source.events, 0});
      }
    } catch (...) {
      SetLastError(kErrorNotEnoughMemory);
      return kWaitFailed;
    }
    const size_t sourceStart = count + 1;
    // What is ready now, without waiting.
    if (poll(records.data(), records.size(), 0) < 0 && errno != EINTR) {
      SetLastErrorFromErrno(errno);
      return kWaitFailed;
    }
    if (records[count].revents != 0) core_->Drain();
    for (uint32_t i = 0; i < count; ++i) {
      fds[i].revents = records[i].revents;
      if ((records[i].revents & POLLNVAL) != 0) {
        SetLastError(kErrorInvalidHandle);
        return kWaitFailed;
      }
      if (records[i].revents != 0) return kWaitObject0 + i;
    }
    bool sourcesRan = false;
    for (size_t i = sourceStart; i < records.size(); ++i) sourcesRan |= records[i].revents != 0;
    if (sourcesRan) {
      RunReadySources(records.data() + sourceStart, records.size() - sourceStart);
      continue;
    }
    const uint64_t now = clock->NowMs();
    uint64_t nextTimer = UINT64_MAX;
    {
      std::lock_guard<std::mutex> guard(core_->mutex_);
      NoticeDueTimers(now);
      uint32_t kinds = core_->changed_;
      if ((flags & kMwmoInputAvailable) != 0) kinds |= StatusLocked(now);
      if ((kinds & wakeMask) != 0) {
        core_->changed_ &= ~wakeMask;
        return kWaitObject0 + count;
      }
      if ((wakeMask & kQsTimer) != 0) {
        for (const TimerT& timer : core_->timers_) {
          if (!timer.noticed) nextTimer = std::min(nextTimer, timer.due);
        }
      }
    }
    // Checked after the timers but before the script. With a start at 1000000, a timeout of 50 and
    // only a step at 1000050, the clock jumps to 1000050 and the wait times out, leaving the step
    // for a later wait.
    if (!unlimited && now >= deadline) return kWaitTimeout;
    // Nothing is ready: the script's next step, or a jump of the clock.
    if (clock->RunDueStep()) {
      // A quit the step asked for ends a wait for posted messages.
      std::lock_guard<std::mutex> guard(core_->mutex_);
      if (core_->quit_ && (wakeMask & kQsPostMessage) != 0) return kWaitObject0 + count;
      continue;
    }
    // Whatever is chosen lies after now: due timers were noticed above, a due step would have run
    // and a passed deadline would have returned. So the clock moves forward and the loop cannot
    // stall on it.
    uint64_t next = std::min(nextTimer, clock->NextStepAt());
    if (!unlimited) next = std::min(next, deadline);
    if (next != UINT64_MAX) {
      clock->SetNow(next);
      continue;
    }
    if (count > 0 || records.size() > sourceStart) {
      // Only outside events are left to wait for: wait for them for real.
      for (struct pollfd& record : records) record.revents = 0;
      if (poll(records.data(), records.size(), -1) < 0 && errno != EINTR) {
        SetLastErrorFromErrno(errno);
        return kWaitFailed;
      }
      continue;
    }
    // Reached only without a time limit, since a deadline would have given next a value. The last
    // error is set after the idle handler, which may run code that changes it.
    clock->ReportIdle();
    SetLastError(kErrorPossibleDeadlock);
    return kWaitFailed;
  }
}

}  // namespace msgqueue_internal
