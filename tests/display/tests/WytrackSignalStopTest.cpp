// The built wytrack told to stop by a signal with its display at hand:
// the run ends as the shell counts a program the signal ended (128 plus
// the signal), its log's closing lines its last word, whatever its
// display's opening is doing then; and it says nothing of a display lost
// where its display answered all along.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/display/tests/DisplayTestSupport.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/XLinkC.h"

// Xlib's headers come last: their macros (None, Bool, Status) must not
// reach the others.
#include <X11/Xlib.h>

namespace {

using displaytest::StartWytrack;
using displaytest::TrackerLog;
using displaytest::WaitForExit;
using displaytest::WaitForLog;

// A run on the display at the level given, started at once: it delivers
// to a folder of its own and, once at work, waits on its system
// identification tool until it is told to stop.
struct RunT {
  RunT(const std::string& level, const std::string& display, const std::string& option,
       const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    machine.Write("machine.ini", "[machine]\nhost_name = signalstop\n[drives]\nC = root\n");
    pid = StartWytrack(
        machine.Path(),
        {"Upload=True", "NetworkSense=False", "UserInteractionLevel=" + level, "ShowIcon=False",
         "LibsmbiosCmdLine=sleep 600", option, "UploadLocation=file://" + destination.Root() + "/"},
        display, environment);
  }
  // A run a failed step left running is ended.
  ~RunT() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      (void)kill(pid, SIGKILL);
      (void)waitpid(pid, nullptr, 0);
    }
  }
  RunT(const RunT&) = delete;
  RunT& operator=(const RunT&) = delete;
  // What the run said: its log, then its standard output and error.
  std::string Said() const {
    return TrackerLog(machine.Path()) + ReadWholeFile(machine.Path() + "/wytrack.out");
  }

  TempMachineFolderC machine;
  TempTreeC destination{"wy-signal-stop-dest"};
  pid_t pid = -1;
};

