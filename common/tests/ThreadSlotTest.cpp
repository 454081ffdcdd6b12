// ThreadSlotM: one object a thread, destroyed at that thread's exit or
// with its owner.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "common/system/ThreadSlotM.h"

namespace {

std::atomic<int> gLive{0};

struct CountedC {
  CountedC() { ++gLive; }
  ~CountedC() { --gLive; }
  int value = 0;
};

TEST(ThreadSlot, OneObjectAThreadFreedAtThreadExitAndWithTheOwner) {
  gLive = 0;
  auto owner = std::make_unique<ThreadSlotM<CountedC>>();
  CountedC* mine = owner->Get();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(owner->Get(), mine) << "the same object on the same thread";
  mine->value = 1;

  std::thread other([&] {
    CountedC* theirs = owner->Get();
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirs->value, 0);
    EXPECT_EQ(gLive.load(), 2);
  });
  other.join();
  EXPECT_EQ(gLive.load(), 1) << "the other thread's object is freed when it exits";
  EXPECT_EQ(owner->Get()->value, 1);

  owner.reset();
  EXPECT_EQ(gLive.load(), 0) << "the owner frees the calling thread's object with its slot";
}

}  // namespace
