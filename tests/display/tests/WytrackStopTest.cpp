// The built wytrack ends when its desktop goes away or it is told to stop.
// A run whose X server ends while its last dialog waits answers the dialog
// as a run without a user does and exits as one; SIGTERM, SIGINT and
// SIGHUP end a run promptly, also while its X server is stopped (SIGSTOP)
// and the run waits on it; a run whose X server is stopped goes on
// without its windows once the server has been silent a few seconds;
// SIGTERM, SIGINT and SIGHUP end a run promptly, at any level, with or
// without a display, as a cancel does: at the confirmation, during an
// upload that a silent server holds (on either upload path, or before it,
// in its random delay), while a child program (the system identification
// tool) runs, while the network check before the upload waits on a name
// server that holds its answer or on echoes a host drops, and while
// libcurl waits for an FTP server's final answer to the file, with a
// failure exit and the inventory kept in the upload folder for the next
// run. A run that delivered its inventory and is told to stop while its
// final message waits exits as delivered. A run stopped before its upload
// logs no step of the upload it did not take. The user's cancel ends those
// waits as promptly, and the run ends as cancelled. Each row is a test of
// its own (its own process, and its own share of ctest's time), and the
// runs on a desktop show on an X server of the row's own, so no other
// test's windows, load or held run reach them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/display/tests/DisplayTestSupport.h"
#include "tests/support/HeldFtpAnswerC.h"
#include "tests/support/PrivateNetworkC.h"
#include "tests/support/SilentNameServerC.h"
#include "tests/support/SilentPortC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/XLinkC.h"

// Xlib's headers come last: their macros (None, Bool, Status) must not
// reach the others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;

using displaytest::PeerOn;
using displaytest::StartWytrack;
using displaytest::TrackerLog;
using displaytest::WaitForExit;
using displaytest::WaitForLog;

// The program's viewable top-level window on the display (its class is
// "wytrack"), waited for at most a minute on the clock of the test's
// processes; 0 when none came.
::Window WaitForProgramWindow(Display* peer) {
  ::Window found = 0;
  (void)displaytest::WaitUntil(
      [&] {
        XSync(peer, False);
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(peer, DefaultRootWindow(peer), &root, &parent, &children, &count) != 0) {
          for (unsigned i = 0; i < count && found == 0; ++i) {
            XClassHint hint{};
            if (XGetClassHint(peer, children[i], &hint) == 0) continue;
            if (hint.res_name != nullptr && std::string(hint.res_name) == "wytrack" &&
                displaytest::Viewable(peer, children[i])) {
              found = children[i];
            }
            XFree(hint.res_name);
            XFree(hint.res_class);
          }
          if (children != nullptr) XFree(children);
        }
        return found != 0;
      },
      std::chrono::seconds(60));
  return found;
}

// Answers a FULL run's confirmation on the display with Enter; false when
// the program's window never showed. Pressed again only where the answer
// is not logged long after a press: a press the dialog took is logged
// within moments, and a second one would reach the progress screen that
// follows it, whose focused Cancel takes Enter (a loaded machine logged
// the answer later than the half second the presses once came apart, and
// the run ended cancelled). A press may come before the dialog takes the
// focus.
bool AnswerConfirmation(Display* peer, const std::string& machine) {
  const ::Window window = WaitForProgramWindow(peer);
  if (window == 0) return false;
  for (int i = 0; i < 4 && TrackerLog(machine).find("RESPONSE:") == std::string::npos; ++i) {
    displaytest::Keys(peer, window, {}, XK_Return);
    XSync(peer, False);
    (void)displaytest::WaitUntil(
        [&] { return TrackerLog(machine).find("RESPONSE:") != std::string::npos; },
        std::chrono::seconds(15));
  }
  return true;
}

