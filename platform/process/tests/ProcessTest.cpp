// Child processes against a real child program: exit codes, standard input
// from a file, output drained through pipes, signals, the wait's callback,
// message loop and stop, descriptors a child inherits, and starts that
// fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/msgqueue/MessageQueueI.h"
#include "os/process/ProcessStop.h"
#include "os/status/StatusCodes.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "platform/process/FDStreamC.h"
#include "platform/process/ProcessC.h"
#include "platform/streams/MemoryStreamC.h"
#include "platform/tests/FileTree.h"
#include "tests/support/RunClockC.h"

namespace {

std::unique_ptr<StringArrayC> Words(const std::vector<std::string>& words) {
  auto array = std::make_unique<StringArrayC>();
  for (const std::string& word : words) array->Append(StringC::FromUtf8(word));
  return array;
}

std::string Text(const MemoryStreamC& stream) {
  return std::string(reinterpret_cast<const char*>(stream.GetBuffer()),
                     static_cast<size_t>(const_cast<MemoryStreamC&>(stream).GetSize()));
}

// Starts the child tool with the words after its name; waits when asked.
struct ChildT {
  ProcessC process;
  MemoryStreamC out{0};
  MemoryStreamC err{0};
  int32_t started = -1;
  int32_t exitCode = -1;

