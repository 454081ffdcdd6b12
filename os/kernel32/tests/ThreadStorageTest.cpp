// Fls*/Tls* slots: per-thread values, release callbacks, invalid indexes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/kernel32/ThreadStorage.h"

namespace {

std::atomic<int> gReleased{0};
std::vector<void*>* gReleasedValues = nullptr;

void CountRelease(void* value) {
  ++gReleased;
  if (gReleasedValues != nullptr) gReleasedValues->push_back(value);
}

struct FamilyT {
  const char* name;
  FlsAllocFn alloc;
  FlsFreeFn free;
  FlsGetValueFn get;
  FlsSetValueFn set;
};

const FamilyT kFamilies[] = {
    {"Fls", &FlsAlloc, &FlsFree, &FlsGetValue, &FlsSetValue},
    {"Tls", [](FlsCallbackFn cb) { return TlsAlloc(cb); }, &TlsFree, &TlsGetValue, &TlsSetValue},
};

TEST(ThreadStorage, EachThreadSeesItsOwnValue) {
  for (const FamilyT& f : kFamilies) {
    uint32_t index = f.alloc(nullptr);
    ASSERT_NE(index, kFlsOutOfIndexes) << f.name;
    int mine = 1;
    int theirs = 2;
    SetLastError(kErrorAccessDenied);
    EXPECT_EQ(f.get(index), nullptr) << f.name;
    EXPECT_EQ(GetLastError(), 0u) << f.name;  // a stored null is not a failure
    EXPECT_TRUE(f.set(index, &mine));
    void* seenFirst = &mine;
    void* seenAfterSet = nullptr;
    std::thread([&] {
      seenFirst = f.get(index);
      f.set(index, &theirs);
      seenAfterSet = f.get(index);
    }).join();
    EXPECT_EQ(seenFirst, nullptr) << f.name;
    EXPECT_EQ(seenAfterSet, &theirs) << f.name;
    EXPECT_EQ(f.get(index), &mine) << f.name;
    EXPECT_TRUE(f.free(index));
  }
}

TEST(ThreadStorage, FlsCallbackReleasesNonNullValuesAtThreadExit) {
  uint32_t index = FlsAlloc(&CountRelease);
  ASSERT_NE(index, kFlsOutOfIndexes);
  std::vector<void*> released;
  gReleasedValues = &released;
  gReleased = 0;
  int value = 0;
  std::thread([&] { FlsSetValue(index, &value); }).join();
  std::thread([&] { FlsSetValue(index, nullptr); }).join();
  std::thread([] {}).join();
  EXPECT_EQ(gReleased.load(), 1);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0], &value);

  // Freeing the slot releases the calling thread's own value once.
  FlsSetValue(index, &value);
  EXPECT_TRUE(FlsFree(index));
  EXPECT_EQ(gReleased.load(), 2);
  gReleasedValues = nullptr;
}

TEST(ThreadStorage, TlsIgnoresTheCallback) {
  uint32_t index = TlsAlloc(&CountRelease);
  ASSERT_NE(index, kTlsOutOfIndexes);
  gReleased = 0;
  int value = 0;
  std::thread([&] { TlsSetValue(index, &value); }).join();
  TlsSetValue(index, &value);
  EXPECT_TRUE(TlsFree(index));
  EXPECT_EQ(gReleased.load(), 0);
}

TEST(ThreadStorage, RunningOutOfSlotsGivesTheNoIndexAnswer) {
  std::vector<uint32_t> taken;
  uint32_t index = 0;
  while ((index = TlsAlloc()) != kTlsOutOfIndexes && taken.size() < 100000) taken.push_back(index);
  EXPECT_EQ(index, kTlsOutOfIndexes);
  EXPECT_EQ(GetLastError(), kErrorNoMoreItems);
  EXPECT_EQ(FlsAlloc(&CountRelease), kFlsOutOfIndexes);
  for (uint32_t slot : taken) EXPECT_TRUE(TlsFree(slot));
  index = FlsAlloc(nullptr);
  EXPECT_NE(index, kFlsOutOfIndexes);
  FlsFree(index);
}

TEST(ThreadStorage, IndexesThatAreNotAllocatedFail) {
  uint32_t freed = FlsAlloc(nullptr);
  ASSERT_NE(freed, kFlsOutOfIndexes);
  ASSERT_TRUE(FlsFree(freed));
  int value = 0;
  for (uint32_t index : {freed, 0xFFFFFFFFu, 100000u}) {
    SetLastError(0);
    EXPECT_EQ(FlsGetValue(index), nullptr);
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    EXPECT_FALSE(FlsSetValue(index, &value));
    EXPECT_FALSE(TlsSetValue(index, &value));
    EXPECT_FALSE(FlsFree(index));
  }
}

// The library's own per-thread state: made on first use, freed at thread
// exit and, for the releasing thread, by Release; the last error is left
// alone throughout.
TEST(ThreadStorage, ThreadSlotFreesValuesAtThreadExitAndAtRelease) {
  static std::atomic<int> freed{0};
  ThreadSlotC slot([](void* value) {
    ++freed;
    delete static_cast<int*>(value);
  });
  freed = 0;
  SetLastError(1234);
  EXPECT_EQ(slot.Get(), nullptr);
  ASSERT_TRUE(slot.Set(new int(1)));
  EXPECT_EQ(*static_cast<int*>(slot.Get()), 1);
  std::thread([&] {
    EXPECT_EQ(slot.Get(), nullptr);
    EXPECT_TRUE(slot.Set(new int(2)));
  }).join();
  EXPECT_EQ(freed.load(), 1);
  EXPECT_EQ(GetLastError(), 1234u);
  slot.Release();
  EXPECT_EQ(freed.load(), 2);
  EXPECT_EQ(slot.Get(), nullptr);
}

}  // namespace
