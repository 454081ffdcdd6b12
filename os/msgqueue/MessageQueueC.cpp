// The per-thread message queue over an event descriptor.
//
// Each thread's queue state lives in a QueueCoreC shared between the
// thread and anyone who posts or sends to it; all of it is guarded by the
// core's mutex, and the event descriptor only rings the owner awake, so a
// wait always looks at the state before it sleeps and cannot miss a ring.
// A process-wide table maps window handles and thread ids to cores. Locks
// are taken table first, core second, and no lock is held while a window
// procedure, timer procedure or input source runs.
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

#include "os/errors/Win32Error.h"
#include "os/kernel32/ThreadStorage.h"
#include "os/msgqueue/MessageQueueI.h"

namespace {

constexpr uint32_t kMinimumTimerPeriod = 10;
constexpr uint32_t kMaximumTimerPeriod = 0x7FFFFFFF;

uint64_t NowMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

bool InRange(uint32_t message, uint32_t first, uint32_t last) {
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

// The status bit an input message counts under.
uint32_t InputKind(uint32_t message) {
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
};

// Handles and thread ids to cores. Leaked on purpose: threads may still
// end (and unregister) while the process's static objects are destroyed.
struct TableT {
  std::mutex mutex;
  std::unordered_map<HwndT, std::shared_ptr<QueueCoreC>> windows;
  std::unordered_map<uint32_t, std::weak_ptr<QueueCoreC>> threads;
  uintptr_t nextHandle = 0x10000;
};

// Ids of thread timers, never handed out twice in a process.
std::atomic<uintptr_t> g_nextTimerId{0x10000};

TableT& Table() {
  static TableT* table = new TableT();
  return *table;
}

std::shared_ptr<QueueCoreC> CoreOfWindow(HwndT window) {
  TableT& table = Table();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto it = table.windows.find(window);
  return it == table.windows.end() ? nullptr : it->second;
}

std::shared_ptr<QueueCoreC> CoreOfThread(uint32_t threadId) {
  TableT& table = Table();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto it = table.threads.find(threadId);
  return it == table.threads.end() ? nullptr : it->second.lock();
}

void Complete(SendRecordT& record, intptr_t result, bool failed) {
  record.result = result;
  record.failed = failed;
  record.done.store(true, std::memory_order_release);
  if (record.sender) record.sender->Ring();
}

bool IsThreadFilter(HwndT filter) { return filter == kHwndThreadMessages; }

bool Matches(const MsgT& msg, HwndT filter, uint32_t first, uint32_t last) {
  if (filter == kHwndThreadMessages) {
    if (msg.window != nullptr) return false;
  } else if (filter != nullptr && msg.window != filter) {
    return false;
  }
  return InRange(msg.message, first, last);
}

bool WindowMatches(HwndT window, HwndT filter) {
  if (filter == nullptr) return true;
  if (IsThreadFilter(filter)) return window == nullptr;
  return window == filter;
}

class MessageQueueC final : public MessageQueueI {
 public:
  explicit MessageQueueC(std::shared_ptr<QueueCoreC> core) : core_(std::move(core)) {}
  ~MessageQueueC() override { Shutdown(); }
  MessageQueueC(const MessageQueueC&) = delete;
  MessageQueueC& operator=(const MessageQueueC&) = delete;

  uint32_t ThreadId() const override { return core_->threadId_; }

  HwndT CreateWindow(WindowProcT proc, void* data) override {
    TableT& table = Table();
    HwndT window = nullptr;
    {
      std::lock_guard<std::mutex> guard(table.mutex);
      window = reinterpret_cast<HwndT>(table.nextHandle);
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
    if (!added) {
      std::lock_guard<std::mutex> guard(table.mutex);
      table.windows.erase(window);
      return nullptr;
    }
    return window;
  }

  bool DestroyWindow(HwndT window) override {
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
    if (proc != nullptr) proc(window, kWmDestroy, 0, 0);
    {
      TableT& table = Table();
      std::lock_guard<std::mutex> guard(table.mutex);
      table.windows.erase(window);
    }
    std::lock_guard<std::mutex> guard(core_->mutex_);
    core_->windows_.erase(window);
    auto forWindow = [window](const MsgT& msg) { return msg.window == window; };
    std::erase_if(core_->posted_, forWindow);
    std::erase_if(core_->input_, forWindow);
    std::erase(core_->paint_, window);
    std::erase_if(core_->timers_, [window](const TimerT& timer) { return timer.window == window; });
    return true;
  }

  bool IsWindow(HwndT window) const override {
    std::shared_ptr<QueueCoreC> core = CoreOfWindow(window);
    if (!core) return false;
    std::lock_guard<std::mutex> guard(core->mutex_);
    return core->windows_.count(window) != 0;
  }

  void* GetWindowData(HwndT window) const override {
    std::shared_ptr<QueueCoreC> core = CoreOfWindow(window);
    if (!core) return nullptr;
    std::lock_guard<std::mutex> guard(core->mutex_);
    auto it = core->windows_.find(window);
    return it == core->windows_.end() ? nullptr : it->second.data;
  }

  bool SetWindowData(HwndT window, void* data) override {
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

  intptr_t DefWindowProc(HwndT window, uint32_t message, uintptr_t, intptr_t) override {
    if (message == kWmClose) DestroyWindow(window);
    return 0;
  }

  bool PostMessage(HwndT window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    MsgT msg{window, message, wParam, lParam, MessageTickCount()};
    if (window == nullptr) return Queue(core_, msg, false);
    std::shared_ptr<QueueCoreC> core = CoreOfWindow(window);
    if (!core) {
      SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
    return Queue(core, msg, false);
  }

  bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam,
                         intptr_t lParam) override {
    std::shared_ptr<QueueCoreC> core =
        threadId == core_->threadId_ ? core_ : CoreOfThread(threadId);
    if (!core) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
    return Queue(core, MsgT{nullptr, message, wParam, lParam, MessageTickCount()}, false);
  }

  intptr_t SendMessage(HwndT window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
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
    std::shared_ptr<SendRecordT> record;
    try {
      record = std::make_shared<SendRecordT>();
    } catch (...) {
      SetLastError(kErrorNotEnoughMemory);
      return 0;
    }
    record->msg = MsgT{window, message, wParam, lParam, MessageTickCount()};
    record->sender = core_;
    {
      std::lock_guard<std::mutex> guard(core->mutex_);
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
      int ready = poll(&bell, 1, core_->doorbell_ >= 0 ? -1 : 10);
      if (ready > 0) core_->Drain();
    }
    if (record->failed) {
      SetLastError(kErrorInvalidWindowHandle);
      return 0;
    }
    return record->result;
  }

  bool PostInputMessage(HwndT window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam) override {
    return Queue(core_, MsgT{window, message, wParam, lParam, MessageTickCount()}, true);
  }

  bool InvalidateWindow(HwndT window) override {
    std::shared_ptr<QueueCoreC> core = CoreOfWindow(window);
    if (core) {
      std::unique_lock<std::mutex> guard(core->mutex_);
      if (core->windows_.count(window) != 0) {
        if (std::find(core->paint_.begin(), core->paint_.end(), window) == core->paint_.end()) {
          core->paint_.push_back(window);
        }
        core->changed_ |= kQsPaint;
        guard.unlock();
        core->Ring();
        return true;
      }
    }
    SetLastError(kErrorInvalidWindowHandle);
    return false;
  }

  void PostQuitMessage(int32_t exitCode) override {
    std::lock_guard<std::mutex> guard(core_->mutex_);
    core_->quit_ = true;
    core_->quitCode_ = exitCode;
  }

  bool PeekMessage(MsgT* msg, HwndT window, uint32_t first, uint32_t last,
                   uint32_t removeFlags) override {
    ServiceInputSources();
    RunSentMessages();
    return Take(msg, window, first, last, (removeFlags & kPmRemove) != 0);
  }

  int32_t GetMessage(MsgT* msg, HwndT window, uint32_t first, uint32_t last) override {
    for (;;) {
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

  bool TranslateMessage(const MsgT&) override { return false; }

  intptr_t DispatchMessage(const MsgT& msg) override {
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
      if (proc != nullptr) proc(msg.window, kWmTimer, msg.wParam, MessageTickCount());
      return 0;
    }
    if (msg.window == nullptr) return 0;
    WindowProcT proc = ProcOf(msg.window);
    if (proc == nullptr) return 0;
    return proc(msg.window, msg.message, msg.wParam, msg.lParam);
  }

  uint32_t GetQueueStatus(uint32_t flags) override {
    std::lock_guard<std::mutex> guard(core_->mutex_);
    NoticeDueTimers(NowMs());
    uint32_t status = StatusLocked(NowMs()) & flags & 0xFFFF;
    uint32_t changed = core_->changed_ & flags & 0xFFFF;
    core_->changed_ = 0;
    return (status << 16) | changed;
  }

  uintptr_t SetTimer(HwndT window, uintptr_t id, uint32_t elapseMs, TimerProcT proc) override {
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
    existing->due = NowMs() + period;
    existing->noticed = false;
    // A window timer may carry id 0; the caller still gets a non-zero
    // answer for success, as Windows gives it.
    return id != 0 ? id : 1;
  }

  bool KillTimer(HwndT window, uintptr_t id) override {
    std::lock_guard<std::mutex> guard(core_->mutex_);
    size_t removed = std::erase_if(core_->timers_, [window, id](const TimerT& timer) {
      return timer.window == window && timer.id == id;
    });
    if (removed == 0) SetLastError(kErrorInvalidParameter);
    return removed != 0;
  }

  uint32_t MsgWaitForMultipleObjects(uint32_t count, const int* fds, bool waitAll,
                                     uint32_t timeoutMs, uint32_t wakeMask) override {
    if (waitAll) {
      SetLastError(kErrorInvalidParameter);
      return kWaitFailed;
    }
    return MsgWaitForMultipleObjectsEx(count, fds, timeoutMs, wakeMask, 0);
  }

  uint32_t MsgWaitForMultipleObjectsEx(uint32_t count, const int* fds, uint32_t timeoutMs,
                                       uint32_t wakeMask, uint32_t flags) override {
    if (count > 0 && fds == nullptr) {
      SetLastError(kErrorInvalidParameter);
      return kWaitFailed;
    }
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

  uint32_t MsgWaitForPollFds(struct pollfd* fds, uint32_t count, uint32_t timeoutMs,
                             uint32_t wakeMask, uint32_t flags) override {
    if (count > 0 && fds == nullptr) {
      SetLastError(kErrorInvalidParameter);
      return kWaitFailed;
    }
    return Wait(fds, count, timeoutMs, wakeMask, flags);
  }

  bool AddInputSource(int fd, short events, InputSourceProcT proc, void* context) override {
    if (fd < 0 || proc == nullptr) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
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

  bool RemoveInputSource(int fd) override {
    return std::erase_if(core_->sources_, [fd](const InputSourceT& s) { return s.fd == fd; }) != 0;
  }

 private:
  // Queues msg on core (posted or input); false when the thread or the
  // window is gone.
  static bool Queue(const std::shared_ptr<QueueCoreC>& core, const MsgT& msg, bool input) {
    {
      std::lock_guard<std::mutex> guard(core->mutex_);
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
    core->Ring();
    return true;
  }

  WindowProcT ProcOf(HwndT window) const {
    std::lock_guard<std::mutex> guard(core_->mutex_);
    auto it = core_->windows_.find(window);
    return it == core_->windows_.end() ? nullptr : it->second.proc;
  }

  bool OwnsWindow(HwndT window) const {
    std::lock_guard<std::mutex> guard(core_->mutex_);
    return core_->windows_.count(window) != 0;
  }

  // Runs every message other threads sent to this one.
  void RunSentMessages() {
    for (;;) {
      std::shared_ptr<SendRecordT> record;
      WindowProcT proc = nullptr;
      {
        std::lock_guard<std::mutex> guard(core_->mutex_);
        if (core_->sent_.empty()) return;
        record = std::move(core_->sent_.front());
        core_->sent_.pop_front();
        auto it = core_->windows_.find(record->msg.window);
        if (it != core_->windows_.end()) proc = it->second.proc;
      }
      if (proc == nullptr) {
        Complete(*record, 0, true);
        continue;
      }
      const MsgT& msg = record->msg;
      Complete(*record, proc(msg.window, msg.message, msg.wParam, msg.lParam), false);
    }
  }

  // Marks timers that fell due as new input (once per period).
  void NoticeDueTimers(uint64_t now) {
    for (TimerT& timer : core_->timers_) {
      if (!timer.noticed && timer.due <= now) {
        timer.noticed = true;
        core_->changed_ |= kQsTimer;
      }
    }
  }

  uint32_t StatusLocked(uint64_t now) const {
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

  bool Take(MsgT* msg, HwndT window, uint32_t first, uint32_t last, bool remove) {
    uint64_t now = NowMs();
    std::lock_guard<std::mutex> guard(core_->mutex_);
    core_->changed_ = 0;
    for (TimerT& timer : core_->timers_) {
      if (timer.due <= now) timer.noticed = true;
    }
    if (window != nullptr && !IsThreadFilter(window) && core_->windows_.count(window) == 0) {
      return false;
    }
    auto takeFrom = [&](std::deque<MsgT>& queue) {
      for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!Matches(*it, window, first, last)) continue;
        *msg = *it;
        if (remove) queue.erase(it);
        return true;
      }
      return false;
    };
    if (takeFrom(core_->posted_)) return true;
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
          next->due = now + next->period;
          next->noticed = false;
        }
        return true;
      }
    }
    return false;
  }

  // Runs the input sources that are ready now.
  void ServiceInputSources() {
    if (core_->sources_.empty()) return;
    std::vector<struct pollfd> records;
    for (const InputSourceT& source : core_->sources_) {
      records.push_back({source.fd, source.events, 0});
    }
    if (poll(records.data(), records.size(), 0) > 0)
      RunReadySources(records.data(), records.size());
  }

  // records[i] belongs to the source that was i-th when the wait began; a
  // source removed or replaced meanwhile by an earlier one is skipped.
  void RunReadySources(const struct pollfd* records, size_t count) {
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
      for (size_t j = 0; j < count; ++j) {
        if (records[j].fd == ready[i].fd) revents = records[j].revents;
      }
      ready[i].proc(ready[i].fd, revents, ready[i].context);
    }
  }

  // The wait of every message wait and of GetMessage.
  uint32_t Wait(struct pollfd* fds, uint32_t count, uint32_t timeoutMs, uint32_t wakeMask,
                uint32_t flags) {
    const uint64_t start = NowMs();
    const bool unlimited = timeoutMs == kInfinite;
    const uint64_t deadline = start + timeoutMs;
    std::vector<struct pollfd> records;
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
    for (;;) {
      uint64_t now = NowMs();
      bool input = false;
      uint64_t nextTimer = UINT64_MAX;
      {
        std::lock_guard<std::mutex> guard(core_->mutex_);
        NoticeDueTimers(now);
        uint32_t kinds = core_->changed_;
        if ((flags & kMwmoInputAvailable) != 0) kinds |= StatusLocked(now);
        input = (kinds & wakeMask) != 0;
        for (const TimerT& timer : core_->timers_) {
          if (!timer.noticed) nextTimer = std::min(nextTimer, timer.due);
        }
      }
      int pollTimeout = -1;
      if (input) {
        pollTimeout = 0;
      } else {
        uint64_t until = unlimited ? UINT64_MAX : deadline;
        if ((wakeMask & kQsTimer) != 0) until = std::min(until, nextTimer);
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
        if (errno == EINTR) continue;
        SetLastErrorFromErrno(errno);
        return kWaitFailed;
      }
      if (records[count].revents != 0) core_->Drain();
      for (uint32_t i = 0; i < count; ++i) fds[i].revents = records[i].revents;
      for (uint32_t i = 0; i < count; ++i) {
        if ((records[i].revents & POLLNVAL) != 0) {
          SetLastError(kErrorInvalidHandle);
          return kWaitFailed;
        }
        if (records[i].revents != 0) return kWaitObject0 + i;
      }
      if (input) {
        std::lock_guard<std::mutex> guard(core_->mutex_);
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

  // The thread ends: its windows and timers go, and threads waiting in
  // SendMessage for it get 0.
  void Shutdown() {
    {
      TableT& table = Table();
      std::lock_guard<std::mutex> guard(table.mutex);
      table.threads.erase(core_->threadId_);
      std::lock_guard<std::mutex> coreGuard(core_->mutex_);
      for (const auto& window : core_->windows_) table.windows.erase(window.first);
    }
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

  std::shared_ptr<QueueCoreC> core_;
};

// Each thread's queue, freed when the thread ends, or, for the thread
// that unloads the library (the process's main thread at exit), then.
constinit ThreadSlotC g_queueSlot([](void* queue) { delete static_cast<MessageQueueC*>(queue); });

__attribute__((destructor)) void ReleaseQueueSlot() { g_queueSlot.Release(); }

}  // namespace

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
        table.threads[threadId] = core;
      }
      auto made = std::make_unique<MessageQueueC>(std::move(core));
      if (!g_queueSlot.Set(made.get())) std::abort();
      queue = made.release();
    } catch (...) {
      std::abort();
    }
  }
  return *queue;
}

uint32_t MessageTickCount() { return static_cast<uint32_t>(NowMs()); }
