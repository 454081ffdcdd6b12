// The settable clock of a thread's message queue.
#include "os/msgqueue/TestClockC.h"

#include <cstdint>

#include "os/msgqueue/MessageQueueCore.h"

TestClockC::TestClockC(uint64_t startMs) : now_(startMs == 0 ? 1 : startMs) {
  previous_ = msgqueue_internal::InstallTestClock(this);
}

TestClockC::~TestClockC() { (void)msgqueue_internal::InstallTestClock(previous_); }

uint64_t TestClockC::NextStepAt() const {
  if (steps_.empty()) return UINT64_MAX;
  return steps_.front().at <= now_ ? 0 : steps_.front().at;
}

bool TestClockC::RunDueStep() {
  if (steps_.empty() || steps_.front().at > now_) return false;
  // The step may add steps of its own: take it out first.
  StepT step = std::move(steps_.front().step);
  steps_.pop_front();
  if (step) step();
  return true;
}

void TestClockC::ReportIdle() {
  ++idleFailures_;
  if (idleHandler_) idleHandler_(now_);
}