// How often text stands in the log.
size_t Occurrences(const std::string& log, const std::string& text) {
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// kDesktop: on an X server of the row's own, which the row may stop or end.
enum class ScreenE { kNone, kDesktop };
// kTool: while the system identification tool runs; kLookup: while the
// network check waits on a name server that never answers; kEchoes: while
// it waits for echoes its host drops (in a network of the run's own);
// kFinalAnswer: while an FTP server that took the file whole holds its
// final answer.
enum class WhenE {
  kConfirmation,
  kTracking,
  kUpload,
  kTool,
  kLookup,
  kEchoes,
  kFinalAnswer,
  kLastDialog
};
// SIGTERM, SIGINT, or 0: the X server ends, or -1: the user presses
// Escape (the progress screen's Cancel) and then answers the box that says
// the run was cancelled.
constexpr int kServerEnds = 0;
constexpr int kUserCancels = -1;
// The X server is stopped (SIGSTOP) and SIGTERM comes once the run said
// it goes on without its display; or SIGTERM comes two seconds after the
// server was stopped, while the run waits on it.
constexpr int kServerStops = -2;
constexpr int kTermWhileServerStopped = -3;

// Lets a stopped process go on when it goes.
class ContinueC {
 public:
  ContinueC() = default;
  ~ContinueC() {
    if (pid_ > 0) (void)kill(pid_, SIGCONT);
  }
  ContinueC(const ContinueC&) = delete;
  ContinueC& operator=(const ContinueC&) = delete;
  bool Stop(pid_t pid) {
    pid_ = pid;
    return kill(pid_, SIGSTOP) == 0;
  }

 private:
  pid_t pid_ = -1;
};

struct CaseT {
  const char* name;
  ScreenE screen;
  const char* level;
  WhenE when;
  int signal;
  bool succeeds;                          // exit code 0 expected
  std::vector<std::string> options = {};  // more of the run's
  // The upload's line after which the signal comes (null: its start).
  const char* waitFor = nullptr;
  // Ends within 15 seconds of the signal, however long the wait it was in
  // would have lasted (else within 30).
  bool prompt = false;
  // Texts the log must not hold: steps the run did not take.
  std::vector<std::string> notLogged = {};
};

// Whether this process may give a run a network of its own.
bool CanDropEchoes(std::string* why) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::string reason = EnterNetworkThatDropsEchoes();
    (void)!write(fds[1], reason.data(), reason.size());
    _exit(0);
  }
  close(fds[1]);
  char buffer[256];
  ssize_t n = 0;
  why->clear();
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) why->append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return why->empty();
}

