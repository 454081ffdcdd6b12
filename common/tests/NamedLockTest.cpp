// The reader/writer lock with several threads: shared holders together, an
// intent beside them whose upgrade waits for them, new shared requests held
// back meanwhile, the exclusive mode alone, and the handles.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/tests/WaitForTest.h"
#include "common/vrdcmn/NamedLockC.h"

namespace {

// Overlap is proved rather than timed: a reader that is in gives up its mode after it has seen the
// count reach 2, so the second reader must have been let in beside it. If shared requests excluded
// each other, the first wait would end without seeing 2 and its flag would stay false.
TEST(NamedLock, SharedHoldersAreInTogether) {
  NamedLockC lock(StringC("together"));
  // The count is never lowered. A reader that polls late still finds 2, even when the other one
  // has already left.
  std::atomic<int> holding{0};
  std::atomic<bool> sawBoth[2] = {false, false};
  auto reader = [&](int index) {
    NamedLockHandleC* handle = lock.AcquireShared();
    // A fatal assertion in a lambda returns from the lambda alone, so the test body goes on to the
    // joins and sees the failure through the flags.
    ASSERT_NE(handle, nullptr);
    ++holding;
    // Each holder waits, holding its mode, until the other is in as well.
    sawBoth[index] = WaitUntil([&] { return holding.load() == 2; });
    handle->ReleaseShared();
  };
  std::thread a(reader, 0);
  std::thread b(reader, 1);
  a.join();
  b.join();
  EXPECT_TRUE(sawBoth[0].load());
  EXPECT_TRUE(sawBoth[1].load());
  EXPECT_EQ(lock.GetCount(), 0);
}

// The steps are forced into one order by watching the lock's waiter count: first the writer waits
// in its upgrade, then the late reader queues behind it, and after that the two shared holders
// leave one at a time.
TEST(NamedLock, UpgradeWaitsForSharedHoldersAndHoldsNewOnesBack) {
  NamedLockC lock(StringC("upgrade"));
  NamedLockHandleC* first = lock.AcquireShared();
  NamedLockHandleC* second = lock.AcquireShared();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  std::atomic<uint32_t> writerId{0};
  std::atomic<bool> intentHeld{false};
  std::atomic<bool> upgraded{false};
  std::atomic<bool> mayRelease{false};
  std::thread writer([&] {
    // Stored before the intent is requested, so once intentHeld is seen the id is there to compare
    // with the lock's owner.
    writerId = CurrentThreadId();
    NamedLockHandleC* handle = lock.AcquireIntent();
    intentHeld = true;
    lock.Upgrade();
    upgraded = true;
    // Keeps the exclusive mode in place while the main thread checks that the late reader is still
    // out.
    WaitUntil([&] { return mayRelease.load(); });
    // The handle came from AcquireIntent, but after the upgrade the mode held is the exclusive
    // one, so that is the release that fits.
    handle->ReleaseExclusive();
  });
  // The intent is granted at once beside the shared holders.
  ASSERT_TRUE(WaitUntil([&] { return intentHeld.load(); }));
  EXPECT_EQ(lock.GetIntentOwner(), writerId.load());
  // The one waiter is the writer inside Upgrade. Without this wait the late reader could ask
  // before the upgrade is pending and be let in as an ordinary shared holder.
  ASSERT_TRUE(WaitUntil([&] { return lock.GetWaiters() == 1; }));
  // Two shared holds and the intent make 3; a pending upgrade has not yet taken the intent out of
  // the count.
  EXPECT_EQ(lock.GetCount(), 3);

  std::atomic<bool> lateGranted{false};
  std::thread lateReader([&] {
    NamedLockHandleC* handle = lock.AcquireShared();
    lateGranted = true;
    handle->ReleaseShared();
  });
  // The second waiter is the late reader. The modes held now are just shared and intent, so it is
  // the pending upgrade that keeps it out.
  ASSERT_TRUE(WaitUntil([&] { return lock.GetWaiters() == 2; }));

  first->ReleaseShared();
  // A wrong grant would come from another thread a moment later, so the test lets things settle
  // before it checks that nothing happened.
  SettleForTest();
  EXPECT_FALSE(upgraded.load()) << "one shared holder is still in";
  EXPECT_FALSE(lateGranted.load());

  second->ReleaseShared();
  ASSERT_TRUE(WaitUntil([&] { return upgraded.load(); }));
  // The exclusive mode is not part of the count: the upgrade turned the intent's 1 into 0, while
  // the owner id stays that of the writer.
  EXPECT_EQ(lock.GetCount(), 0);
  EXPECT_EQ(lock.GetIntentOwner(), writerId.load());
  ASSERT_TRUE(WaitUntil([&] { return lock.GetWaiters() == 1; }));
  SettleForTest();
  EXPECT_FALSE(lateGranted.load()) << "the exclusive mode excludes readers";

  // Must come before the join, since the writer holds the exclusive mode until it sees this flag,
  // and the late reader can finish after that release.
  mayRelease = true;
  writer.join();
  lateReader.join();
  EXPECT_TRUE(lateGranted.load());
  EXPECT_EQ(lock.GetCount(), 0);
  EXPECT_EQ(lock.GetIntentOwner(), 0u);
}

TEST(NamedLock, IntentExcludesAnotherIntent) {
  NamedLockC lock(StringC("intents"));
  NamedLockHandleC* mine = lock.AcquireIntent();
  ASSERT_NE(mine, nullptr);
  std::atomic<bool> granted{false};
  std::thread other([&] {
    NamedLockHandleC* handle = lock.AcquireIntent();
    granted = true;
    handle->ReleaseIntent();
  });
  // The other thread is known to be queued here; otherwise the check below could pass merely
  // because it had not started yet.
  ASSERT_TRUE(WaitUntil([&] { return lock.GetWaiters() == 1; }));
  SettleForTest();
  EXPECT_FALSE(granted.load());
  mine->ReleaseIntent();
  other.join();
  EXPECT_TRUE(granted.load());
}

// The intent is re-entrant for its owner: each acquire adds 1 to the count, and the owner id goes
// back to 0 when the last hold is released.
TEST(NamedLock, SameThreadTakesTheIntentTwiceWithoutWaiting) {
  NamedLockC lock{StringC()};  // the message catalogue's lock has no name
  EXPECT_TRUE(lock.Name().IsEmpty());
  NamedLockHandleC* first = lock.AcquireIntent();
  NamedLockHandleC* second = lock.AcquireIntent();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(lock.GetCount(), 2);
  EXPECT_EQ(lock.GetIntentOwner(), CurrentThreadId());
  second->ReleaseIntent();
  first->ReleaseIntent();
  EXPECT_EQ(lock.GetCount(), 0);
  EXPECT_EQ(lock.GetIntentOwner(), 0u);
}

// Writers and readers hammer one lock; a reader never overlaps a writer and
// writers never overlap each other.
TEST(NamedLock, ExclusiveModeIsAlone) {
  NamedLockC lock(StringC("stress"));
  // Both counters describe who is inside according to the threads themselves, independently of the
  // lock's own bookkeeping.
  std::atomic<int> writers{0};
  std::atomic<int> readers{0};
  std::atomic<int> violations{0};
  constexpr int kRounds = 150;
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        NamedLockHandleC* handle = lock.AcquireExclusive();
        // Raising the counter and testing the result is one atomic step, so two writers inside
        // together cannot both read 1.
        if (++writers != 1 || readers.load() != 0) ++violations;
        std::this_thread::yield();
        // Lowered while the lock is still held. After the release the next holder may already be
        // in and would count this thread as a violation.
        --writers;
        handle->ReleaseExclusive();
      }
    });
  }
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        NamedLockHandleC* handle = lock.AcquireShared();
        // Raised before the writers are looked at. Reader and writer each announce themselves
        // first, so in a wrong overlap at least one of them sees the other.
        ++readers;
        if (writers.load() != 0) ++violations;
        std::this_thread::yield();
        --readers;
        handle->ReleaseShared();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(lock.GetCount(), 0);
  EXPECT_EQ(lock.GetIntentOwner(), 0u);
}

