// Limits of a program start (a child's own process group killed after a
// time limit, output capped) and programs answered inside the process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "os/process/BuiltInPrograms.h"
#include "os/process/ProcessStop.h"
#include "os/window/Window.h"
#include "platform/streams/MemoryStreamC.h"
#include "platform/tests/FileTree.h"
#include "platform/toolkit/wyk_StartProgram.h"
#include "tests/support/RunClockC.h"

namespace {

std::string Text(MemoryStreamC& stream) {
  return std::string(reinterpret_cast<const char*>(stream.GetBuffer()),
                     static_cast<size_t>(stream.GetSize()));
}

std::string WriteScript(const FileTreeC& tree, const std::string& name, const std::string& body) {
  std::string path = tree.Path(name);
  std::ofstream(path) << "#!/bin/sh\n" << body;
  EXPECT_EQ(chmod(path.c_str(), 0755), 0);
  return path;
}

std::vector<std::string> g_builtInWords;

int32_t FakeTool(const std::vector<std::string>& arguments, std::string* output) {
  g_builtInWords = arguments;
  *output = "Vendor: Acme\r\n";
  return 3;
}

TEST(StartLimitsTest, BuiltInProgramsRunInProcess) {
  ASSERT_TRUE(RegisterBuiltInProgram("fakeIdTool.exe", &FakeTool));
  struct {
    const char* command;
  } cases[] = {{"fakeIdTool.exe -v \"a b\""},
               {"FAKEIDTOOL -v \"a b\""},
               {"\"C:\\Tools\\fakeIdTool.exe\" -v \"a b\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    g_builtInWords.clear();
    MemoryStreamC out(0);
    int32_t exitCode = -1;
    EXPECT_EQ(wyk_StartProgram(c.command, nullptr, &exitCode, true, false, false, nullptr, &out,
                               nullptr, false),
              kStartSucceeded);
    EXPECT_EQ(exitCode, 3);
    EXPECT_EQ(Text(out), "Vendor: Acme\r\n");
    ASSERT_EQ(g_builtInWords.size(), 3u);
    EXPECT_EQ(g_builtInWords[1], "-v");
    EXPECT_EQ(g_builtInWords[2], "a b");
  }
  // Without the entry the name is a program on disk, and there is none.
  ASSERT_TRUE(RemoveBuiltInProgram("fakeidtool"));
  int32_t exitCode = -1;
  MemoryStreamC out(0);
  EXPECT_EQ(wyk_StartProgram("fakeIdTool.exe", nullptr, &exitCode, true, false, false, nullptr,
                             &out, nullptr, false),
            kStartFileNotFound);
  EXPECT_FALSE(RemoveBuiltInProgram("fakeIdTool.exe"));
}

TEST(StartLimitsTest, HungChildAndItsGroupAreKilledAtTheLimit) {
  FileTreeC tree;
  // The background sleeper keeps the output pipe open: only killing the
  // whole group ends the read.
  std::string script = WriteScript(tree, "hang.sh", "echo started\nsleep 60 &\nsleep 60\n");
  wyk_StartOptionsT options;
  options.ownProcessGroup = true;
  options.timeoutMs = 300;
  MemoryStreamC out(0);
  int32_t exitCode = -1;
  RunClockC clock;
  EXPECT_EQ(wyk_StartProgramWith(options, script.c_str(), nullptr, &exitCode, true, false, false,
                                 nullptr, &out, nullptr, false),
            kStartFailed);
  EXPECT_LT(clock.Elapsed(), std::chrono::seconds(20)) << clock.Describe();
  EXPECT_EQ(Text(out), "started\n");
  EXPECT_EQ(static_cast<uint32_t>(wyk_LastStartError()), 0x800705B4u);
}

// A run told to stop while it waits for a child (a signal) does not wait
// out the child's time limit: the child and every process it started end
// at once, and the start fails as cancelled.
void StopTheRun(HWND, uint32_t, uintptr_t, uint32_t) { RequestProcessStop(true); }

TEST(StartLimitsTest, AStopEndsAWaitedChildAndItsGroupAsCancelled) {
  FileTreeC tree;
  std::string script = WriteScript(tree, "hang.sh", "echo started\nsleep 60 &\nsleep 60\n");
  wyk_StartOptionsT options;
  options.ownProcessGroup = true;
  options.timeoutMs = 60 * 1000;
  MemoryStreamC out(0);
  int32_t exitCode = -1;
  const uintptr_t timer = SetTimer(nullptr, 0, 300, &StopTheRun);
  ASSERT_NE(timer, 0u);
  RunClockC clock;
  const int32_t result = wyk_StartProgramWith(options, script.c_str(), nullptr, &exitCode, true,
                                              false, false, nullptr, &out, nullptr, false);
  const auto took = clock.Elapsed();
  (void)KillTimer(nullptr, timer);
  RequestProcessStop(false);
  EXPECT_EQ(result, kStartFailed);
  EXPECT_LT(took, std::chrono::seconds(20)) << clock.Describe();
  EXPECT_EQ(Text(out), "started\n");
  EXPECT_EQ(static_cast<uint32_t>(wyk_LastStartError()), 0x800704C7u) << "ERROR_CANCELLED";
}

TEST(StartLimitsTest, OutputIsCappedAndTheRestDrained) {
  FileTreeC tree;
  struct {
    const char* name;
    const char* body;
    int32_t result;
  } cases[] = {
      // 200,000 bytes then a normal end: the child never blocks on the pipe.
      {"finite.sh", "head -c 200000 /dev/zero | tr '\\000' x\nexit 0\n", kStartSucceeded},
      // Writes without end: stopped at the time limit.
      {"endless.sh", "while :; do echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; done\n", kStartFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string script = WriteScript(tree, c.name, c.body);
    wyk_StartOptionsT options;
    options.ownProcessGroup = true;
    options.timeoutMs = 2000;
    options.maxOutputBytes = 64 * 1024;
    MemoryStreamC out(0);
    int32_t exitCode = -1;
    EXPECT_EQ(wyk_StartProgramWith(options, script.c_str(), nullptr, &exitCode, true, false, false,
                                   nullptr, &out, nullptr, false),
              c.result);
    EXPECT_EQ(out.GetSize(), 64 * 1024);
  }
}

}  // namespace
