// The broadcast condition and the manual-reset event it blocks on.
#include "common/system/ConditionC.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"
#include "common/trace/TraceVarRefC.h"
#include "os/errors/Win32Error.h"

namespace {

TraceVarRefC g_trace("Communication/Condition");

thread_local int t_failEventCreation = 0;

constexpr const char* kTextCreateFailed = StatusDefaultText(kStatusConditionCreate);

}  // namespace

// A manual-reset event: once set, every wait returns until it is reset.
class ConditionC::EventC {
 public:
  // 0, or the errno of the failing initialisation.
  int Init() {
    int result = pthread_mutex_init(&mutex_, nullptr);
    if (result != 0) return result;
    result = pthread_cond_init(&cond_, nullptr);
    if (result != 0) {
      pthread_mutex_destroy(&mutex_);
      return result;
    }
    ready_ = true;
    return 0;
  }
  ~EventC() {
    if (!ready_) return;
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
  }

  void Set() {
    pthread_mutex_lock(&mutex_);
    signalled_ = true;
    pthread_cond_broadcast(&cond_);
    pthread_mutex_unlock(&mutex_);
  }
  void Reset() {
    pthread_mutex_lock(&mutex_);
    signalled_ = false;
    pthread_mutex_unlock(&mutex_);
  }
  void Wait() {
    pthread_mutex_lock(&mutex_);
    while (!signalled_) pthread_cond_wait(&cond_, &mutex_);
    pthread_mutex_unlock(&mutex_);
  }

 private:
  pthread_mutex_t mutex_;
  pthread_cond_t cond_;
  bool signalled_ = false;
  bool ready_ = false;
};

void ConditionC::FailEventCreationForTest(int errnoValue) { t_failEventCreation = errnoValue; }

ConditionC::ConditionC(const StringC& name) : name_(name) {
  int error = t_failEventCreation;
  if (error == 0) {
    auto* event = new (std::nothrow) EventC();
    if (event == nullptr) {
      error = ENOMEM;
    } else if ((error = event->Init()) != 0) {
      delete event;
    } else {
      event_ = event;
    }
  }
  if (error != 0) {
    PostError(static_cast<uint32_t>(kStatusConditionCreate), kTextCreateFailed,
              Args(name_).Add(static_cast<int32_t>(Win32FromErrno(error))));
  }
  if (g_trace.IsEnabled()) {
    if (name_.IsEmpty()) {
      g_trace.Print("Condition: created", NoArgsList());
    } else {
      g_trace.Print("Condition '%S': created", Args(name_));
    }
  }
}

ConditionC::~ConditionC() { delete event_; }

int32_t ConditionC::Waiters() const {
  return std::atomic_ref<const int32_t>(waiters_).load(std::memory_order_acquire);
}

void ConditionC::Wait(SpinLockC* mutex) {
  guard_.Lock();
  AtomicIncrement(&waiters_);
  const uint32_t remembered = generation_;
  guard_.Unlock();
  if (mutex != nullptr) mutex->Unlock();

  if (g_trace.IsEnabled()) g_trace.Print("Condition '%S': waiting", Args(name_));
  for (;;) {
    // Without an event the same test runs every millisecond.
    if (event_ != nullptr) {
      event_->Wait();
    } else {
      SleepMilliseconds(1);
    }
    guard_.Lock();
    const bool mayLeave = toRelease_ >= 1 && generation_ != remembered;
    guard_.Unlock();
    if (mayLeave) break;
    // The event stays set until the threads of the last broadcast have
    // left; one that came too late for it gives them the processor.
    sched_yield();
  }
  if (g_trace.IsEnabled()) g_trace.Print("Condition '%S': woken", Args(name_));

  if (mutex != nullptr) mutex->LockAs(CurrentThreadId());
  guard_.Lock();
  AtomicDecrement(&waiters_);
  // The reset happens under the guard: done after it, it could wipe out a
  // broadcast made in between, and that broadcast's waiters would sleep on.
  if (AtomicDecrement(&toRelease_) <= 0 && event_ != nullptr) event_->Reset();
  guard_.Unlock();
}

void ConditionC::Broadcast() {
  guard_.Lock();
  const int32_t waiters = waiters_;
  if (waiters > 0) {
    if (event_ != nullptr) event_->Set();
    toRelease_ = waiters;
    ++generation_;
  }
  guard_.Unlock();
  if (g_trace.IsEnabled()) {
    g_trace.Print(
        waiters > 0 ? "Condition '%S': broadcast" : "Condition '%S': not broadcast, no waiters",
        Args(name_));
  }
}