TEST(NamedLockHandle, ReleasedOnceAndReused) {
  NamedLockC lock(StringC("handles"));
  NamedLockHandleC* kept = lock.AcquireShared();
  NamedLockHandleC* other = lock.AcquireShared();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->GetThreadId(), CurrentThreadId());
  EXPECT_EQ(kept->GetLock(), &lock);
  EXPECT_EQ(lock.GetCount(), 2);

  // Passing false leaves the handle with the caller, who can still read it and puts it on the
  // reuse list by hand below. A released handle shows thread id 0.
  kept->ReleaseShared(false);
  EXPECT_EQ(kept->GetThreadId(), 0u);
  EXPECT_EQ(lock.GetCount(), 1);
  kept->ReleaseShared(false);  // a second release takes nothing from the other holder
  EXPECT_EQ(lock.GetCount(), 1);

  NamedLockHandleC::Recycle(kept);
  NamedLockHandleC::Recycle(kept);  // already on the list: not added twice
  // The recycled handle serves the next request, even one for another mode.
  NamedLockHandleC* reused = lock.AcquireIntent();
  EXPECT_EQ(reused, kept);
  // This intent nests in the one just taken by the same thread. Had the handle been listed twice,
  // it would be given out again here and two live holds would share one object.
  NamedLockHandleC* fresh = lock.AcquireIntent();
  EXPECT_NE(fresh, kept);
  fresh->ReleaseIntent();
  reused->ReleaseIntent();
  other->ReleaseShared();
  EXPECT_EQ(lock.GetCount(), 0);
}

}  // namespace