// One row: the run started as the row says, on the row's own X server for
// the rows shown on a desktop, told to stop, and what it left.
void RunStopCase(const CaseT& c) {
  if (c.when == WhenE::kEchoes) {
    std::string why;
    if (!CanDropEchoes(&why)) GTEST_SKIP() << why;
  }
  std::string display;
  // Ended (when the row did not) once the peer's connection closed.
  std::unique_ptr<displaytest::OwnXvfbC> own;
  if (c.screen == ScreenE::kDesktop) {
    own = std::make_unique<displaytest::OwnXvfbC>("stop");
    ASSERT_TRUE(own->Why().empty()) << own->Why();
    display = own->Display();
  }
  std::unique_ptr<Display, int (*)(Display*)> closing(nullptr, &XCloseDisplay);
  if (!display.empty()) closing = PeerOn(display);
  Display* peer = closing.get();
  // A stopped server goes on before the peer's connection closes.
  ContinueC continuing;
  if (!display.empty()) {
    ASSERT_NE(peer, nullptr) << display;
  }

  SilentPortC silent;
  ASSERT_NE(silent.Port(), 0);
  TempTreeC destination("wy-stop-dest");
  // The user's cancel on a desktop whose WMI answers leave warnings
  // behind (properties the machine's classes lack).
  std::unique_ptr<TempMachineFolderC> folder =
      c.signal == kUserCancels ? std::make_unique<TempMachineFolderC>("windows10-desktop")
                               : std::make_unique<TempMachineFolderC>();
  TempMachineFolderC& machine = *folder;
  if (c.signal != kUserCancels) {
    machine.Write("machine.ini", "[machine]\nhost_name = stophost\n[drives]\nC = root\n");
  }
  std::vector<std::string> options = {"Upload=True", "NetworkSense=False",
                                      std::string("UserInteractionLevel=") + c.level};
  if (c.when == WhenE::kTracking) {
    // A scan that digests gigabytes (of holes: nothing on the disk)
    // keeps the run tracking for a while.
    for (int i = 0; i < 200; ++i) {
      const std::string part = "root/big/part" + std::to_string(i) + ".exe";
      machine.Write(part, "");
      ASSERT_EQ(truncate((machine.Path() + "/" + part).c_str(), off_t{4} << 20), 0);
    }
    options.push_back("IncludeDirectory=C:\\big");
    options.push_back("GenerateMD5=True");
  }
  // The upload's waits are on a silent server (named by a name the name
  // server never answers).
  SilentNameServerC nameServer;
  ASSERT_FALSE(nameServer.Address().empty());
  HeldFtpAnswerC held;
  ASSERT_NE(held.Port(), 0);
  const bool uploads = c.when == WhenE::kUpload || c.when == WhenE::kLookup ||
                       c.when == WhenE::kEchoes || c.when == WhenE::kFinalAnswer;
  const std::string host = c.when == WhenE::kLookup ? "held.wy.test" : "127.0.0.1";
  std::string location = uploads ? "http://" + host + ":" + std::to_string(silent.Port()) + "/"
                                 : "file://" + destination.Root() + "/";
  if (c.when == WhenE::kFinalAnswer) {
    location = "ftp://127.0.0.1:" + std::to_string(held.Port()) + "/";
  }
  options.push_back("UploadLocation=" + location);
  options.insert(options.end(), c.options.begin(), c.options.end());
  std::function<void()> inChild;
  if (c.when == WhenE::kEchoes) {
    inChild = [] {
      if (!EnterNetworkThatDropsEchoes().empty()) _exit(125);
    };
  }
  const pid_t pid = StartWytrack(machine.Path(), options, display,
                                 {{"WY_DNS_SERVERS", nameServer.Address()}}, inChild);
  ASSERT_GT(pid, 0);
  // On a display the confirmation waits for the user (Enter answers OK;
  // the answer is logged); without one it answers itself.
  if (peer != nullptr && c.when != WhenE::kConfirmation) {
    ASSERT_TRUE(AnswerConfirmation(peer, machine.Path())) << TrackerLog(machine.Path());
  }
  switch (c.when) {
    case WhenE::kConfirmation:
      ASSERT_NE(WaitForProgramWindow(peer), 0u) << TrackerLog(machine.Path());
      break;
    case WhenE::kTracking:
      ASSERT_TRUE(WaitForLog(pid, machine.Path(), "Scanning directory"))
          << TrackerLog(machine.Path());
      break;
    case WhenE::kUpload:
    case WhenE::kEchoes:
      ASSERT_TRUE(WaitForLog(pid, machine.Path(),
                             c.waitFor != nullptr ? c.waitFor : "Started uploading inventory"))
          << TrackerLog(machine.Path());
      break;
    case WhenE::kTool:
      ASSERT_TRUE(WaitForLog(pid, machine.Path(), "Execute \"sleep 600\""))
          << TrackerLog(machine.Path());
      break;
    case WhenE::kLookup:
      ASSERT_TRUE(displaytest::WaitUntil([&] { return nameServer.AskedFor("held", 0); },
                                         std::chrono::seconds(60)))
          << TrackerLog(machine.Path());
      break;
    case WhenE::kFinalAnswer:
      ASSERT_TRUE(
          displaytest::WaitUntil([&] { return held.FileTaken(0); }, std::chrono::seconds(60)))
          << TrackerLog(machine.Path());
      break;
    case WhenE::kLastDialog:
      ASSERT_TRUE(WaitForLog(pid, machine.Path(), "Finished uploading inventory"))
          << TrackerLog(machine.Path());
      // The last dialog follows a second after, over the progress
      // screen.
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      break;
  }
  ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the run ended by itself";
  ::Window window = 0;
  if (c.signal == kServerEnds) {
    // Our own connection goes first.
    closing.reset();
    ASSERT_TRUE(own->Stop());
  } else if (c.signal == kServerStops || c.signal == kTermWhileServerStopped) {
    // (A fatal failure of an earlier row is no failure of this one.)
    ASSERT_TRUE(continuing.Stop(own->Pid()));
    if (c.signal == kTermWhileServerStopped) {
      // Long enough for the run to wait on the server.
      std::this_thread::sleep_for(std::chrono::seconds(2));
    } else {
      // The run goes on without its display a few seconds later.
      ASSERT_TRUE(WaitForLog(pid, machine.Path(), "did not answer within 5 seconds"))
          << TrackerLog(machine.Path());
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
  } else if (c.signal == kUserCancels) {
    window = WaitForProgramWindow(peer);
    ASSERT_NE(window, 0u) << TrackerLog(machine.Path());
    displaytest::Keys(peer, window, {}, XK_Escape);
    XSync(peer, False);
    ASSERT_TRUE(WaitForLog(pid, machine.Path(), "terminated by user"))
        << TrackerLog(machine.Path());
  } else {
    ASSERT_EQ(kill(pid, c.signal), 0);
  }
  // A few seconds (the display's loss is answered a second later), on the
  // run's clock, which stands still while it waits for a processor.
  RunClockC told(pid);
  int exitCode = -2;
  if (c.signal == kUserCancels) {
    // The box that says so waits for the user's Enter; the window goes
    // with the process, maybe between a look and a key.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int status = 0;
    while (told.Elapsed() < std::chrono::seconds(30)) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      displaytest::Keys(peer, window, {}, XK_Return);
      XSync(peer, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    XSync(peer, False);
    XSetErrorHandler(previous);
    if (exitCode == -2) exitCode = WaitForExit(pid, std::chrono::seconds(30));
  } else {
    exitCode = WaitForExit(pid, std::chrono::seconds(30), &told);
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(told.Elapsed());
  const std::string log =
      TrackerLog(machine.Path()) + ReadWholeFile(machine.Path() + "/wytrack.out");
  ASSERT_NE(exitCode, -2) << "still running " << took.count() << " ms later\n" << log;
  EXPECT_NE(exitCode, -1) << "ended by the signal, not by the run\n" << log;
  // A trace the run wrote (the display's loss is traced) lies beside the
  // log, never in the folder the run was in (the program's, the upload
  // queue's).
  for (const fs::path& file : FilesIn(machine.Path() + "/ProgramData")) {
    EXPECT_NE(file.filename(), "wytrace.txt") << file;
  }
  if (c.prompt) {
    EXPECT_LT(took, std::chrono::seconds(15)) << told.Describe() << "\n" << log;
  }
  if (c.signal == kServerEnds) {
    EXPECT_NE(log.find("the display was lost"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(machine.Path() + "/temp/Tessvale/wytrace.txt")) << log;
  }
  if (c.signal == kServerStops) {
    // Said once, with why.
    const size_t lost = log.find("the display was lost (");
    EXPECT_NE(lost, std::string::npos) << log;
    EXPECT_EQ(log.find("the display was lost", lost + 1), std::string::npos) << log;
  }
  if (c.signal == kTermWhileServerStopped) {
    // The stop is no loss of the display: said, if at all, as the stop. (A
    // run that winds down slowly on a loaded machine may yet see the
    // stopped server leave a picture unanswered for its 5 seconds, and say
    // that, which is what happened.)
    for (size_t lost = log.find("the display was lost"); lost != std::string::npos;
         lost = log.find("the display was lost", lost + 1)) {
      const std::string line = log.substr(lost, log.find('\n', lost) - lost);
      EXPECT_NE(line.find("did not answer within 5 seconds"), std::string::npos) << log;
      EXPECT_EQ(line.find("told to stop"), std::string::npos) << log;
    }
  }
  for (const std::string& text : c.notLogged) {
    EXPECT_EQ(log.find(text), std::string::npos) << text << "\n" << log;
  }
  if (c.succeeds) {
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_NE(log.find("Program exited successfully"), std::string::npos) << log;
  } else {
    EXPECT_GT(exitCode, 0) << log;
    // One stop, one line.
    EXPECT_EQ(Occurrences(TrackerLog(machine.Path()), "Inventory tracking terminated by user"), 1u)
        << log;
    // The stop ends the upload's attempts: no line of every server failing.
    EXPECT_EQ(log.find("failed to upload a file to all configured upload servers"),
              std::string::npos)
        << log;
  }
  if (uploads) {
    // What was not sent waits in the upload folder for the next run.
    EXPECT_FALSE(
        FilesIn(machine.Path() + "/ProgramData/Tessvale Corp/Tessvale/Common/Uploads/Inventories")
            .empty())
        << log;
  }
  if (c.when == WhenE::kLastDialog) {
    EXPECT_EQ(FilesIn(destination.Root()).size(), 1u) << log;
  }
  if (c.signal == kUserCancels) {
    EXPECT_NE(log.find("Inventory tracking was cancelled."), std::string::npos) << log;
    EXPECT_TRUE(FilesIn(destination.Root()).empty()) << log;
    // The warnings met while tracking are logged; the box (its text
    // logged after them) says only that the run was cancelled.
    const size_t box = log.rfind("WARNING: \n");
    ASSERT_NE(box, std::string::npos) << log;
    if (c.when == WhenE::kTracking) {
      const size_t before = log.find("Failures of the run before it was cancelled");
      EXPECT_NE(before, std::string::npos) << log;
      EXPECT_NE(log.find("Failed to get WMI property", before), std::string::npos) << log;
      EXPECT_GT(box, before);
    }
    const std::string boxText = log.substr(box, log.find("Inventory tracking finished", box) - box);
    EXPECT_NE(boxText.find("Inventory tracking was cancelled."), std::string::npos) << boxText;
    EXPECT_EQ(boxText.find("WMI"), std::string::npos) << boxText;
  }
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's hooks of every allocation (its allocator interface).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*,
                                                                           size_t),
                                                         void (*freed)(const volatile void*));
#endif

// A run starts whatever the test's other threads hold at the moment the
// run's process is forked (the tests that start runs have server and link
// threads, any of them maybe inside the allocator then): the run's
// process, which has none of those threads, allocates nothing before
// wytrack starts, so it never waits for an allocator's lock held for good.
// Its allocations end it at once with exit code 99.
TEST(WytrackStartTest, TheRunsProcessAllocatesNothingBeforeWytrackStarts) {
#if defined(__SANITIZE_ADDRESS__)
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = starthost\n[drives]\nC = root\n");
  const pid_t pid =
      StartWytrack(machine.Path(), {"Upload=False", "UserInteractionLevel=Quiet"}, "", {}, [] {
        (void)__sanitizer_install_malloc_and_free_hooks(
            [](const volatile void*, size_t) { _exit(99); }, [](const volatile void*) {});
      });
  ASSERT_GT(pid, 0);
  const bool started = WaitForLog(pid, machine.Path(), "Program arguments are");
  (void)kill(pid, SIGKILL);
  (void)waitpid(pid, nullptr, 0);
  EXPECT_TRUE(started) << "the run's process allocated before wytrack started";
#else
  GTEST_SKIP() << "the allocator's hooks come with the address sanitizer";
#endif
}

// Whether the program's window is viewable on the display now.
bool ProgramWindowShown(Display* peer) {
  XSync(peer, False);
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  bool shown = false;
  if (XQueryTree(peer, DefaultRootWindow(peer), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && !shown; ++i) {
      XClassHint hint{};
      if (XGetClassHint(peer, children[i], &hint) == 0) continue;
      shown = hint.res_name != nullptr && std::string(hint.res_name) == "wytrack" &&
              displaytest::Viewable(peer, children[i]);
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    if (children != nullptr) XFree(children);
  }
  return shown;
}

// At STATUS the run's work does not wait for its display: over a link
// whose every answer comes two seconds late (the display's opening some
// twenty seconds), the run is at work (here in the system identification
// tool, which it waits for) in far less of its own time than the opening
// takes; the display opens alongside and shows the run's progress window
// (the run shows no icon here) while the run still works. The run's own
// time is its clock's, which stands still while it waits for a processor:
// on a loaded machine its start may take longer on the wall clock than
// the opening, and its window be up before it reaches the tool, without
// its work having waited for the window.
TEST(WytrackDisplayTest, AStatusRunWorksWhileItsDisplayOpensOverALink) {
  const displaytest::ServerT shared =
      displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  if (!shared.unavailable.empty()) GTEST_SKIP() << "no X server: " << shared.unavailable;
  displaytest::OwnXvfbC server("opening");
  ASSERT_TRUE(server.Why().empty()) << server.Why();
  const auto closing = PeerOn(server.Display());
  Display* peer = closing.get();
  ASSERT_NE(peer, nullptr) << server.Display();
  XLinkC link(server.Display(), XLinkC::LinkT{2000});
  ASSERT_GE(link.Number(), 0) << "no display number was free";
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = linkhost\n[drives]\nC = root\n");
  const pid_t pid =
      StartWytrack(machine.Path(),
                   {"Upload=False", "NetworkSense=False", "UserInteractionLevel=Status",
                    "ShowIcon=False", "LibsmbiosCmdLine=sleep 600"},
                   link.Name());
  ASSERT_GT(pid, 0);
  RunClockC clock(pid);
  bool working = false;
  (void)WaitOnRunClock(
      [&] {
        working = TrackerLog(machine.Path()).find("Execute \"sleep 600\"") != std::string::npos;
        // Read as the run is awaited, which measures it best.
        (void)clock.Waited();
        return working || waitpid(pid, nullptr, WNOHANG) == pid;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(20));
  const auto reached = clock.Elapsed();
  const std::string reachedAfter = clock.Describe();
  const bool shownBefore = ProgramWindowShown(peer);
  const ::Window window = working ? WaitForProgramWindow(peer) : 0;
  const bool stillWorking =
      waitpid(pid, nullptr, WNOHANG) == 0 &&
      TrackerLog(machine.Path()).find("Finished tracking hardware") == std::string::npos;
  (void)kill(pid, SIGTERM);
  const int exitCode = WaitForExit(pid, std::chrono::seconds(30));
  if (exitCode == -2) {
    (void)kill(pid, SIGKILL);
    (void)waitpid(pid, nullptr, 0);
  }
  const std::string log =
      TrackerLog(machine.Path()) + ReadWholeFile(machine.Path() + "/wytrack.out");
  ASSERT_TRUE(working) << log;
  // A run that waited for its display reaches the tool only once the
  // opening's twenty seconds or so are over.
  EXPECT_LT(reached, std::chrono::seconds(10))
      << "the run's work waited for its window: it reached the tool after " << reachedAfter
      << (shownBefore ? ", its window up by then" : "") << "\n"
      << log;
  EXPECT_NE(window, 0u) << "the display never showed the run's window\n" << log;
  EXPECT_TRUE(stillWorking) << "the window came only after the run's work\n" << log;
  EXPECT_EQ(log.find("did not open"), std::string::npos) << log;
}

// A short run at STATUS whose display opens over a link of two-second
// round trips (its opening some twenty seconds) ends with its work: its
// display, still opening, is dropped (the log says so) and the process
// exits within moments, whatever the opening is doing (where the opening
// is held at the door of the X client library until that library's end,
// no machine's speed lets it open before the work ends); a SIGTERM that
// comes while the opening goes on (during the run's work, or in the half
// second after it) ends the run as promptly, and the sanitized process
// exits without a report (no thread of the opening left running while it
// exits). WY_DISPLAY_STRESS_RUNS repeats the table that many times.
TEST(WytrackDisplayTest, ARunEndsWithItsWorkWhileItsDisplayOpensOverALink) {
  const displaytest::ServerT shared =
      displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  if (!shared.unavailable.empty()) GTEST_SKIP() << "no X server: " << shared.unavailable;
  displaytest::OwnXvfbC server("ending");
  ASSERT_TRUE(server.Why().empty()) << server.Why();
  XLinkC link(server.Display(), XLinkC::LinkT{2000});
  ASSERT_GE(link.Number(), 0) << "no display number was free";
  const struct {
    const char* name;
    bool tool;        // the run waits on its system identification tool
    int termAfterMs;  // SIGTERM this long after the line (-1: none)
    bool held;        // the opening is held until the X client library ends
  } cases[] = {
      {"the work ends", false, -1, true},
      {"SIGTERM while the run waits on its tool", true, 0, false},
      {"SIGTERM 0.45 s after the work", false, 450, false},
      {"SIGTERM 0.6 s after the work", false, 600, false},
  };
  const char* stress = std::getenv("WY_DISPLAY_STRESS_RUNS");
  const int rounds = stress != nullptr ? std::max(1, std::atoi(stress)) : 1;
  for (int round = 0; round < rounds; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round + 1));
      TempMachineFolderC machine;
      machine.Write("machine.ini", "[machine]\nhost_name = endhost\n[drives]\nC = root\n");
      TempTreeC destination("wy-end-dest");
      std::vector<std::string> options = {"Upload=True", "NetworkSense=False",
                                          "UserInteractionLevel=Status", "ShowIcon=False",
                                          "UploadLocation=file://" + destination.Root() + "/"};
      if (c.tool) options.push_back("LibsmbiosCmdLine=sleep 600");
      TempTreeC holds("wy-xlib-hold");
      const std::string hold = holds.Path("xlib");
      const pid_t pid = StartWytrack(machine.Path(), options, link.Name(),
                                     c.held ? displaytest::XlibHoldEnvironment(hold)
                                            : std::vector<std::pair<std::string, std::string>>{});
      ASSERT_GT(pid, 0);
      const char* line = c.tool ? "Execute \"sleep 600\"" : "Finished uploading inventory";
      const bool reached = WaitForLog(pid, machine.Path(), line);
      // On the run's clock, which stands still while it waits for a
      // processor.
      RunClockC at(pid);
      if (c.termAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.termAfterMs));
        (void)kill(pid, SIGTERM);
      }
      const int exitCode = WaitForExit(pid, std::chrono::seconds(60), &at);
      const auto took = at.Elapsed();
      const std::string log =
          TrackerLog(machine.Path()) + ReadWholeFile(machine.Path() + "/wytrack.out");
      ASSERT_TRUE(reached) << log;
      ASSERT_NE(exitCode, -2) << "still running a minute later\n" << log;
      EXPECT_NE(exitCode, -1) << "ended by a signal\n" << log;
      // Moments, not the rest of the opening's twenty seconds (a
      // sanitized run takes a few to end and exit).
      EXPECT_LT(took, std::chrono::seconds(12)) << at.Describe() << "\n" << log;
      EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
      if (c.termAfterMs < 0) {
        EXPECT_EQ(exitCode, 0) << log;
        EXPECT_NE(log.find("was dropped: the run's work ended while it still opened"),
                  std::string::npos)
            << log;
      }
      if (c.tool) {
        EXPECT_GT(exitCode, 0) << log;
      }
    }
  }
}

