// Atomic operations and spin locks over std::atomic_ref, so the words stay
// plain fields of the objects that hold them.
#include "common/system/Atomic.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

// Treats plain words as atomics for the length of one operation and builds two locks on them. A
// thread takes a lock by swapping its identifier into a zero word; a waiter spins briefly when
// there are several processors, then sleeps and tries again. The recursive lock wraps the simple
// one with a nesting count and gives the word back when that count falls to 0.
void* AtomicExchange(void** word, void* value) {
  return std::atomic_ref<void*>(*word).exchange(value, std::memory_order_acq_rel);
}

int32_t AtomicIncrement(int32_t* word) {
  return std::atomic_ref<int32_t>(*word).fetch_add(1, std::memory_order_acq_rel) + 1;
}

int32_t AtomicDecrement(int32_t* word) {
  return std::atomic_ref<int32_t>(*word).fetch_sub(1, std::memory_order_acq_rel) - 1;
}

int32_t AtomicCompareExchange(int32_t* word, int32_t value, int32_t expected) {
  std::atomic_ref<int32_t>(*word).compare_exchange_strong(expected, value,
                                                          std::memory_order_acq_rel);
  return expected;  // on failure compare_exchange stores the current value here
}

void* AtomicLoad(void** word) {
  return std::atomic_ref<void*>(*word).load(std::memory_order_acquire);
}

void SleepMilliseconds(unsigned ms) {
  if (ms == 0) ms = 1;
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // nanosleep writes the time left into ts, so a sleep cut short by a signal goes on for the
  // remainder instead of starting over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

uint32_t CurrentThreadId() {
  thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

namespace {
uint32_t g_processorCount = 0;
}

uint32_t SpinProcessorCount() {
  return std::atomic_ref<uint32_t>(g_processorCount).load(std::memory_order_relaxed);
}

void ResetSpinProcessorCount() {
  std::atomic_ref<uint32_t>(g_processorCount).store(0, std::memory_order_relaxed);
}

void SpinLockC::LockAs(uint32_t owner) {
  std::atomic_ref<uint32_t> word(owner_);
  for (;;) {
    // Set again on each round, because a failed exchange overwrites it with the current owner.
    uint32_t expected = 0;
    if (word.compare_exchange_strong(expected, owner, std::memory_order_acquire)) return;
    std::atomic_ref<uint32_t> count(g_processorCount);
    if (count.load(std::memory_order_relaxed) == 0) {
      long n = sysconf(_SC_NPROCESSORS_ONLN);
      count.exchange(n > 0 ? static_cast<uint32_t>(n) : 1u);
    }
    if (count.load(std::memory_order_relaxed) > 1) {
      // At most 999 plain reads before giving the processor away.
      int spins = 1000;
      while (--spins > 0 && word.load(std::memory_order_relaxed) != 0) {
      }
      // A count above 0 means the word was seen free, so the exchange is tried at once; 0 means
      // all 999 reads found it taken.
      if (spins > 0) continue;
    }
    SleepMilliseconds(1);
  }
}

void SpinLockC::Unlock() {
  uint32_t expected = CurrentThreadId();
  // For a thread that is not the owner the comparison fails and the word stays as it is.
  std::atomic_ref<uint32_t>(owner_).compare_exchange_strong(expected, 0, std::memory_order_release);
}

uint32_t SpinLockC::Owner() const {
  return std::atomic_ref<const uint32_t>(owner_).load(std::memory_order_acquire);
}

void SpinLockC::SetFree() { std::atomic_ref<uint32_t>(owner_).store(0); }

void RecursiveSpinLockC::Lock() {
  uint32_t self = CurrentThreadId();
  // No lock is needed for this test: Lock stores only the caller's own identifier, so a match
  // means this thread already holds it.
  if (lock_.Owner() == self) {
    ++count_;
    return;
  }
  lock_.LockAs(self);
  count_ = 1;
}

void RecursiveSpinLockC::Unlock() {
  if (lock_.Owner() != CurrentThreadId()) return;
  // The count drops before the word is freed, since the next owner writes count_ as soon as it
  // gets in. After two Locks the first Unlock leaves 1 and keeps the lock.
  if (--count_ == 0) lock_.Unlock();
}

void RecursiveSpinLockC::SetFree() {
  count_ = 0;
  lock_.SetFree();
}