  void Run(const std::vector<std::string>& words, bool capture = true) {
    std::vector<std::string> all{WY_CHILD_TOOL};
    all.insert(all.end(), words.begin(), words.end());
    process.SetArguments(*Words(all));
    if (capture) {
      ASSERT_EQ(process.stdOut.UsePipe(&out), 0);
      ASSERT_EQ(process.stdErr.UsePipe(&err), 0);
    }
    started = process.Start(false);
    ASSERT_EQ(started, 0);
    EXPECT_EQ(process.Wait(nullptr, nullptr, 1000), 0);
    ASSERT_EQ(process.GetExitCode(&exitCode), 0);
  }
};

TEST(ProcessTest, ReportsExitCodesAndSignals) {
  struct Row {
    std::vector<std::string> words;
    int32_t exitCode;
  } rows[] = {
      {{"exit", "0"}, 0},
      {{"exit", "3"}, 3},
      {{"exit", "255"}, 255},
      {{"signal", "15"}, 128 + SIGTERM},
      {{"signal", "9"}, 128 + SIGKILL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.words.back());
    ChildT child;
    child.Run(row.words, false);
    EXPECT_EQ(child.exitCode, row.exitCode);
  }
}

TEST(ProcessTest, ExitCodeBeforeStartAndWhileRunning) {
  ProcessC process;
  int32_t code = 7;
  EXPECT_EQ(process.GetExitCode(nullptr), kComPointer);
  EXPECT_EQ(process.GetExitCode(&code), kStatusProcessNotStarted);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(process.Wait(nullptr, nullptr, 10), 0) << "nothing to wait for";
  EXPECT_EQ(process.Start(false), kComInvalidArg);

  process.SetArguments(*Words({WY_CHILD_TOOL, "sleep", "10000"}));
  ASSERT_EQ(process.Start(false), 0);
  code = 7;
  EXPECT_EQ(process.GetExitCode(&code), kStatusProcessRunning);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(process.Terminate(5));
  EXPECT_EQ(process.Wait(nullptr, nullptr, 10), 0);
  EXPECT_EQ(process.GetExitCode(&code), 0);
  EXPECT_EQ(code, 5);
}

// The state letter of a process of this machine ('Z' for a zombie); 0 when
// there is no such process any more. Read with plain system calls: the
// process may be reaped between the open and the read, which then fails
// with ESRCH (a file stream would throw on it).
char ProcessState(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return '\0';
  char buffer[1024];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  if (got <= 0) return '\0';
  const std::string_view text(buffer, static_cast<size_t>(got));
  const size_t end = text.rfind(") ");
  return end != std::string_view::npos && end + 2 < text.size() ? text[end + 2] : '\0';
}

// Polls until the process is in the wanted state or gone (0), for at most
// ten seconds.
bool Becomes(pid_t pid, char wanted) {
  for (int i = 0; i < 1000; ++i) {
    const char state = ProcessState(pid);
    if (state == wanted || (wanted == 'Z' && state == '\0')) return state == wanted;
    usleep(10000);
  }
  return false;
}

TEST(ProcessTest, AChildNobodyWaitsForIsReaped) {
  struct CaseT {
    const char* name;
    std::vector<std::string> words;
    bool endedFirst;  // the child has ended when its object goes
  };
  const CaseT cases[] = {
      {"ended before", {"exit", "0"}, true},
      {"still running", {"sleep", "300"}, false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t pid = -1;
    {
      ProcessC process;
      std::vector<std::string> all{WY_CHILD_TOOL};
      all.insert(all.end(), c.words.begin(), c.words.end());
      process.SetArguments(*Words(all));
      ASSERT_EQ(process.Start(false), 0);
      pid = process.ProcessId();
      ASSERT_GT(pid, 0);
      if (c.endedFirst) {
        ASSERT_TRUE(Becomes(pid, 'Z'));
      }
    }
    if (c.endedFirst) {
      EXPECT_EQ(ProcessState(pid), '\0') << "reaped when its object went";
    } else {
      // Gone soon after it ends, never left a zombie.
      EXPECT_TRUE(Becomes(pid, '\0')) << ProcessState(pid);
    }
  }
}

TEST(ProcessTest, CallbackReturningFalseEndsTheChild) {
  ProcessC process;
  process.SetArguments(*Words({WY_CHILD_TOOL, "sleep", "20000"}));
  ASSERT_EQ(process.Start(false), 0);
  int calls = 0;
  auto stop = [](ProcessC*, void* context) { return ++*static_cast<int*>(context) < 2; };
  EXPECT_EQ(process.Wait(stop, &calls, 10), 0);
  EXPECT_EQ(calls, 2);
  int32_t code = -1;
  ASSERT_EQ(process.GetExitCode(&code), 0);
  EXPECT_EQ(code, 1);
}

TEST(ProcessTest, DrainsSeveralMegabytesOfOutput) {
  constexpr long kBytes = 6 * 1024 * 1024 + 123;
  ChildT child;
  child.Run({"flood", std::to_string(kBytes)});
  EXPECT_EQ(child.exitCode, 0);
  std::string out = Text(child.out);
  ASSERT_EQ(out.size(), static_cast<size_t>(kBytes));
  EXPECT_EQ(out.substr(0, 5), "abcde");
  EXPECT_EQ(out[4096 + 27], 'b');
  EXPECT_EQ(Text(child.err).size(), static_cast<size_t>(kBytes / 4));
}

TEST(ProcessTest, StandardInputComesFromAFile) {
  FileTreeC tree;
  ASSERT_TRUE(tree.Valid());
  std::string content = "line one\nline two\n";
  std::ofstream(tree.Path("in.txt")) << content;
  ChildT child;
  FileNameC input = tree.Name("in.txt");
  ASSERT_EQ(child.process.stdIn.OpenFile(&input), 0);
  EXPECT_EQ(child.process.stdIn.UsePipe(&child.out), kStatusNotImplemented);
  child.Run({"cat"});
  EXPECT_EQ(Text(child.out), content);

  ProcessC missing;
  FileNameC absent = tree.Name("absent.txt");
  EXPECT_EQ(missing.stdIn.OpenFile(&absent), static_cast<int32_t>(0x80070002));
  EXPECT_EQ(missing.stdIn.OpenFile(nullptr), 0);
}

TEST(ProcessTest, OutputToAFile) {
  FileTreeC tree;
  ASSERT_TRUE(tree.Valid());
  ProcessC process;
  FileNameC output = tree.Name("out.txt");
  ASSERT_EQ(process.stdOut.OpenFile(&output), 0);
  process.SetArguments(*Words({WY_CHILD_TOOL, "args", "x y"}));
  ASSERT_EQ(process.Start(false), 0);
  EXPECT_NE(process.StartFlags() & kStartfUseStdHandles, 0u);
  EXPECT_EQ(process.Wait(nullptr, nullptr, 1000), 0);
  std::ifstream in(tree.Path("out.txt"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[x y]");
}

// The words are Windows command-line words: quotes group, and the child
// sees the words its C runtime would give it.
TEST(ProcessTest, ChildReceivesItsWordsExactly) {
  ChildT child;
  child.Run({"args", "\"a b\"", "\"say \\\"hi\\\"\"", "C:\\dir\\", "\"\"", "tail"});
  EXPECT_EQ(Text(child.out), "[a b]\n[say \"hi\"]\n[C:\\dir\\]\n[]\n[tail]\n");
}

TEST(ProcessTest, ChildInheritsNoOtherDescriptors) {
  CommPipeC stray(true, true);
  ASSERT_EQ(SetHandleInheritance(stray.GetOutputHandle(), true), 0);
  ChildT child;
  ProcessC& process = child.process;
  process.SetArguments(*Words({WY_CHILD_TOOL, "fds"}));
  ASSERT_EQ(process.Start(false), 0);
  EXPECT_EQ(process.StartFlags() & kStartfUseStdHandles, 0u);
  EXPECT_EQ(process.Wait(nullptr, nullptr, 1000), 0);

  ChildT listed;
  listed.Run({"fds"});
  EXPECT_EQ(Text(listed.out), "");
}

TEST(ProcessTest, MissingProgramsFailWithFileNotFound) {
  for (const char* program : {"/nonexistent/wy-tool", "wy-no-such-tool-here", "C:\\no\\tool.exe"}) {
    SCOPED_TRACE(program);
    ProcessC process;
    process.SetArguments(*Words({program}));
    int32_t status = process.Start(false);
    EXPECT_TRUE(status == static_cast<int32_t>(0x80070002) ||
                status == static_cast<int32_t>(0x80070003))
        << std::hex << status;
    int32_t code = 0;
    EXPECT_EQ(process.GetExitCode(&code), kStatusProcessNotStarted);
  }
}

TEST(ProcessTest, QuitMessageSurvivesTheWait) {
  MessageQueueI& queue = ThreadMessageQueue();
  queue.PostQuitMessage(42);
  ChildT child;
  child.Run({"sleep", "150"}, false);
  MsgT message;
  ASSERT_TRUE(queue.PeekMessage(&message, nullptr, 0, 0, kPmRemove));
  EXPECT_EQ(message.message, kWmQuit);
  EXPECT_EQ(message.wParam, 42u);
}

// The wait for a child hands every message to the window it is for, as
// the run's own pump does: a user's keys and clicks (an open menu's) are
// not held back or dropped while the child runs. A stop of the process
// (a signal) ends the child, and the wait with it.
struct WaitInputT {
  HWND window = nullptr;
  int keys = 0;
  int clicks = 0;
  int ticks = 0;
};
WaitInputT g_waitInput;

LRESULT CountInputProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_ESCAPE) ++g_waitInput.keys;
  if (message == WM_LBUTTONDOWN) ++g_waitInput.clicks;
  return DefWindowProcA(window, message, wParam, lParam);
}

// The user presses Escape and clicks the window; a moment later the run
// is told to stop.
void UserThenStop(HWND, uint32_t, uintptr_t, uint32_t) {
  if (++g_waitInput.ticks == 1) {
    HeadlessBackend().PressKey(VK_ESCAPE);
    HeadlessBackend().Click(g_waitInput.window, 5, 5);
  }
  if (g_waitInput.ticks == 3) RequestProcessStop(true);
}

TEST(ProcessTest, TheWaitHandsTheUsersInputToItsWindowAndEndsTheChildOnAStop) {
  g_waitInput = WaitInputT{};
  WNDCLASSA wc{};
  wc.lpfnWndProc = &CountInputProc;
  wc.lpszClassName = "WyWaitInputWindow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  g_waitInput.window = CreateWindowExA(0, "WyWaitInputWindow", "Input", WS_VISIBLE, 0, 0, 40, 40,
                                       nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(g_waitInput.window, nullptr);
  SetFocus(g_waitInput.window);
  const uintptr_t timer = SetTimer(nullptr, 0, 100, &UserThenStop);
  ASSERT_NE(timer, 0u);
  ProcessC process;
  process.SetArguments(*Words({WY_CHILD_TOOL, "sleep", "20000"}));
  ASSERT_EQ(process.Start(false), 0);
  RunClockC clock;
  EXPECT_EQ(process.Wait(nullptr, nullptr, 1000), 0);
  const auto took = clock.Elapsed();
  (void)KillTimer(nullptr, timer);
  RequestProcessStop(false);
  DestroyWindow(g_waitInput.window);
  UnregisterClassA("WyWaitInputWindow", nullptr);
  EXPECT_EQ(g_waitInput.keys, 1) << "the key reached the window with the focus";
  EXPECT_EQ(g_waitInput.clicks, 1);
  EXPECT_LT(took, std::chrono::seconds(10)) << clock.Describe();
  EXPECT_TRUE(process.Stopped());
  int32_t code = -1;
  ASSERT_EQ(process.GetExitCode(&code), 0);
  EXPECT_EQ(code, 1);
}

TEST(ProcessTest, PipeEndsWithBrokenPipe) {
  CommPipeC pipe(false, false);
  ASSERT_EQ(pipe.write("ab", 2), 0);
  ASSERT_EQ(pipe.CloseWriteEnd(), 0);
  EXPECT_EQ(pipe.CloseWriteEnd(), 0) << "closing twice is harmless";
  char buffer[8];
  EXPECT_EQ(pipe.read(buffer, sizeof buffer), 2);
  EXPECT_EQ(pipe.read(buffer, sizeof buffer), -1);
  EXPECT_EQ(pipe.write("x", 1), static_cast<int32_t>(0xE0CB0008));
  FDInputStreamC closed(-1, false);
  EXPECT_EQ(closed.read(buffer, 1), -1);
  EXPECT_EQ(closed.GetSize(), -1);
}

}  // namespace
