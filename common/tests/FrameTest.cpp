// The library frame: ordered start-up, the accessors, the spin locks and the
// trace-statement reference (the per-thread error buffers are tested with
// the buffer itself).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/system/Atomic.h"
#include "common/text/ArgListC.h"
#include "common/trace/TraceVarRefC.h"
#include "common/trace/TracerI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "common/vrdcmn/VrdcmnStartup.h"

namespace {

// Checks the library's start-up record, the numbered accessors, a trace reference that is switched
// off, the spin locks, the atomic operations and the sleep call. The steps are read back as a list
// of names and compared in order. The lock tests use real threads and join each one before reading
// the final result.
TEST(LibraryFrame, StartsUpInTheFixedOrder) {
  const char* const* steps = nullptr;
  int count = VrdcmnStartupSteps(&steps);
  // Copied into strings so that the comparison is by text and not by pointer.
  std::vector<std::string> ran(steps, steps + count);
  std::vector<std::string> expected{"thread storage",
                                    "processor count",
                                    "empty argument list",
                                    "tracer locks",
                                    "message catalogue",
                                    "library extension",
                                    "utf16 encodings and system-8 code page",
                                    "locale cache",
                                    "reader/writer locks"};
  EXPECT_EQ(ran, expected);
  EXPECT_TRUE(VrdcmnUsesFiberStorage()) << "kernel32 offers fiber storage";
}

TEST(LibraryFrame, AccessorsAndFaces) {
  // 1 and 2 are the valid numbers; those on either side give null. Both share one configuration
  // but have different tracer pointers.
  EXPECT_EQ(getConfiguration(0), nullptr);
  EXPECT_EQ(getConfiguration(3), nullptr);
  EXPECT_EQ(getConfiguration(1), getConfiguration(2));
  EXPECT_NE(static_cast<void*>(getTracer(1)), static_cast<void*>(getTracer(2)));
  EXPECT_NE(getTraceController(2), nullptr);
}

TEST(LibraryFrame, TraceReferenceReadsTheCellAfterTheFirstCall) {
  static TraceVarRefC ref("Communication/Condition");
  EXPECT_FALSE(ref.IsEnabled());
  // Asked twice on purpose, since the first call and later ones may take different paths and must
  // agree.
  EXPECT_FALSE(ref.IsEnabled());
  EXPECT_FALSE(ref.Print("never %d", ArgListC(1)));
}

TEST(SpinLocks, RecursiveLockHeldUntilTheLastUnlock) {
  RecursiveSpinLockC lock;
  lock.Lock();
  lock.Lock();
  lock.Lock();
  std::atomic<bool> taken{false};
  std::thread other([&] {
    lock.Lock();
    taken = true;
    lock.Unlock();
  });
  lock.Unlock();
  lock.Unlock();
  // Time for the other thread to get in if two unlocks had wrongly freed the lock. Three locks
  // less two unlocks leave it held once.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken.load()) << "still held once";
  lock.Unlock();
  // Joined first, so the flag is read after the other thread has had the lock.
  other.join();
  EXPECT_TRUE(taken.load());
}

TEST(SpinLocks, UnlockByAnotherThreadChangesNothing) {
  SpinLockC lock;
  lock.Lock();
  // Joined in the same statement, so the foreign unlock is over before the owner is checked.
  std::thread([&] { lock.Unlock(); }).join();
  EXPECT_EQ(lock.Owner(), CurrentThreadId());
  lock.Unlock();
  EXPECT_EQ(lock.Owner(), 0u);
}

TEST(SpinLocks, GuardsACounterAcrossThreads) {
  SpinLockC lock;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        LockGuardM<SpinLockC> guard(lock);
        // A plain int, so updates would get lost without the lock; 4 threads of 2000 rounds must
        // give exactly 8000.
        ++counter;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 8000);
}

TEST(Atomics, ReturnValues) {
  int32_t word = 5;
  EXPECT_EQ(AtomicIncrement(&word), 6);
  EXPECT_EQ(AtomicDecrement(&word), 5);
  // The new value comes before the expected one, and the old value is returned either way. Here 5
  // is not 4, so the word stays; the next call expects 5 and stores 9.
  EXPECT_EQ(AtomicCompareExchange(&word, 9, 4), 5);
  EXPECT_EQ(word, 5);
  EXPECT_EQ(AtomicCompareExchange(&word, 9, 5), 5);
  EXPECT_EQ(word, 9);
  int a = 0, b = 0;
  void* slot = &a;
  // Returns the pointer held before, while the slot now holds the new one.
  EXPECT_EQ(AtomicExchange(&slot, &b), &a);
  EXPECT_EQ(AtomicLoad(&slot), &b);
}

TEST(Sleep, ZeroSleepsOneMillisecond) {
  // A steady clock, so a change of the system time can't disturb the measurement.
  auto start = std::chrono::steady_clock::now();
  SleepMilliseconds(0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
}

}  // namespace
