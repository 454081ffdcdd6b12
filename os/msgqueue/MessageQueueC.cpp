// The per-thread message queue: windows, posting and sending, taking and
// dispatching messages, and the queue of each thread.
#include <sys/syscall.h>

#include <cstdlib>
#include <memory>

#include "os/errors/Win32Error.h"
#include "os/kernel32/ThreadStorage.h"
#include "os/msgqueue/MessageQueueCore.h"
#include "os/msgqueue/TestClockC.h"

namespace msgqueue_internal {

// Gives each thread a message queue, made when ThreadMessageQueue is first called on it. A table
// for the whole process leads from a window or thread id to a queue's core, which holds its
// windows, messages, paint requests and timers under one mutex. Other threads add to a core and
// ring it; its owner first runs what was sent to it, then takes posted messages, quit, input,
// paint and timers in that order. Window and timer procedures are called with no lock held, since
// they may call back into the queue. Where both mutexes are held, the table's is taken first.
HwndT MessageQueueC::CreateWindow(WindowProcT proc, void* data) {
  TableT& table = Table();
  HwndT window = nullptr;
  {
    std::lock_guard<std::mutex> guard(table.mutex);
    window = reinterpret_cast<HwndT>(table.nextHandle);
    // The counter moves on before the insertion, so a handle whose creation fails is not handed
    // out again.
    table.nextHandle += 4;
    try {
      table.windows.emplace(window, core_);
    } catch (...) {
      return nullptr;
    }
  }
  bool added = false;
  {
    std::lock_guard<std::mutex> guard(core_->mutex_);
    try {
      core_->windows_.emplace(window, WindowT{proc, data, false});
      added = true;
    } catch (...) {
    }
  }
  // The table entry is taken back, or the handle would lead to a core that does not know the
  // window.
  if (!added) {
    std::lock_guard<std::mutex> guard(table.mutex);
    table.windows.erase(window);
    return nullptr;
  }
  return window;
}

// Works only on windows of the calling thread. The window is marked, told, taken out of the table
// and then out of the core; it still exists while its procedure handles WM_DESTROY.
bool MessageQueueC::DestroyWindow(HwndT window) {
  WindowProcT proc = nullptr;
  {
    std::lock_guard<std::mutex> guard(core_->mutex_);
    auto it = core_->windows_.find(window);
    if (it == core_->windows_.end()) {
      SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
    // A procedure that destroys its window again while it handles
    // WM_DESTROY is answered at once.
    if (it->second.destroying) return true;
    it->second.destroying = true;
    proc = it->second.proc;
  }
  // The lock is released by now: a procedure that asks for its window's data takes the same mutex
  // and would block for ever.
  if (proc != nullptr) proc(window, kWmDestroy, 0, 0);
  {
    TableT& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    // The table entry goes first, so a new lookup fails from here on. A thread that already holds
    // the core finds the window gone from windows_ below.
    table.windows.erase(window);
  }
  std::lock_guard<std::mutex> guard(core_->mutex_);
  core_->windows_.erase(window);
  auto forWindow = [window](const MsgT& msg) { return msg.window == window; };
  // Whatever still waits for the window goes with it. Messages other threads sent stay in sent_,
  // where RunSentMessages finds no procedure and completes them as failed, which frees their
  // senders.
  std::erase_if(core_->posted_, forWindow);
  std::erase_if(core_->input_, forWindow);
  std::erase(core_->paint_, window);
  std::erase_if(core_->timers_, [window](const TimerT& timer) { return timer.window == window; });
  return true;
}

// Answers for windows of any thread. The core is asked again under its own lock, since the window
// may go between the two lookups.
bool MessageQueueC::IsWindow(HwndT window) const {
  std::shared_ptr<QueueCoreC> core = CoreOfWindow(window);
  if (!core) return false;
  std::lock_guard<std::mutex> guard(core->mutex_);
  return core->windows_.count(window) != 0;
}

// Null stands both for a missing window and for a window without data; no error is set to tell
// them apart.
void* MessageQueueC::GetWindowData(HwndT window) const {
  std::shared_ptr<QueueCoreC> core = CoreOfWindow(window);
  if (!core) return nullptr;
  std::lock_guard<std::mutex> guard(core->mutex_);
  auto it = core->windows_.find(window);
  return it == core->windows_.end() ? nullptr : it->second.data;
}

// Also works on another thread's window. The pointer is stored as it is: the queue does not free
// the old one or the new one.
bool MessageQueueC::SetWindowData(HwndT window, void* data) {
  std::shared_ptr<QueueCoreC> core = CoreOfWindow(window);
  if (core) {
    std::lock_guard<std::mutex> guard(core->mutex_);
    auto it = core->windows_.find(window);
    if (it != core->windows_.end()) {
      it->second.data = data;
      return true;
    }
  }
  SetLastError(kErrorInvalidWindowHandle);
  return false;
}

// Only WM_CLOSE has a default action, and it destroys a window only if the calling thread owns it.
// Every other message is answered with 0.
intptr_t MessageQueueC::DefWindowProc(HwndT window, uint32_t message, uintptr_t, intptr_t) {
  if (message == kWmClose) DestroyWindow(window);
  return 0;
}

// Returns once the message is queued, without waiting for it to be handled. A null window means
// the calling thread's own queue.
bool MessageQueueC::PostMessage(HwndT window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The time is cut to 32 bits, so it starts again at 0 after about 49.7 days of milliseconds.
  MsgT msg{window, message, wParam, lParam, static_cast<uint32_t>(Now())};
  if (window == nullptr) return Queue(core_, msg, false);
  std::shared_ptr<QueueCoreC> core = CoreOfWindow(window);
  if (!core) {
    SetLastError(kErrorInvalidWindowHandle);
    return false;
  }
  return Queue(core, msg, false);
}

bool MessageQueueC::PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam,
                                      intptr_t lParam) {
  // The thread's own core is at hand; only another thread's has to be looked up.
  std::shared_ptr<QueueCoreC> core = threadId == core_->threadId_ ? core_ : CoreOfThread(threadId);
  if (!core) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  // The message has no window, so DispatchMessage answers it with 0 and calls nothing: the
  // receiving loop must look at it itself.
  return Queue(core, MsgT{nullptr, message, wParam, lParam, static_cast<uint32_t>(Now())}, false);
}

// On the caller's own window this is a direct call of the procedure. For another thread's window
// it leaves a record in that thread's core and waits until the record is done. Zero may be the
// procedure's answer or a failure.
intptr_t MessageQueueC::SendMessage(HwndT window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) {
  std::shared_ptr<QueueCoreC> core = CoreOfWindow(window);
  if (!core) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  if (core == core_) {
    WindowProcT proc = ProcOf(window);
    if (proc == nullptr) {
      SetLastError(kErrorInvalidWindowHandle);
      return 0;
    }
    return proc(window, message, wParam, lParam);
  }
  // Both threads hold the record, so it outlives whichever lets go of it first.
  std::shared_ptr<SendRecordT> record;
  try {
    record = std::make_shared<SendRecordT>();
  } catch (...) {
    SetLastError(kErrorNotEnoughMemory);
    return 0;
  }
  record->msg = MsgT{window, message, wParam, lParam, static_cast<uint32_t>(Now())};
  record->sender = core_;
  {
    std::lock_guard<std::mutex> guard(core->mutex_);
    // This check and the push share one lock with Shutdown, which clears alive_ and takes the
    // pending records. A record added after that would be completed by nobody, and this thread
    // would wait for ever.
    if (!core->alive_ || core->windows_.count(window) == 0) {
      SetLastError(kErrorInvalidWindowHandle);
      return 0;
    }
    core->sent_.push_back(record);
    core->changed_ |= kQsSendMessage;
  }
  core->Ring();
  // While the other thread has not run it, run what others send to this
  // thread, so two threads sending to each other do not wait for ever.
  while (!record->done.load(std::memory_order_acquire)) {
    RunSentMessages();
    if (record->done.load(std::memory_order_acquire)) break;
    struct pollfd bell {
      core_->doorbell_, POLLIN, 0
    };
    // With a doorbell the thread sleeps until it is rung. Without one poll ignores the negative
    // descriptor and returns after 10 ms, so done is looked at again.
    int ready = poll(&bell, 1, core_->doorbell_ >= 0 ? -1 : 10);
    // The bell is emptied, or the next poll would return at once and the loop would spin.
    if (ready > 0) core_->Drain();
  }
  // These fields are read only after done was seen with acquire order.
  if (record->failed) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  return record->result;
}

// Goes to the calling thread's own queue. Input is kept apart from posted messages, because Take
// hands it out only after them and after a pending quit.
bool MessageQueueC::PostInputMessage(HwndT window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam) {
  return Queue(core_, MsgT{window, message, wParam, lParam, static_cast<uint32_t>(Now())}, true);
}

bool MessageQueueC::InvalidateWindow(HwndT window) {
  std::shared_ptr<QueueCoreC> core = CoreOfWindow(window);
  if (core) {
    std::unique_lock<std::mutex> guard(core->mutex_);
    if (core->windows_.count(window) != 0) {
      // A window is listed once however often it is invalidated, so several requests become one
      // WM_PAINT.
      if (std::find(core->paint_.begin(), core->paint_.end(), window) == core->paint_.end()) {
        core->paint_.push_back(window);
      }
      core->changed_ |= kQsPaint;
      // The lock is dropped before ringing, so the woken thread does not run straight into it.
      guard.unlock();
      if (core != core_) core->Ring();
      return true;
    }
  }
  SetLastError(kErrorInvalidWindowHandle);
  return false;
}

// Quit is a flag, not an entry in the queue: Take makes the WM_QUIT once no posted message
// matches. A second call before that replaces the exit code.
void MessageQueueC::PostQuitMessage(int32_t exitCode) {
  std::lock_guard<std::mutex> guard(core_->mutex_);
  core_->quit_ = true;
  core_->quitCode_ = exitCode;
}

bool MessageQueueC::PeekMessage(MsgT* msg, HwndT window, uint32_t first, uint32_t last,
                                uint32_t removeFlags) {
  // Input is gathered and sent messages are run whatever the filter says. Sent messages go
  // straight to their procedures and are not returned to the caller.
  ServiceInputSources();
  RunSentMessages();
  return Take(msg, window, first, last, (removeFlags & kPmRemove) != 0);
}

// Gives 1 for a message, 0 for WM_QUIT and -1 for a failure, so a loop that tests only for "not
// zero" would go on after an error.
int32_t MessageQueueC::GetMessage(MsgT* msg, HwndT window, uint32_t first, uint32_t last) {
  for (;;) {
    // Looked at again on each round, because a sent message run by PeekMessage may have destroyed
    // the window; waiting for it would then not end.
    if (window != nullptr && !IsThreadFilter(window) && !OwnsWindow(window)) {
      SetLastError(kErrorInvalidWindowHandle);
      return -1;
    }
    if (PeekMessage(msg, window, first, last, kPmRemove)) {
      return msg->message == kWmQuit ? 0 : 1;
    }
    if (Wait(nullptr, 0, kInfinite, kQsAllInput, 0) == kWaitFailed) return -1;
  }
}

// A WM_TIMER with a procedure in lParam goes to that procedure, and other messages go to their
// window's. A message without a window, or whose window this thread no longer has, gives 0.
intptr_t MessageQueueC::DispatchMessage(const MsgT& msg) {
  if (msg.message == kWmTimer && msg.lParam != 0) {
    // Only a procedure that a live timer was set with is called, so a
    // forged WM_TIMER cannot make this thread jump to any address.
    TimerProcT proc = nullptr;
    {
      std::lock_guard<std::mutex> guard(core_->mutex_);
      for (const TimerT& timer : core_->timers_) {
        if (timer.window == msg.window && timer.id == msg.wParam &&
            reinterpret_cast<intptr_t>(timer.proc) == msg.lParam) {
          proc = timer.proc;
          break;
        }
      }
    }
    if (proc != nullptr) proc(msg.window, kWmTimer, msg.wParam, static_cast<uint32_t>(Now()));
    return 0;
  }
  if (msg.window == nullptr) return 0;
  WindowProcT proc = ProcOf(msg.window);
  if (proc == nullptr) return 0;
  return proc(msg.window, msg.message, msg.wParam, msg.lParam);
}

// The high half tells which kinds wait now, the low half which have come since the last look. The
// whole of changed_ is cleared, so kinds left out of flags are forgotten too.
uint32_t MessageQueueC::GetQueueStatus(uint32_t flags) {
  std::lock_guard<std::mutex> guard(core_->mutex_);
  const uint64_t now = Now();
  NoticeDueTimers(now);
  uint32_t status = StatusLocked(now) & flags & 0xFFFF;
  uint32_t changed = core_->changed_ & flags & 0xFFFF;
  core_->changed_ = 0;
  return (status << 16) | changed;
}

// Queues msg on core (posted or input); false when the thread or the
// window is gone.
bool MessageQueueC::Queue(const std::shared_ptr<QueueCoreC>& core, const MsgT& msg,
                          bool input) const {
  {
    std::lock_guard<std::mutex> guard(core->mutex_);
    // A caller may have found the core just before its thread ended or the window went, so both
    // are checked under the lock that guards the push.
    if (!core->alive_ || (msg.window != nullptr && core->windows_.count(msg.window) == 0)) {
      SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
    try {
      (input ? core->input_ : core->posted_).push_back(msg);
    } catch (...) {
      SetLastError(kErrorNotEnoughMemory);
      return false;
    }
    core->changed_ |= input ? InputKind(msg.message) : (kQsPostMessage | kQsAllPostMessage);
  }
  // The owner is awake when it posts to itself, and looks at its queue
  // before it sleeps: only another thread must ring it.
  if (core != core_) core->Ring();
  return true;
}

// Knows only windows of this thread. Null means that there is no such window or that it was made
// without a procedure.
WindowProcT MessageQueueC::ProcOf(HwndT window) const {
  std::lock_guard<std::mutex> guard(core_->mutex_);
  auto it = core_->windows_.find(window);
  return it == core_->windows_.end() ? nullptr : it->second.proc;
}

bool MessageQueueC::OwnsWindow(HwndT window) const {
  std::lock_guard<std::mutex> guard(core_->mutex_);
  return core_->windows_.count(window) != 0;
}

// Runs every message other threads sent to this one.
void MessageQueueC::RunSentMessages() {
  for (;;) {
    std::shared_ptr<SendRecordT> record;
    WindowProcT proc = nullptr;
    {
      std::lock_guard<std::mutex> guard(core_->mutex_);
      // One record is taken per round and the lock let go before its procedure runs, so the
      // procedure may itself send, post or destroy windows. Records that arrive meanwhile are
      // handled in later rounds.
      if (core_->sent_.empty()) return;
      record = std::move(core_->sent_.front());
      core_->sent_.pop_front();
      auto it = core_->windows_.find(record->msg.window);
      if (it != core_->windows_.end()) proc = it->second.proc;
    }
    // The window went after the message was sent. The record is completed as failed, and the
    // waiting SendMessage returns 0 with an invalid window error.
    if (proc == nullptr) {
      Complete(*record, 0, true);
      continue;
    }
    const MsgT& msg = record->msg;
    Complete(*record, proc(msg.window, msg.message, msg.wParam, msg.lParam), false);
  }
}

// The caller must hold the core's mutex. It looks at what is there now and changes nothing.
uint32_t MessageQueueC::StatusLocked(uint64_t now) const {
  uint32_t status = 0;
  if (!core_->posted_.empty()) status |= kQsPostMessage | kQsAllPostMessage;
  for (const MsgT& msg : core_->input_) status |= InputKind(msg.message);
  if (!core_->paint_.empty()) status |= kQsPaint;
  if (!core_->sent_.empty()) status |= kQsSendMessage;
  for (const TimerT& timer : core_->timers_) {
    if (timer.due <= now) status |= kQsTimer;
  }
  return status;
}

// Looks for the first match in a fixed order: posted messages, quit, input, paint, timers. A later
// kind is reached only when no earlier one matches the filter. Without remove the same message is
// found again next time.
bool MessageQueueC::Take(MsgT* msg, HwndT window, uint32_t first, uint32_t last, bool remove) {
  uint64_t now = Now();
  std::lock_guard<std::mutex> guard(core_->mutex_);
  // Everything here counts as seen from now on, even if the filter lets nothing through.
  core_->changed_ = 0;
  for (TimerT& timer : core_->timers_) {
    if (timer.due <= now) timer.noticed = true;
  }
  // RunSentMessages may have destroyed the window just before, so the filter is checked under this
  // lock.
  if (window != nullptr && !IsThreadFilter(window) && core_->windows_.count(window) == 0) {
    return false;
  }
  auto takeFrom = [&](std::deque<MsgT>& queue) {
    // The oldest match is taken, and messages the filter leaves out keep their place.
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if (!Matches(*it, window, first, last)) continue;
      *msg = *it;
      if (remove) queue.erase(it);
      return true;
    }
    return false;
  };
  if (takeFrom(core_->posted_)) return true;
  // The message range does not hold quit back, but a filter for a single window does. The exit
  // code is widened with its sign, so -1 fills all bits of wParam.
  if (core_->quit_ && (window == nullptr || IsThreadFilter(window))) {
    *msg = MsgT{nullptr, kWmQuit, static_cast<uintptr_t>(static_cast<intptr_t>(core_->quitCode_)),
                0, static_cast<uint32_t>(now)};
    if (remove) core_->quit_ = false;
    return true;
  }
  if (takeFrom(core_->input_)) return true;
  if (InRange(kWmPaint, first, last)) {
    for (auto it = core_->paint_.begin(); it != core_->paint_.end(); ++it) {
      if (!WindowMatches(*it, window)) continue;
      *msg = MsgT{*it, kWmPaint, 0, 0, static_cast<uint32_t>(now)};
      if (remove) core_->paint_.erase(it);
      return true;
    }
  }
  // Timers come last. Of those due the earliest is chosen, and of equal ones the first in the
  // list.
  if (InRange(kWmTimer, first, last)) {
    TimerT* next = nullptr;
    for (TimerT& timer : core_->timers_) {
      if (timer.due > now || !WindowMatches(timer.window, window)) continue;
      if (next == nullptr || timer.due < next->due) next = &timer;
    }
    if (next != nullptr) {
      *msg = MsgT{next->window, kWmTimer, next->id, reinterpret_cast<intptr_t>(next->proc),
                  static_cast<uint32_t>(now)};
      if (remove) {
        // The next time counts from now, not from the missed one: a timer due at 100 with period
        // 50, taken at 230, is due again at 280. Missed periods give one message, not several.
        next->due = now + next->period;
        next->noticed = false;
      }
      return true;
    }
  }
  return false;
}

// The thread ends: its windows and timers go, and threads waiting in
// SendMessage for it get 0.
void MessageQueueC::Shutdown() {
  {
    // The table comes first, so no new lookup finds this core. Threads that hold it already are
    // turned away by alive_, which is cleared below.
    TableT& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.threads.erase(core_->threadId_);
    std::lock_guard<std::mutex> coreGuard(core_->mutex_);
    for (const auto& window : core_->windows_) table.windows.erase(window.first);
  }
  // The records are moved out under the lock and completed after it is released. Each waiting
  // sender then wakes with a failure.
  std::deque<std::shared_ptr<SendRecordT>> pending;
  {
    std::lock_guard<std::mutex> guard(core_->mutex_);
    core_->alive_ = false;
    core_->windows_.clear();
    core_->posted_.clear();
    core_->input_.clear();
    core_->paint_.clear();
    core_->timers_.clear();
    pending.swap(core_->sent_);
  }
  for (auto& record : pending) Complete(*record, 0, true);
}

}  // namespace msgqueue_internal

