// The parts of the per-thread message queue that its three source files
// share (internal to the os library): the queue state of a thread, the
// process-wide table of queues, and the queue object itself, whose core
// (windows, posting, sending, taking messages) is in MessageQueueC.cpp,
// its timers in MessageQueueTimers.cpp and its waits in
// MessageQueueWaits.cpp.
//
// Each thread's queue state lives in a QueueCoreC shared between the
// thread and anyone who posts or sends to it; all of it is guarded by the
// core's mutex, and the event descriptor only rings the owner awake, so a
// wait always looks at the state before it sleeps and cannot miss a ring.
// A process-wide table maps window handles and thread ids to cores. Locks
// are taken table first, core second, and no lock is held while a window
// procedure, timer procedure or input source runs.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "os/msgqueue/MessageQueueI.h"

class TestClockC;

namespace msgqueue_internal {

constexpr uint32_t kMinimumTimerPeriod = 10;
constexpr uint32_t kMaximumTimerPeriod = 0x7FFFFFFF;

inline uint64_t NowMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

inline uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

inline bool InRange(uint32_t message, uint32_t first, uint32_t last) {
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

// The status bit an input message counts under.
inline uint32_t InputKind(uint32_t message) {
  if (message >= kWmKeyFirst && message <= kWmKeyLast) return kQsKey;
  if (message == kWmMouseMove) return kQsMouseMove;
  if (message > kWmMouseMove && message <= kWmMouseLast) return kQsMouseButton;
  return kQsRawInput;
}

class QueueCoreC;

// A message sent from another thread, waiting for the owner to run it.
struct SendRecordT {
  MsgT msg;
  intptr_t result = 0;
  bool failed = false;
  std::atomic<bool> done{false};
  std::shared_ptr<QueueCoreC> sender;  // rung when done
};

struct WindowT {
  WindowProcT proc = nullptr;
  void* data = nullptr;
  bool destroying = false;
};

struct TimerT {
  HwndT window = nullptr;
  uintptr_t id = 0;
  uint32_t period = 0;
  TimerProcT proc = nullptr;
  uint64_t due = 0;
  bool noticed = false;  // counted as new input since it fell due
};

struct InputSourceT {
  int fd = -1;
  short events = 0;
  InputSourceProcT proc = nullptr;
  void* context = nullptr;
  InputBufferedProcT buffered = nullptr;
  InputBufferedProcT flagged = nullptr;  // a peek reads it instead of polling fd
};

class QueueCoreC {
 public:
  explicit QueueCoreC(uint32_t threadId)
      : threadId_(threadId), doorbell_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~QueueCoreC() {
    if (doorbell_ >= 0) close(doorbell_);
  }
  QueueCoreC(const QueueCoreC&) = delete;
  QueueCoreC& operator=(const QueueCoreC&) = delete;

  void Ring() const {
    if (doorbell_ < 0) return;
    uint64_t one = 1;
    ssize_t ignored = write(doorbell_, &one, sizeof one);
    (void)ignored;  // a full counter is still a ring
  }
  void Drain() const {
    if (doorbell_ < 0) return;
    uint64_t value = 0;
    ssize_t ignored = read(doorbell_, &value, sizeof value);
    (void)ignored;
  }

  const uint32_t threadId_;
  const int doorbell_;

  std::mutex mutex_;
  bool alive_ = true;
  std::unordered_map<HwndT, WindowT> windows_;
  std::deque<MsgT> posted_;
  std::deque<MsgT> input_;
  std::deque<std::shared_ptr<SendRecordT>> sent_;
  std::vector<HwndT> paint_;
  std::vector<TimerT> timers_;
  bool quit_ = false;
  int32_t quitCode_ = 0;
  uint32_t changed_ = 0;  // kinds that arrived since the queue was last looked at

  // Owner thread only.
  std::vector<InputSourceT> sources_;
  TestClockC* clock_ = nullptr;  // the thread's test clock, or null
};

// Handles and thread ids to cores. Leaked on purpose: threads may still
// end (and unregister) while the process's static objects are destroyed.
struct TableT {
  std::mutex mutex;
  std::unordered_map<HwndT, std::shared_ptr<QueueCoreC>> windows;
  std::unordered_map<uint32_t, std::weak_ptr<QueueCoreC>> threads;
  uintptr_t nextHandle = 0x10000;
};

inline TableT& Table() {
  static TableT* table = new TableT();
  return *table;
}

inline std::shared_ptr<QueueCoreC> CoreOfWindow(HwndT window) {
  TableT& table = Table();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto it = table.windows.find(window);
  return it == table.windows.end() ? nullptr : it->second;
}

inline std::shared_ptr<QueueCoreC> CoreOfThread(uint32_t threadId) {
  TableT& table = Table();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto it = table.threads.find(threadId);
  return it == table.threads.end() ? nullptr : it->second.lock();
}

inline void Complete(SendRecordT& record, intptr_t result, bool failed) {
  record.result = result;
  record.failed = failed;
  record.done.store(true, std::memory_order_release);
  if (record.sender) record.sender->Ring();
}

inline bool IsThreadFilter(HwndT filter) { return filter == kHwndThreadMessages; }

inline bool Matches(const MsgT& msg, HwndT filter, uint32_t first, uint32_t last) {
  if (filter == kHwndThreadMessages) {
    if (msg.window != nullptr) return false;
  } else if (filter != nullptr && msg.window != filter) {
    return false;
  }
  return InRange(msg.message, first, last);
}

inline bool WindowMatches(HwndT window, HwndT filter) {
  if (filter == nullptr) return true;
  if (IsThreadFilter(filter)) return window == nullptr;
  return window == filter;
}

// Installs clock (null: none) on the calling thread's queue; returns the
// one it replaces.
TestClockC* InstallTestClock(TestClockC* clock);

class MessageQueueC final : public MessageQueueI {
 public:
  explicit MessageQueueC(std::shared_ptr<QueueCoreC> core) : core_(std::move(core)) {}
  ~MessageQueueC() override { Shutdown(); }
  MessageQueueC(const MessageQueueC&) = delete;
  MessageQueueC& operator=(const MessageQueueC&) = delete;
  uint32_t ThreadId() const override { return core_->threadId_; }
  HwndT CreateWindow(WindowProcT proc, void* data) override;
  bool DestroyWindow(HwndT window) override;
  bool IsWindow(HwndT window) const override;
  void* GetWindowData(HwndT window) const override;
  bool SetWindowData(HwndT window, void* data) override;
  intptr_t DefWindowProc(HwndT window, uint32_t message, uintptr_t, intptr_t) override;
  bool PostMessage(HwndT window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam,
                         intptr_t lParam) override;
  intptr_t SendMessage(HwndT window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool PostInputMessage(HwndT window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool InvalidateWindow(HwndT window) override;
  void PostQuitMessage(int32_t exitCode) override;
  bool PeekMessage(MsgT* msg, HwndT window, uint32_t first, uint32_t last,
                   uint32_t removeFlags) override;
  int32_t GetMessage(MsgT* msg, HwndT window, uint32_t first, uint32_t last) override;
  bool TranslateMessage(const MsgT&) override { return false; }
  intptr_t DispatchMessage(const MsgT& msg) override;
  uint32_t GetQueueStatus(uint32_t flags) override;
  uintptr_t SetTimer(HwndT window, uintptr_t id, uint32_t elapseMs, TimerProcT proc) override;
  bool KillTimer(HwndT window, uintptr_t id) override;
  uint32_t MsgWaitForMultipleObjects(uint32_t count, const int* fds, bool waitAll,
                                     uint32_t timeoutMs, uint32_t wakeMask) override;
  uint32_t MsgWaitForMultipleObjectsEx(uint32_t count, const int* fds, uint32_t timeoutMs,
                                       uint32_t wakeMask, uint32_t flags) override;
  uint32_t MsgWaitForPollFds(struct pollfd* fds, uint32_t count, uint32_t timeoutMs,
                             uint32_t wakeMask, uint32_t flags) override;
  bool AddInputSource(int fd, short events, InputSourceProcT proc, void* context) override;
  bool RemoveInputSource(int fd) override;
  bool SetInputBuffered(int fd, InputBufferedProcT buffered) override;
  bool SetInputFlagged(int fd, InputBufferedProcT flagged) override;

  // The thread's time: its test clock's, else the monotonic clock's.
  uint64_t Now() const;
  TestClockC* Clock() const { return core_->clock_; }
  void SetClock(TestClockC* clock) { core_->clock_ = clock; }

 private:
  // Queues msg on core (posted or input); false when the thread or the
  // window is gone.
  bool Queue(const std::shared_ptr<QueueCoreC>& core, const MsgT& msg, bool input) const;
  WindowProcT ProcOf(HwndT window) const;
  bool OwnsWindow(HwndT window) const;
  // Runs every message other threads sent to this one.
  void RunSentMessages();
  // Marks timers that fell due as new input (once per period).
  void NoticeDueTimers(uint64_t now);
  uint32_t StatusLocked(uint64_t now) const;
  bool Take(MsgT* msg, HwndT window, uint32_t first, uint32_t last, bool remove);
  // Runs the input sources that are ready now.
  void ServiceInputSources();
  // Runs the sources that hold input read already, until none does (at
  // most a few rounds); true when any ran.
  bool RunBufferedSources();
  // records[i] belongs to the source that was i-th when the wait began; a
  // source removed or replaced meanwhile by an earlier one is skipped.
  void RunReadySources(const struct pollfd* records, size_t count);
  // The wait of every message wait and of GetMessage.
  uint32_t Wait(struct pollfd* fds, uint32_t count, uint32_t timeoutMs, uint32_t wakeMask,
                uint32_t flags);
  // The same wait on the test clock: never sleeps while something is
  // scheduled (TestClockC.h).
  uint32_t WaitOnTestClock(struct pollfd* fds, uint32_t count, uint32_t timeoutMs,
                           uint32_t wakeMask, uint32_t flags);
  // The thread ends: its windows and timers go, and threads waiting in
  // SendMessage for it get 0.
  void Shutdown();

  std::shared_ptr<QueueCoreC> core_;
};

}  // namespace msgqueue_internal
