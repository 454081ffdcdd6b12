// The broadcast condition: who a broadcast releases, the spin lock given up
// while waiting, many rounds without a lost wake-up, and a condition whose
// event could not be made.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "common/system/ConditionC.h"
#include "common/tests/PostedForTest.h"
#include "common/tests/WaitForTest.h"

namespace {

TEST(Condition, BroadcastWithoutWaitersIsNotRemembered) {
  ConditionC condition(StringC("early"));
  ASSERT_TRUE(condition.HasEvent());
  condition.Broadcast();
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    condition.Wait(nullptr);
    returned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return condition.Waiters() == 1; }));
  SettleForTest();
  EXPECT_FALSE(returned.load());
  condition.Broadcast();
  waiter.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(condition.Waiters(), 0);
}

TEST(Condition, ReleasesOnlyThreadsWaitingAtTheBroadcast) {
  ConditionC condition(StringC("generation"));
  SpinLockC lock;
  std::atomic<int> returned{0};
  auto waitWithLock = [&] {
    lock.Lock();
    condition.Wait(&lock);
    ++returned;
    lock.Unlock();
  };
  std::thread first(waitWithLock);
  std::thread second(waitWithLock);
  ASSERT_TRUE(WaitUntil([&] { return condition.Waiters() == 2; }));
  // Holding the lock keeps the two released threads inside Wait, so the
  // broadcast's release count is still open when the late thread arrives.
  lock.Lock();
  condition.Broadcast();
  std::atomic<bool> lateReturned{false};
  std::thread late([&] {
    condition.Wait(nullptr);
    lateReturned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return condition.Waiters() == 3; }));
  SettleForTest();
  EXPECT_FALSE(lateReturned.load()) << "started after the broadcast";
  lock.Unlock();
  first.join();
  second.join();
  EXPECT_EQ(returned.load(), 2);
  ASSERT_TRUE(WaitUntil([&] { return condition.Waiters() == 1; }));
  SettleForTest();
  EXPECT_FALSE(lateReturned.load());
  condition.Broadcast();
  late.join();
  EXPECT_TRUE(lateReturned.load());
}

TEST(Condition, GivesUpTheSpinLockWhileWaiting) {
  ConditionC condition(StringC("mutex"));
  SpinLockC lock;
  std::atomic<bool> returned{false};
  std::atomic<bool> heldOnReturn{false};
  std::thread waiter([&] {
    lock.Lock();
    condition.Wait(&lock);
    heldOnReturn = lock.Owner() == CurrentThreadId();
    returned = true;
    lock.Unlock();
  });
  ASSERT_TRUE(WaitUntil([&] { return condition.Waiters() == 1; }));
  lock.Lock();  // free while the waiter blocks
  condition.Broadcast();
  SettleForTest();
  EXPECT_FALSE(returned.load()) << "returns only with the lock taken again";
  lock.Unlock();
  waiter.join();
  EXPECT_TRUE(heldOnReturn.load());
}

// Consumers wait for each stage under the spin lock; a wake-up lost between
// a broadcast and the event's reset would leave one behind.
void RunStages(ConditionC& condition, int consumers, int stages) {
  SpinLockC lock;
  int stage = 0;
  std::atomic<int> arrived{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < consumers; ++t) {
    threads.emplace_back([&] {
      for (int i = 1; i <= stages; ++i) {
        lock.Lock();
        while (stage < i) condition.Wait(&lock);
        lock.Unlock();
        ++arrived;
      }
    });
  }
  bool allArrived = true;
  for (int i = 1; i <= stages && allArrived; ++i) {
    lock.Lock();
    stage = i;
    lock.Unlock();
    condition.Broadcast();
    allArrived = WaitUntil([&] { return arrived.load() == i * consumers; });
  }
  EXPECT_TRUE(allArrived) << "a consumer missed stage " << stage;
  lock.Lock();
  stage = stages;
  lock.Unlock();
  while (condition.Waiters() > 0) condition.Broadcast();
  for (std::thread& thread : threads) thread.join();
}

TEST(Condition, ManyRoundsWithoutALostWakeUp) {
  ConditionC condition(StringC("stages"));
  RunStages(condition, 4, 300);
}

TEST(Condition, WithoutAnEventPostsAndStillWorks) {
  PostedWatchC posted;
  ConditionC::FailEventCreationForTest(ENOMEM);
  ConditionC condition(StringC("Catalog"));
  ConditionC::FailEventCreationForTest(0);
  EXPECT_FALSE(condition.HasEvent());
  EXPECT_EQ(posted.Codes(), std::vector<uint32_t>{static_cast<uint32_t>(kStatusConditionCreate)});
  const std::string text = posted.LastText();
  EXPECT_NE(text.find("Failed to create condition variable Catalog"), std::string::npos) << text;
  EXPECT_NE(text.find("Error code 8"), std::string::npos) << text;  // not enough memory

  RunStages(condition, 2, 20);
}

}  // namespace