// A run with its icon started before the desktop's tray (as at a login):
// its window shows in the icon's place while there is none, and a tray
// that comes later takes the icon, with the stand-in tray on the display
// itself and with trayer over a link of 0.3-second round trips.
TEST(WytrackDisplayTest, ATrayThatComesLaterTakesTheIcon) {
  const displaytest::ServerT shared =
      displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  if (!shared.unavailable.empty()) GTEST_SKIP() << "no X server: " << shared.unavailable;
  const struct {
    const char* name;
    bool real;    // trayer, else the stand-in
    int delayMs;  // the link's (-1: the display itself)
  } cases[] = {
      {"the stand-in tray on the display itself", false, -1},
      {"trayer over a link", true, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    displaytest::OwnXvfbC server("late-tray");
    ASSERT_TRUE(server.Why().empty()) << server.Why();
    const auto closing = PeerOn(server.Display());
    Display* peer = closing.get();
    ASSERT_NE(peer, nullptr) << server.Display();
    std::optional<XLinkC> link;
    if (c.delayMs >= 0) {
      link.emplace(server.Display(), XLinkC::LinkT{c.delayMs});
      ASSERT_GE(link->Number(), 0) << "no display number was free";
    }
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = trayhost\n[drives]\nC = root\n");
    const pid_t pid =
        StartWytrack(machine.Path(),
                     {"Upload=False", "NetworkSense=False", "UserInteractionLevel=Status",
                      "ShowIcon=True", "LibsmbiosCmdLine=sleep 600"},
                     link ? link->Name() : server.Display());
    ASSERT_GT(pid, 0);
    const ::Window window = WaitForProgramWindow(peer);
    EXPECT_NE(window, 0u) << "the window did not show in the icon's place\n"
                          << TrackerLog(machine.Path());
    std::unique_ptr<displaytest::TrayManagerC> standIn;
    std::unique_ptr<displaytest::DesktopProgramC> trayer;
    if (c.real) {
      trayer = std::make_unique<displaytest::DesktopProgramC>(server.Display(),
                                                              std::vector<std::string>{"trayer"});
      std::string why;
      if (!trayer->Running(&why)) {
        (void)kill(pid, SIGKILL);
        (void)waitpid(pid, nullptr, 0);
        GTEST_SKIP() << why;
      }
    } else {
      standIn = std::make_unique<displaytest::TrayManagerC>(server.Display());
      standIn->Take();
    }
    // The icon: a window of the program's that a tray embeds, shown.
    const auto docked = [&] {
      if (standIn != nullptr) standIn->Serve();
      XSync(peer, False);
      for (const ::Window embedded :
           displaytest::WindowsWithProperty(peer, DefaultRootWindow(peer), "_XEMBED_INFO")) {
        XClassHint hint{};
        if (XGetClassHint(peer, embedded, &hint) == 0) continue;
        const bool ours = hint.res_name != nullptr && std::string(hint.res_name) == "wytrack";
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (ours && displaytest::Viewable(peer, embedded)) return true;
      }
      return false;
    };
    bool came = false;
    bool ended = false;
    (void)displaytest::WaitUntil(
        [&] {
          came = docked();
          ended = ended || waitpid(pid, nullptr, WNOHANG) == pid;
          return came || ended;
        },
        std::chrono::seconds(30));
    (void)kill(pid, SIGTERM);
    const int exitCode = WaitForExit(pid, std::chrono::seconds(30));
    const std::string log =
        TrackerLog(machine.Path()) + ReadWholeFile(machine.Path() + "/wytrack.out");
    EXPECT_TRUE(came) << "the tray that came later did not take the icon\n" << log;
    EXPECT_NE(exitCode, -2) << log;
  }
}

// A FULL run whose display is reached over a link that stalls for six
// seconds while the progress window paints (its pictures on their way, the
// run waiting on its system identification tool), as Wi-Fi roaming or a
// VPN re-key stalls one: the display is kept, the window stays on the
// screen, and the run goes on to its final message there.
TEST(WytrackDisplayTest, AFullRunKeepsItsWindowThroughAStallOfItsLink) {
  const displaytest::ServerT shared =
      displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  if (!shared.unavailable.empty()) GTEST_SKIP() << "no X server: " << shared.unavailable;
  displaytest::OwnXvfbC server("stall");
  ASSERT_TRUE(server.Why().empty()) << server.Why();
  const auto closing = PeerOn(server.Display());
  Display* peer = closing.get();
  ASSERT_NE(peer, nullptr) << server.Display();
  XLinkC link(server.Display(), XLinkC::LinkT{});
  ASSERT_GE(link.Number(), 0) << "no display number was free";
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = stallhost\n[drives]\nC = root\n");
  TempTreeC destination("wy-stall-dest");
  const pid_t pid = StartWytrack(
      machine.Path(),
      {"Upload=True", "NetworkSense=False", "UserInteractionLevel=Full",
       "UploadLocation=file://" + destination.Root() + "/", "LibsmbiosCmdLine=sleep 14"},
      link.Name());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(AnswerConfirmation(peer, machine.Path())) << TrackerLog(machine.Path());
  ASSERT_TRUE(WaitForLog(pid, machine.Path(), "Execute \"sleep 14\""))
      << TrackerLog(machine.Path());
  // The progress window's pictures are on their way as the link stalls.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const uint64_t before = link.PictureBytes();
  link.Stall();
  std::this_thread::sleep_for(std::chrono::seconds(6));
  link.Resume();
  const bool delivered = WaitForLog(pid, machine.Path(), "Finished uploading inventory");
  const bool shown = ProgramWindowShown(peer);
  const uint64_t after = link.PictureBytes();
  // The run's log up to its work's end (the stop that ends the test drops
  // the display, as a stop does).
  const std::string worked = TrackerLog(machine.Path());
  (void)kill(pid, SIGTERM);
  const int exitCode = WaitForExit(pid, std::chrono::seconds(30));
  const std::string log =
      TrackerLog(machine.Path()) + ReadWholeFile(machine.Path() + "/wytrack.out");
  EXPECT_TRUE(delivered) << log;
  EXPECT_EQ(worked.find("the display was lost"), std::string::npos) << log;
  EXPECT_TRUE(shown) << "the window left the screen\n" << log;
  EXPECT_GT(after, before) << "no picture went after the stall\n" << log;
  EXPECT_NE(exitCode, -2) << log;
}

// The rows: each its own test.
const CaseT kStopCases[] = {
    {"the X server ends at the last dialog", ScreenE::kDesktop, "Full", WhenE::kLastDialog,
     kServerEnds, true},
    // The inventory was delivered: the run exits as delivered, as when
    // its user closes the final message.
    {"SIGTERM at the final message after the inventory was delivered", ScreenE::kDesktop, "Full",
     WhenE::kLastDialog, SIGTERM, true},
    {"SIGTERM at the confirmation", ScreenE::kDesktop, "Full", WhenE::kConfirmation, SIGTERM,
     false},
    {"SIGTERM during tracking on the display", ScreenE::kDesktop, "Full", WhenE::kTracking, SIGTERM,
     false},
    {"the user cancels during tracking", ScreenE::kDesktop, "Full", WhenE::kTracking, kUserCancels,
     false},
    {"the X server is stopped during tracking",
     ScreenE::kDesktop,
     "Full",
     WhenE::kTracking,
     kServerStops,
     false,
     {},
     nullptr,
     true},
    {"SIGTERM while the X server is stopped during tracking",
     ScreenE::kDesktop,
     "Full",
     WhenE::kTracking,
     kTermWhileServerStopped,
     false,
     {},
     nullptr,
     true},
    {"SIGTERM during quiet tracking", ScreenE::kNone, "Quiet", WhenE::kTracking, SIGTERM, false},
    // A closed terminal or an ended session.
    {"SIGHUP during quiet tracking", ScreenE::kNone, "Quiet", WhenE::kTracking, SIGHUP, false},
    {"SIGTERM during an upload on the display", ScreenE::kDesktop, "Full", WhenE::kUpload, SIGTERM,
     false},
    {"SIGINT during an upload without a display", ScreenE::kNone, "Full", WhenE::kUpload, SIGINT,
     false},
    {"SIGTERM during an upload at level Status", ScreenE::kNone, "Status", WhenE::kUpload, SIGTERM,
     false},
    {"SIGTERM during a quiet upload", ScreenE::kNone, "Quiet", WhenE::kUpload, SIGTERM, false},
    {"SIGTERM during an upload through libcurl",
     ScreenE::kNone,
     "Status",
     WhenE::kUpload,
     SIGTERM,
     false,
     {"UploadCurl=True"},
     "Uploading file"},
    // A delay of at most an hour.
    {"SIGTERM during the random delay before an upload",
     ScreenE::kNone,
     "Status",
     WhenE::kUpload,
     SIGTERM,
     false,
     {"MaxUploadDelay=3600"},
     "before beginning upload",
     false,
     {"Uploading file"}},
    // The tool may take 30 seconds.
    {"SIGTERM while the system identification tool runs",
     ScreenE::kNone,
     "Status",
     WhenE::kTool,
     SIGTERM,
     false,
     {"LibsmbiosCmdLine=sleep 600"},
     nullptr,
     true},
    // With any speed enough, a check that measured nothing would let the
    // upload go on.
    {"SIGTERM while the network check looks the server's name up",
     ScreenE::kNone,
     "Status",
     WhenE::kLookup,
     SIGTERM,
     false,
     {"NetworkSense=True", "NetworkMinSpeed=0"},
     nullptr,
     true,
     {"Connecting to upload location", "Uploading file", "bandwidth"}},
    {"SIGTERM while the network check's echoes go unanswered",
     ScreenE::kNone,
     "Status",
     WhenE::kEchoes,
     SIGTERM,
     false,
     {"NetworkSense=True", "NetworkMinSpeed=0"},
     "Started uploading inventory",
     true,
     {"Connecting to upload location", "Uploading file", "bandwidth"}},
    // libcurl's own wait for the answer would last 4 x NetworkTimeout.
    {"SIGTERM while libcurl waits for the FTP server's final answer",
     ScreenE::kNone,
     "Status",
     WhenE::kFinalAnswer,
     SIGTERM,
     false,
     {"UploadCurl=True", "NetworkTimeout=600"},
     nullptr,
     true},
    // The user's cancel in the same waits: they end at once, and the
    // run ends as cancelled whatever the step would have given.
    {"the user cancels while libcurl waits for the FTP server's final answer",
     ScreenE::kDesktop,
     "Full",
     WhenE::kFinalAnswer,
     kUserCancels,
     false,
     {"UploadCurl=True", "NetworkTimeout=600"},
     nullptr,
     true},
    {"the user cancels during an upload on the own network stack",
     ScreenE::kDesktop,
     "Full",
     WhenE::kUpload,
     kUserCancels,
     false,
     {"NetworkTimeout=600"},
     nullptr,
     true},
    {"the user cancels while the system identification tool runs",
     ScreenE::kDesktop,
     "Full",
     WhenE::kTool,
     kUserCancels,
     false,
     {"LibsmbiosCmdLine=sleep 600"},
     nullptr,
     true},
    {"the user cancels while the network check looks the server's name up",
     ScreenE::kDesktop,
     "Full",
     WhenE::kLookup,
     kUserCancels,
     false,
     {"NetworkSense=True", "NetworkMinSpeed=0"},
     nullptr,
     true,
     {"Connecting to upload location", "Uploading file", "bandwidth"}},
};

std::string RowName(const testing::TestParamInfo<CaseT>& row) {
  return displaytest::WordsAsTestName(row.param.name);
}

void PrintTo(const CaseT& row, std::ostream* out) { *out << row.name; }

class WytrackStopTest : public testing::TestWithParam<CaseT> {};

TEST_P(WytrackStopTest, ARunEndsWhenItsDisplayGoesOrASignalTellsItTo) {
  const displaytest::ServerT shared =
      displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  if (!shared.unavailable.empty()) GTEST_SKIP() << "no X server: " << shared.unavailable;
  RunStopCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Row, WytrackStopTest, testing::ValuesIn(kStopCases), RowName);

}  // namespace
