// The module's count of live objects and locks.
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/system/ModuleLockCount.h"

namespace {

TEST(ModuleCountTest, LockAndUnlockPair) {
  const int32_t before = ModuleLockCount();
  EXPECT_EQ(LockModule(), before + 1);
  EXPECT_EQ(LockModule(), before + 2);
  EXPECT_EQ(UnlockModule(), before + 1);
  EXPECT_EQ(UnlockModule(), before);
}

}  // namespace