using msgqueue_internal::CurrentThreadId;
using msgqueue_internal::MessageQueueC;
using msgqueue_internal::NowMs;
using msgqueue_internal::QueueCoreC;
using msgqueue_internal::Table;
using msgqueue_internal::TableT;

namespace {

// Each thread's queue, freed when the thread ends, or, for the thread
// that unloads the library (the process's main thread at exit), then.
constinit ThreadSlotC g_queueSlot([](void* queue) { delete static_cast<MessageQueueC*>(queue); });

__attribute__((destructor)) void ReleaseQueueSlot() { g_queueSlot.Release(); }

}  // namespace

// The first call on a thread makes its core, enters it in the table and stores the queue in the
// thread's slot; later calls only read the slot.
MessageQueueI& ThreadMessageQueue() {
  auto* queue = static_cast<MessageQueueC*>(g_queueSlot.Get());
  if (queue == nullptr) {
    // A thread that cannot get a few hundred bytes for its queue has
    // nothing sensible to answer a caller that holds on to the reference.
    try {
      uint32_t threadId = CurrentThreadId();
      auto core = std::make_shared<QueueCoreC>(threadId);
      {
        TableT& table = Table();
        std::lock_guard<std::mutex> guard(table.mutex);
        // Assignment replaces an entry left under the same number, which the system may give to a
        // new thread.
        table.threads[threadId] = core;
      }
      auto made = std::make_unique<MessageQueueC>(std::move(core));
      // The slot must hold the pointer before the unique_ptr lets go of it; from then on the slot
      // frees the queue.
      if (!g_queueSlot.Set(made.get())) std::abort();
      queue = made.release();
    } catch (...) {
      std::abort();
    }
  }
  return *queue;
}

// Reads the time without making a queue for a thread that has none; such a thread has no test
// clock either.
uint32_t MessageTickCount() {
  auto* queue = static_cast<MessageQueueC*>(g_queueSlot.Get());
  return static_cast<uint32_t>(queue != nullptr ? queue->Now() : NowMs());
}

namespace msgqueue_internal {

// Message times and timers both go by this clock, so a test clock moves them together.
uint64_t MessageQueueC::Now() const {
  return core_->clock_ != nullptr ? core_->clock_->NowMs() : NowMs();
}

// Applies to the calling thread alone and makes its queue if need be. The clock is not owned here,
// so it must outlive its use; the returned one lets the caller put the former back.
TestClockC* InstallTestClock(TestClockC* clock) {
  auto& queue = static_cast<MessageQueueC&>(ThreadMessageQueue());
  TestClockC* previous = queue.Clock();
  queue.SetClock(clock);
  return previous;
}

}  // namespace msgqueue_internal
