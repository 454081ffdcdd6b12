// A settable clock for one thread's message queue, so that tests of
// windows, dialogs and timed waits run exactly and without sleeping.
//
// While a TestClockC is installed on a thread, MessageTickCount(), the
// time stamps of messages and the thread's timers read it instead of
// CLOCK_MONOTONIC. A wait of the thread that finds nothing ready does not
// sleep: it runs the next step of the clock's script that is due, or moves
// the clock to the earliest of the wait's own deadline, the thread's next
// timer and the next scripted step, and looks again. A wait with nothing
// ready, no timer, no deadline and no script left could only wait for ever:
// it calls the clock's idle handler and fails with ERROR_POSSIBLE_DEADLOCK,
// so the test fails at once instead of hanging. A wait that also watches
// descriptors or input sources (a socket, a display connection) still
// blocks on them for real when nothing else is scheduled.
//
// One clock per thread; it belongs to the thread that made it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

class TestClockC {
 public:
  using StepT = std::function<void()>;
  using IdleHandlerT = std::function<void(uint64_t nowMs)>;

  // Installs the clock on the calling thread's queue, starting at startMs
  // (never 0, so a time stamp of 0 always means "none").
  explicit TestClockC(uint64_t startMs = 1000000);
  // Uninstalls it: the thread's queue reads the monotonic clock again.
  ~TestClockC();
  TestClockC(const TestClockC&) = delete;
  TestClockC& operator=(const TestClockC&) = delete;

  uint64_t NowMs() const { return now_; }
  // Moves the clock forward (a clock never goes back).
  void Advance(uint64_t ms) { now_ += ms; }
  void SetNow(uint64_t ms) {
    if (ms > now_) now_ = ms;
  }

  // Adds a step that runs when the thread's queue is next idle (nothing
  // ready), in the order the steps were added.
  void WhenIdle(StepT step) { steps_.push_back({0, std::move(step)}); }
  // Adds a step that runs once the clock has reached now + delayMs and the
  // queue is idle; the clock jumps to it when nothing comes earlier.
  void After(uint64_t delayMs, StepT step) { steps_.push_back({now_ + delayMs, std::move(step)}); }
  size_t PendingSteps() const { return steps_.size(); }

  // What an idle wait with nothing scheduled calls; the default only
  // counts it (IdleFailures).
  void SetIdleHandler(IdleHandlerT handler) { idleHandler_ = std::move(handler); }
  int IdleFailures() const { return idleFailures_; }

  // ---- for the message queue
  // The time of the first step not yet run (0 when it may run now);
  // UINT64_MAX when none is left.
  uint64_t NextStepAt() const;
  // Runs the first step when it is due; false when none is.
  bool RunDueStep();
  // The idle wait: counts it and calls the handler.
  void ReportIdle();

 private:
  struct ScheduledT {
    uint64_t at;
    StepT step;
  };
  uint64_t now_;
  std::deque<ScheduledT> steps_;
  IdleHandlerT idleHandler_;
  int idleFailures_ = 0;
  TestClockC* previous_ = nullptr;
};
