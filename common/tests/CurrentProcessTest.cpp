// The identifier of the running process.
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/system/CurrentProcess.h"

namespace {

TEST(QueryCurrentProcessId, IsThisProcess) {
  EXPECT_EQ(QueryCurrentProcessId(), static_cast<uint32_t>(getpid()));
}

}  // namespace
