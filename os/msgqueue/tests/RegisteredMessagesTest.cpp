// Registered window messages: one number per name, whatever its letter
// case, shared by every thread.
#include <gtest/gtest.h>

#include <thread>

#include "os/msgqueue/RegisteredMessages.h"

namespace {

TEST(RegisteredMessagesTest, OneNumberPerNameIgnoringCase) {
  const uint32_t taskbar = RegisterWindowMessageW(u"TaskbarCreated");
  EXPECT_GE(taskbar, kFirstRegisteredMessage);
  EXPECT_LE(taskbar, kLastRegisteredMessage);
  EXPECT_EQ(RegisterWindowMessageW(u"TASKBARCREATED"), taskbar);
  const uint32_t other = RegisterWindowMessageW(u"RegisteredMessagesTest.Other");
  EXPECT_NE(other, taskbar);
  EXPECT_GE(other, kFirstRegisteredMessage);
  uint32_t fromThread = 0;
  std::thread([&] { fromThread = RegisterWindowMessageW(u"taskbarcreated"); }).join();
  EXPECT_EQ(fromThread, taskbar);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

}  // namespace