// The log's last line that is not empty.
std::string LastLine(const std::string& log) {
  const size_t end = log.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t start = log.rfind('\n', end);
  return log.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// Waits (a minute at most on the clock of the test's processes) until
// done() holds; false once the run ended (left for its waiter to collect).
bool WaitWhileRunning(pid_t pid, const std::function<bool()>& done) {
  bool ended = false;
  const bool held = WaitOnRunClock(
      [&] {
        if (done()) return true;
        siginfo_t info{};
        ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid;
        return ended;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(10));
  return held && !ended;
}

// Whether a window of the title is viewable on the peer's display now.
bool TitledShown(Display* peer, const std::string& title) {
  XSync(peer, False);
  for (const ::Window window : displaytest::WindowsTitled(peer, DefaultRootWindow(peer), title)) {
    if (displaytest::Viewable(peer, window)) return true;
  }
  return false;
}

// The rows of the tests below, each a test of its own with its own X
// server (ctest gives each row its time).
struct OpeningCaseT {
  const char* name;
  const char* level;
  bool letGo;  // the opening goes on once the run said its last line
};
const OpeningCaseT kOpeningCases[] = {
    {"alongside the work, held until the library's end", "Status", false},
    {"on the run's thread, held until the library's end", "Full", false},
    {"alongside the work, let go after the last line", "Status", true},
};
struct WindowCaseT {
  const char* name;
  const char* level;
  int signal;
  bool held;  // over a link that holds the answers to the first questions
};
const WindowCaseT kWindowCases[] = {
    {"SIGTERM at the confirmation", "Full", SIGTERM, false},
    {"SIGINT at the confirmation", "Full", SIGINT, false},
    {"SIGTERM while the progress window shows the work", "Status", SIGTERM, false},
    {"SIGHUP while the progress window shows the work", "Status", SIGHUP, false},
    {"SIGTERM while the first questions wait", "Full", SIGTERM, true},
};
void PrintTo(const OpeningCaseT& row, std::ostream* out) { *out << row.name; }
void PrintTo(const WindowCaseT& row, std::ostream* out) { *out << row.name; }
class WytrackSignalStopOpening : public testing::TestWithParam<OpeningCaseT> {};
class WytrackSignalStopWindow : public testing::TestWithParam<WindowCaseT> {};

// A run told to stop while its display opens over a link whose every
// answer comes 0.3 seconds late, alongside its work (STATUS, the run
// waiting on its system identification tool) or on its own thread (FULL,
// for its confirmation), with the thread of Xlib's opening held at the
// door of the X client library by a library preloaded into the run
// (tests/display/xlibhold): until the X client library's own end at exit,
// which frees the locks that thread takes next (the order a thread meets
// that the machine did not run until then), or until the run's last line.
// The run ends with 143, its closing line its last word, no thread of its
// opening in the X client library when that library ends, and no
// sanitizer report.
TEST_P(WytrackSignalStopOpening, ARunStoppedWhileItsDisplayOpensEndsAsAStop) {
  const displaytest::ServerT shared =
      displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  if (!shared.unavailable.empty()) GTEST_SKIP() << "no X server: " << shared.unavailable;
  displaytest::OwnXvfbC server("opening-stop");
  ASSERT_TRUE(server.Why().empty()) << server.Why();
  XLinkC link(server.Display(), XLinkC::LinkT{300});
  ASSERT_GE(link.Number(), 0) << "no display number was free";
  const OpeningCaseT& c = GetParam();
  TempTreeC holds("wy-xlib-hold");
  const std::string hold = holds.Path("xlib");
  RunT run(c.level, link.Name(), "Title=Inventory", displaytest::XlibHoldEnvironment(hold));
  const pid_t pid = run.pid;
  ASSERT_GT(pid, 0);
  const bool held = WaitWhileRunning(pid, [&] { return std::filesystem::exists(hold + ".held"); });
  (void)kill(pid, SIGTERM);
  const bool ended = WaitForLog(pid, run.machine.Path(), "Program exited");
  if (c.letGo) WriteWholeFile(hold + ".go", "");
  const int exitCode = WaitForExit(pid, std::chrono::seconds(60));
  const std::string log = TrackerLog(run.machine.Path());
  const std::string said = run.Said();
  ASSERT_TRUE(held) << "the display's opening never began\n" << said;
  EXPECT_TRUE(ended) << said;
  EXPECT_EQ(exitCode, 128 + SIGTERM) << said;
  EXPECT_FALSE(std::filesystem::exists(hold + ".late"))
      << "the opening's thread was in the X client library when it ended\n"
      << said;
  EXPECT_NE(LastLine(log).find(std::string(60, '*')), std::string::npos) << log;
  EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
}

// A run told to stop by a signal while its window is up on a display that
// answers (the confirmation at FULL, the progress window at STATUS while
// the run waits on its system identification tool) ends as the signal
// says, and says nothing of a display lost or given up. One whose display
// holds the answers to its first questions (a link that holds them, at
// FULL) has the wait ended by the stop, and says its display did not open
// for that.
TEST_P(WytrackSignalStopWindow, AStopSaysNoDisplayWasLostAndEndsAWaitOnItsServer) {
  const displaytest::ServerT shared =
      displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  if (!shared.unavailable.empty()) GTEST_SKIP() << "no X server: " << shared.unavailable;
  displaytest::OwnXvfbC server("window-stop");
  ASSERT_TRUE(server.Why().empty()) << server.Why();
  const auto closing = displaytest::PeerOn(server.Display());
  Display* peer = closing.get();
  ASSERT_NE(peer, nullptr) << server.Display();
  // The display's first question is of an atom.
  constexpr unsigned char kInternAtom = 16;
  const WindowCaseT& c = GetParam();
  std::optional<XLinkC> link;
  if (c.held) {
    link.emplace(server.Display(), XLinkC::LinkT{});
    ASSERT_GE(link->Number(), 0) << "no display number was free";
    link->HoldAnswersFromRequest(kInternAtom);
  }
  const std::string title = std::string("Inventory stopped by a signal, ") + c.level;
  const RunT run(c.level, link ? link->Name() : server.Display(), "Title=" + title);
  const pid_t pid = run.pid;
  ASSERT_GT(pid, 0);
  // The window is up and painted (the run waits for its user at FULL,
  // on its tool at STATUS), or the display's first question waits.
  const bool ready = WaitWhileRunning(pid, [&] {
    if (c.held) return link->HeldReplies() > 0;
    return TitledShown(peer, title);
  });
  const bool working = std::string(c.level) == "Full" ||
                       WaitForLog(pid, run.machine.Path(), "Execute \"sleep 600\"");
  // A moment for the window's pictures to reach the display, and for the
  // held question to wait past its moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(c.held ? 1500 : 500));
  ASSERT_EQ(kill(pid, c.signal), 0);
  const int exitCode = WaitForExit(pid, std::chrono::seconds(60));
  const std::string said = run.Said();
  ASSERT_TRUE(ready) << "the window never showed, or no question waited\n" << said;
  ASSERT_TRUE(working) << said;
  EXPECT_EQ(exitCode, 128 + c.signal) << said;
  EXPECT_EQ(said.find("the display was lost"), std::string::npos) << said;
  EXPECT_EQ(said.find("the display was given up"), std::string::npos) << said;
  EXPECT_EQ(
      said.find("did not open (the run was told to stop while its server at ") != std::string::npos,
      c.held)
      << said;
  EXPECT_NE(said.find("Program exited"), std::string::npos) << said;
}

// A run told to stop while a call waits on its display's server (the
// progress window up at STATUS, the run waiting on its tool; each flush of
// what it sends held, as a server that takes no more holds it, by the
// library preloaded into the run) gives the display up: it says the
// display was given up for the stop, never that it was lost, and ends as
// the signal says.
TEST(WytrackSignalStopFlush, ADisplayGivenUpAtAStopIsToldAsGivenUp) {
  const displaytest::ServerT shared =
      displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  if (!shared.unavailable.empty()) GTEST_SKIP() << "no X server: " << shared.unavailable;
  displaytest::OwnXvfbC server("flush-stop");
  ASSERT_TRUE(server.Why().empty()) << server.Why();
  const auto closing = displaytest::PeerOn(server.Display());
  Display* peer = closing.get();
  ASSERT_NE(peer, nullptr) << server.Display();
  TempTreeC holds("wy-xlib-hold");
  const std::string hold = holds.Path("xlib");
  // The display opens at once.
  WriteWholeFile(hold + ".go", "");
  const std::string title = "Inventory whose display is given up";
  const RunT run("Status", server.Display(), "Title=" + title,
                 displaytest::XlibHoldEnvironment(hold));
  const pid_t pid = run.pid;
  ASSERT_GT(pid, 0);
  const bool shown = WaitWhileRunning(pid, [&] { return TitledShown(peer, title); });
  const bool working = WaitForLog(pid, run.machine.Path(), "Execute \"sleep 600\"");
  WriteWholeFile(hold + ".flush", "");
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const int exitCode = WaitForExit(pid, std::chrono::seconds(60));
  const std::string said = run.Said();
  ASSERT_TRUE(shown) << "the window never showed\n" << said;
  ASSERT_TRUE(working) << said;
  EXPECT_TRUE(std::filesystem::exists(hold + ".flushheld")) << "no flush waited\n" << said;
  EXPECT_EQ(exitCode, 128 + SIGTERM) << said;
  EXPECT_NE(said.find("the display was given up (the run was told to stop while its server at "),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("the display was lost"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Row, WytrackSignalStopOpening, testing::ValuesIn(kOpeningCases),
                         [](const testing::TestParamInfo<OpeningCaseT>& row) {
                           return WordsAsTestName(row.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(Row, WytrackSignalStopWindow, testing::ValuesIn(kWindowCases),
                         [](const testing::TestParamInfo<WindowCaseT>& row) {
                           return WordsAsTestName(row.param.name);
                         });

}  // namespace
