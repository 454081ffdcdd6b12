// The desktop over a real link: a display reached through a stand-in for
// an SSH forwarding (tests/support/XLinkC.h) that delays every answer,
// limits the rate, counts the bytes and can stall, in front of the tests'
// Xvfb. A display whose answers come a second late opens, and one that
// falls silent after the set-up is given up, naming the wait; a window
// sends what changed and next to nothing while idle, and a run on a link
// of a megabyte a second ends and delivers; a display given up is closed
// at once (the desktop gets its keyboard and pointer back), and an opening
// given up leaves nothing behind (a sanitized run exits 0 without a leak).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/text/StringC.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/diagnostics/OsDiagnostics.h"
#include "os/window/Controls.h"
#include "os/window/NotifyIcon.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "tests/display/tests/DisplayTestSupport.h"
#include "tests/support/PngImage.h"
#include "tests/support/SilentPortC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/XLinkC.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "ui/tests/UiTestSupport.h"

// Xlib's headers come last: their macros (None, Bool, Status) must not
// reach the others.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::vector<std::string> g_lines;

void Keep(OsDiagnosticE, std::string_view text) { g_lines.emplace_back(text); }

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The tests' Xvfb (skipped, naming why, where there is none).
std::string SharedDisplay(std::string* unavailable) {
  const displaytest::ServerT server =
      displaytest::ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  *unavailable = server.unavailable;
  return server.display;
}

// Runs body in a child process of its own (a process opens one display
// for good) on the display that parent, run in this process once the child
// is there, names; hands back what body returned, empty when the child did
// not end within the limit (it is killed then). The child is made before
// parent starts threads of its own (a fork would leave their locks held).
std::string InChild(const std::function<std::string(const std::string&)>& body,
                    const std::function<std::string()>& parent, std::chrono::seconds limit) {
  int names[2];
  int results[2];
  if (pipe(names) != 0) return "";
  if (pipe(results) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    close(names[1]);
    close(results[0]);
    std::string display;
    char bytes[256];
    for (ssize_t got; (got = read(names[0], bytes, sizeof bytes)) > 0;) {
      display.append(bytes, static_cast<size_t>(got));
    }
    const std::string said = body(display);
    (void)!write(results[1], said.data(), said.size());
    _exit(0);
  }
  close(names[0]);
  close(results[1]);
  const std::string display = parent();
  (void)!write(names[1], display.data(), display.size());
  close(names[1]);
  std::string said;
  const auto end = Clock::now() + limit;
  for (;;) {
    pollfd record{results[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0 || poll(&record, 1, static_cast<int>(left.count())) <= 0) {
      kill(child, SIGKILL);
      said.clear();
      break;
    }
    char bytes[4096];
    const ssize_t got = read(results[0], bytes, sizeof bytes);
    if (got <= 0) break;
    said.append(bytes, static_cast<size_t>(got));
  }
  close(results[0]);
  waitpid(child, nullptr, 0);
  return said;
}

// The program's viewable top-level window on the display titled so.
bool Viewable(Display* peer, const std::string& title) {
  XSync(peer, False);
  for (const ::Window window : displaytest::WindowsTitled(peer, DefaultRootWindow(peer), title)) {
    if (displaytest::Viewable(peer, window)) return true;
  }
  return false;
}

// Opening the display over a link whose every answer comes late: it opens
// and a window shows, however long the opening's chain of round trips
// takes; a link that goes silent after the set-up is given up within the
// bound, the line naming the wait that was not answered.
TEST(DisplayLinkTest, ADisplayOpensOverALinkOfLateAnswersAndASilentOneIsGivenUp) {
  std::string unavailable;
  const std::string shared = SharedDisplay(&unavailable);
  if (!unavailable.empty()) GTEST_SKIP() << "no X server: " << unavailable;
  const struct {
    const char* name;
    XLinkC::LinkT link;
    bool opens;
    const char* why;  // the opening's line holds it, where it does not open
  } cases[] = {
      {"every answer 0.3 s late", {300, 0, -1}, true, ""},
      {"every answer a second late", {1000, 0, -1}, true, ""},
      {"silent after the set-up",
       {0, 0, 600000},
       false,
       "did not answer within 5 seconds (a request of the display's opening)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<XLinkC> link;
    const std::string title = std::string("Over the link: ") + c.name;
    const std::string said = InChild(
        [&](const std::string& display) {
          setenv("DISPLAY", display.c_str(), 1);
          (void)SetOsDiagnosticSink(&Keep);
          RequestDesktopDisplay();
          EnsureDesktopDisplay();
          std::string result = DesktopDisplayLoaded() ? "1" : "0";
          bool shown = false;
          if (DesktopDisplayLoaded()) {
            WNDCLASSA wc;
            wc.lpfnWndProc = &DefWindowProcA;
            wc.lpszClassName = "WyLinkWindow";
            (void)RegisterClassA(&wc);
            HWND window = CreateWindowExA(0, "WyLinkWindow", title.c_str(), WS_CAPTION | WS_SYSMENU,
                                          20, 20, 200, 100, nullptr, nullptr, nullptr, nullptr);
            ShowWindow(window, SW_SHOW);
            UpdateWindow(window);
            Display* peer = XOpenDisplay(shared.c_str());
            if (peer != nullptr) {
              shown = displaytest::PumpUntil([&] { return Viewable(peer, title); }, nullptr, 60s);
              XCloseDisplay(peer);
            }
          }
          return result + (shown ? "1" : "0") + Joined(g_lines);
        },
        [&] {
          link.emplace(shared, c.link);
          return link->Name();
        },
        120s);
    ASSERT_GE(link->Number(), 0) << "no display number was free";
    ASSERT_GE(said.size(), 2u) << "the opening did not end within two minutes";
    const std::string lines = said.substr(2);
    EXPECT_EQ(said[0] == '1', c.opens) << lines;
    if (c.opens) {
      EXPECT_EQ(said[1], '1') << "the window did not show\n" << lines;
      EXPECT_EQ(lines.find("the display was lost"), std::string::npos) << lines;
    } else {
      EXPECT_NE(lines.find(link->Name()), std::string::npos) << lines;
      EXPECT_NE(lines.find(c.why), std::string::npos) << lines;
    }
  }
}

// The display's opening over a link: its questions go out together and
// their answers are read as they come, so the opening takes a few
// exchanges with the server (the probe's set-up, Xlib's own opening, then
// two of the layer's), not one a question.
TEST(DisplayLinkTest, TheOpeningAsksItsQuestionsTogether) {
  std::string unavailable;
  const std::string shared = SharedDisplay(&unavailable);
  if (!unavailable.empty()) GTEST_SKIP() << "no X server: " << unavailable;
  std::optional<XLinkC> link;
  const std::string said = InChild(
      [](const std::string& display) {
        setenv("DISPLAY", display.c_str(), 1);
        RequestDesktopDisplay();
        EnsureDesktopDisplay();
        return std::string(DesktopDisplayLoaded() ? "1" : "0");
      },
      [&] {
        link.emplace(shared, XLinkC::LinkT{});
        return link->Name();
      },
      60s);
  ASSERT_GE(link->Number(), 0) << "no display number was free";
  EXPECT_EQ(said, "1") << "the display did not open";
  EXPECT_LE(link->Exchanges(), 8u)
      << "the opening asked its questions one after another: " << link->Exchanges() << " exchanges";
}

// The progress window on a display it reaches through a counting link:
// idle (its activity picture turning) it sends next to nothing, and a
// progress update or a window that covered it going away costs a small
// part of its canvas (546 x 351 x 4 bytes, 766 KB); what the display shows
// is the canvas pixel for pixel all along.
TEST(DisplayLinkTest, TheProgressWindowSendsOnlyWhatChanged) {
  if (displaytest::RanAlone()) return;
  std::string unavailable;
  const std::string shared = SharedDisplay(&unavailable);
  if (!unavailable.empty()) GTEST_SKIP() << "no X server: " << unavailable;
  XLinkC link(shared, {});
  ASSERT_GE(link.Number(), 0) << "no display number was free";
  Display* peer = XOpenDisplay(shared.c_str());
  ASSERT_NE(peer, nullptr) << shared;
  std::unique_ptr<Display, int (*)(Display*)> closing(peer, &XCloseDisplay);
  setenv("DISPLAY", link.Name().c_str(), 1);
  RequestDesktopDisplay();
  {
    uitest::UiContextC context(uitest::OptionsT{{"UserInteractionLevel", "FULL"}});
    TrkTrackerGUIC* gui =
        TrkTrackerGUIC::CreateInstance(nullptr, StringC("Inventory over a link", "ascii"));
    ASSERT_NE(gui, nullptr);
    gui->SetUpProgress();
    gui->SetProgressRange(10);
    const HWND main = static_cast<HWND>(gui->GetMainWindow());
    char title[256] = {};
    (void)GetWindowTextA(main, title, sizeof title);
    ASSERT_TRUE(displaytest::PumpUntil([&] { return Viewable(peer, title); }, nullptr, 30s))
        << "the progress window did not show";
    const ::Window shown = displaytest::FindTitled(peer, DefaultRootWindow(peer), title);
    // What the display shows once the thread's messages ran a moment (and
    // on until the picture caught up, as long as a loaded machine takes):
    // the canvas.
    const auto caughtUp = [&] {
      const CanvasT* canvas = HeadlessBackend().Canvas(main);
      return canvas != nullptr &&
             displaytest::Grab(peer, shown, canvas->width, canvas->height).rgb == canvas->rgb;
    };
    const auto settled = [&](const char* name) {
      (void)displaytest::PumpUntil([] { return false; }, nullptr, 300ms);
      (void)displaytest::PumpUntil(caughtUp, nullptr, 30s);
      (void)displaytest::ShownCanvas(peer, shown, main, name);
    };
    settled("link-first");
    const struct {
      const char* name;
      std::function<void()> act;
      uint64_t most;  // bytes the window may send for it
    } cases[] = {
        // The activity picture turns ten times a second meanwhile.
        {"idle for two seconds",
         [] { (void)displaytest::PumpUntil([] { return false; }, nullptr, 2s); }, 32 * 1024},
        // The bar fills a third of its length, its text changes.
        {"a progress update",
         [gui] {
           for (int i = 0; i < 3; ++i) gui->StepProgress();
         },
         64 * 1024},
        {"a window over it goes",
         [peer] {
           XSetWindowAttributes attributes{};
           attributes.override_redirect = True;
           const ::Window cover = XCreateWindow(
               peer, DefaultRootWindow(peer), 0, 0, static_cast<unsigned>(DisplayWidth(peer, 0)),
               static_cast<unsigned>(DisplayHeight(peer, 0)), 0, CopyFromParent, InputOutput,
               CopyFromParent, CWOverrideRedirect, &attributes);
           XMapRaised(peer, cover);
           XSync(peer, False);
           (void)displaytest::PumpUntil([] { return false; }, nullptr, 300ms);
           XDestroyWindow(peer, cover);
           XSync(peer, False);
         },
         32 * 1024},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const uint64_t before = link.ClientBytes();
      c.act();
      settled("link-shown");
      const uint64_t sent = link.ClientBytes() - before;
      EXPECT_LE(sent, c.most) << "the window sent " << sent << " bytes";
    }
    TrkTrackerGUIC::DestroyInstance();
  }
}

// Whether a tool tip shows on the display.
bool ToolTipShown(Display* peer) { return !displaytest::ToolTips(peer).empty(); }

// The tracker's icon on a desktop of a hundred top-level windows, reached
// over a link whose answers come late: the pointer resting on the icon
// shows its tip without a question to the server (the link carries no
// reply meanwhile), and a right click shows the menu while the link holds
// every answer of the server (a run that waited for one would stand still
// until the display was given up); the menu's grab comes once the answers
// do, and Escape closes it.
TEST(DisplayLinkTest, TheIconsTipAndMenuShowWithoutARoundTripOnABusyDesktop) {
  if (displaytest::RanAlone()) return;
  displaytest::OwnXvfbC server("link-tray");
  if (!server.Why().empty()) GTEST_SKIP() << server.Why();
  Display* peer = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(peer, nullptr) << server.Display();
  std::unique_ptr<Display, int (*)(Display*)> closing(peer, &XCloseDisplay);
  for (int i = 0; i < 100; ++i) {
    const ::Window window = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 10 + i * 3,
                                                10 + i * 2, 200, 150, 0, 0, 0xC0C0C0);
    XMapWindow(peer, window);
  }
  XSync(peer, False);
  displaytest::TrayManagerC tray(server.Display());
  tray.Take();
  XLinkC link(server.Display(), {50, 0, -1});
  ASSERT_GE(link.Number(), 0) << "no display number was free";
  setenv("DISPLAY", link.Name().c_str(), 1);
  RequestDesktopDisplay();
  uitest::UiContextC context(
      uitest::OptionsT{{"UserInteractionLevel", "STATUS"}, {"ShowIcon", "True"}});
  TrkTrackerGUIC* gui = TrkTrackerGUIC::CreateInstance(nullptr, StringC("Inventory", "ascii"));
  ASSERT_NE(gui, nullptr);
  gui->SetUpProgress();
  ASSERT_TRUE(displaytest::PumpUntil([&] { return tray.docked.size() == 1; }, &tray, 30s))
      << "the icon did not dock";
  const ::Window icon = tray.docked[0];
  ASSERT_TRUE(
      displaytest::PumpUntil([&] { return displaytest::Viewable(peer, icon); }, &tray, 30s));

  // The pointer rests on the icon (moved onto it, then within it).
  const uint64_t before = link.Replies();
  bool tip = false;
  for (int i = 0; i < 100 && !tip; ++i) {
    displaytest::PointAt(peer, icon, 4 + i % 2, 4 + i % 2);
    tip = displaytest::PumpUntil([&] { return ToolTipShown(peer); }, &tray, 200ms);
  }
  EXPECT_TRUE(tip) << "no tip showed over the icon";
  EXPECT_EQ(link.Replies() - before, 0u) << "showing the tip asked the server questions";
  displaytest::PointAt(peer, DefaultRootWindow(peer), DisplayWidth(peer, 0) / 2,
                       DisplayHeight(peer, 0) / 3);
  (void)displaytest::PumpUntil([&] { return !ToolTipShown(peer); }, &tray, 5s);

  // A right click while every answer of the server is held.
  link.HoldAnswers();
  bool shownWhileHeld = false;
  bool done = false;
  std::function<void(int)> escape = [&](int tries) {
    displaytest::WhileShown([&, tries] {
      if (displaytest::KeyboardGrabbedElsewhere(peer) || tries == 0) {
        displaytest::PressKey(peer, XK_Escape);
        done = true;
      } else {
        escape(tries - 1);
      }
    });
  };
  displaytest::WhenTitled(
      peer, "TRAYMENU",
      [&](::Window) {
        shownWhileHeld = true;
        link.Release();
        escape(25);
      },
      20);
  displaytest::ClickAt(peer, icon, 5, 5, 3);
  (void)displaytest::PumpUntil([&] { return done; }, &tray, 30s);
  link.Release();
  EXPECT_TRUE(shownWhileHeld) << "the menu did not show while the server's answers were held";
  EXPECT_TRUE(done) << "the menu never showed";
  XSync(peer, False);
  EXPECT_TRUE(displaytest::PumpUntil(
      [&] {
        return !displaytest::Viewable(
            peer, displaytest::FindTitled(peer, DefaultRootWindow(peer), "TRAYMENU"));
      },
      &tray, 5s))
      << "Escape left the menu open";
  TrkTrackerGUIC::DestroyInstance();
}

// An icon added over a link whose answers come late: the call asks the
// server nothing (the link carries no reply while it runs), and the icon
// docks in the tray all the same, at the side the tray wants. A tray that
// comes later, the icon added again at its "TaskbarCreated", docks it
// without a question either.
TEST(DisplayLinkTest, AnIconDocksWithoutARoundTripOfTheRunsThread) {
  if (displaytest::RanAlone()) return;
  displaytest::OwnXvfbC server("link-dock");
  if (!server.Why().empty()) GTEST_SKIP() << server.Why();
  auto first = std::make_unique<displaytest::TrayManagerC>(server.Display());
  first->SetIconSize(32);
  first->Take();
  XLinkC link(server.Display(), {50, 0, -1});
  ASSERT_GE(link.Number(), 0) << "no display number was free";
  setenv("DISPLAY", link.Name().c_str(), 1);
  RequestDesktopDisplay();
  // The icon's owner, shown, opens the display.
  HWND owner = CreateWindowExA(0, WC_STATICA, "Docking", WS_CAPTION, 0, 0, 100, 50, nullptr,
                               nullptr, nullptr, nullptr);
  ShowWindow(owner, SW_SHOW);
  ASSERT_TRUE(DesktopDisplayLoaded());
  // What the opening asked is answered by now.
  (void)displaytest::PumpUntil([] { return false; }, first.get(), 1s);
  NOTIFYICONDATAA data;
  data.hWnd = owner;
  data.uID = 3;
  data.uFlags = NIF_TIP;
  std::strcpy(data.szTip, "Inventory");
  const auto addAlone = [&] {
    const uint64_t before = link.Replies();
    EXPECT_EQ(Shell_NotifyIconA(NIM_ADD, &data), 1);
    EXPECT_EQ(link.Replies() - before, 0u) << "adding the icon asked the server questions";
  };
  Display* peer = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(peer, nullptr) << server.Display();
  std::unique_ptr<Display, int (*)(Display*)> closing(peer, &XCloseDisplay);
  const auto dockedAt = [peer](displaytest::TrayManagerC* tray, int side) -> std::string {
    if (!displaytest::PumpUntil([&] { return tray->docked.size() == 1; }, tray, 30s)) {
      return "the icon did not dock";
    }
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(peer, tray->docked[0], &root, &x, &y, &width, &height, &border, &depth) == 0) {
      return "the docked icon has no window";
    }
    if (static_cast<int>(width) == side && static_cast<int>(height) == side) return "";
    return "the icon is " + std::to_string(width) + " x " + std::to_string(height);
  };
  addAlone();
  EXPECT_EQ(dockedAt(first.get(), 32), "");
  first.reset();
  displaytest::TrayManagerC later(server.Display());
  later.SetIconSize(24);
  later.Take();
  (void)displaytest::PumpUntil([] { return false; }, &later, 1s);
  addAlone();
  EXPECT_EQ(dockedAt(&later, 24), "");
  EXPECT_EQ(Shell_NotifyIconA(NIM_DELETE, &data), 1);
  DestroyWindow(owner);
}

// The monitor that holds the point (screen coordinates) as the layer tells
// it: its rectangle and work area.
MONITORINFO MonitorAt(int32_t x, int32_t y) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  (void)GetMonitorInfoA(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), &info);
  return info;
}

// The monitors and the work area as the layer tells them follow what the
// server says of them (a window manager's new work area, a monitor RandR
// adds), and telling them asks the server nothing: the link carries no
// reply while the layer is asked again and again.
TEST(DisplayLinkTest, TheMonitorsAndWorkAreaFollowTheServerWithoutAQuestion) {
  if (displaytest::RanAlone()) return;
  displaytest::OwnXvfbC server("link-monitors");
  if (!server.Why().empty()) GTEST_SKIP() << server.Why();
  Display* peer = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(peer, nullptr) << server.Display();
  std::unique_ptr<Display, int (*)(Display*)> closing(peer, &XCloseDisplay);
  const ::Window root = DefaultRootWindow(peer);
  const Atom workArea = XInternAtom(peer, "_NET_WORKAREA", False);
  const auto setWorkArea = [&](long x, long y, long width, long height) {
    const long values[4] = {x, y, width, height};
    XChangeProperty(peer, root, workArea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), 4);
    XSync(peer, False);
  };
  setWorkArea(0, 0, 1024, 700);
  XLinkC link(server.Display(), {50, 0, -1});
  ASSERT_GE(link.Number(), 0) << "no display number was free";
  setenv("DISPLAY", link.Name().c_str(), 1);
  RequestDesktopDisplay();
  EnsureDesktopDisplay();
  ASSERT_TRUE(DesktopDisplayLoaded());
  EXPECT_EQ(MonitorAt(10, 10).rcWork.bottom, 700);

  const uint64_t before = link.Replies();
  for (int i = 0; i < 20; ++i) (void)MonitorAt(10 * i, 10 * i);
  (void)displaytest::PumpUntil([] { return false; }, nullptr, 300ms);
  EXPECT_EQ(link.Replies() - before, 0u) << "telling the monitors asked the server questions";

  // A panel along the top takes 30 pixels.
  setWorkArea(0, 30, 1024, 738);
  EXPECT_TRUE(
      displaytest::PumpUntil([] { return MonitorAt(10, 10).rcWork.top == 30; }, nullptr, 10s))
      << "the work area stayed at " << MonitorAt(10, 10).rcWork.top;
  EXPECT_EQ(MonitorAt(10, 10).rcWork.bottom, 768);

  // A second monitor to the right of the screen.
  XRRMonitorInfo* right = XRRAllocateMonitor(peer, 0);
  ASSERT_NE(right, nullptr);
  right->name = XInternAtom(peer, "WYRIGHT", False);
  right->x = 1024;
  right->width = 512;
  right->height = 768;
  right->mwidth = 135;
  right->mheight = 203;
  XRRSetMonitor(peer, root, right);
  XFree(right);
  // Xvfb tells no change of its monitors by itself; the change of its
  // primary output that follows is told (the screen's and the output's).
  XRRScreenResources* resources = XRRGetScreenResources(peer, root);
  ASSERT_NE(resources, nullptr);
  ASSERT_GE(resources->noutput, 1);
  XRRSetOutputPrimary(peer, root, resources->outputs[0]);
  XRRFreeScreenResources(resources);
  XSync(peer, False);
  EXPECT_TRUE(displaytest::PumpUntil([] { return MonitorAt(1100, 100).rcMonitor.left == 1024; },
                                     nullptr, 10s))
      << "the monitor nearest (1100, 100) stayed at " << MonitorAt(1100, 100).rcMonitor.left;
}

COLORREF g_fill = RGB(0, 0, 0);

LRESULT FillProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcA(window, message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  (void)GetClientRect(window, &client);
  HBRUSH brush = CreateSolidBrush(g_fill);
  (void)FillRect(dc, &client, brush);
  (void)DeleteObject(brush);
  EndPaint(window, &paint);
  return 0;
}

// A burst of changes to a window over a slow link (48 KB a second): the
// display shows each change as one picture (never part of one beside part
// of another), and a change a newer one covers is not sent: the burst costs
// the pictures of its first change and its last, not of all five.
TEST(DisplayLinkTest, ABurstOfChangesIsPutAsWholePicturesTheNewestOnly) {
  if (displaytest::RanAlone()) return;
  std::string unavailable;
  const std::string shared = SharedDisplay(&unavailable);
  if (!unavailable.empty()) GTEST_SKIP() << "no X server: " << unavailable;
  XLinkC link(shared, {0, 48 * 1024, -1});
  ASSERT_GE(link.Number(), 0) << "no display number was free";
  Display* peer = XOpenDisplay(shared.c_str());
  ASSERT_NE(peer, nullptr) << shared;
  std::unique_ptr<Display, int (*)(Display*)> closing(peer, &XCloseDisplay);
  setenv("DISPLAY", link.Name().c_str(), 1);
  RequestDesktopDisplay();
  WNDCLASSA wc;
  wc.lpfnWndProc = &FillProc;
  wc.lpszClassName = "WyBurstWindow";
  (void)RegisterClassA(&wc);
  const std::string title = "A burst of changes";
  g_fill = RGB(128, 128, 128);
  HWND window = CreateWindowExA(0, "WyBurstWindow", title.c_str(), WS_CAPTION | WS_SYSMENU, 20, 20,
                                200, 140, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  ASSERT_TRUE(DesktopDisplayLoaded());
  RECT client;
  ASSERT_NE(GetClientRect(window, &client), 0);
  const ::Window shown = displaytest::WaitForTitled(peer, title);
  ASSERT_NE(shown, 0u);
  // What the display shows: the colours of its pixels, as many as differ.
  const auto colours = [&] {
    const PngImageT picture = displaytest::Grab(peer, shown, client.right, client.bottom);
    std::set<uint32_t> seen;
    for (size_t at = 0; at + 2 < picture.rgb.size(); at += 3) {
      seen.insert(RGB(picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]));
    }
    return seen;
  };
  ASSERT_TRUE(displaytest::PumpUntil(
      [&] { return colours() == std::set<uint32_t>{RGB(128, 128, 128)}; }, nullptr, 30s))
      << "the window's first picture did not show";
  (void)displaytest::PumpUntil([] { return false; }, nullptr, 500ms);

  const uint64_t before = link.PictureBytes();
  const COLORREF burst[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(200, 200, 0),
                            RGB(0, 200, 200)};
  for (const COLORREF colour : burst) {
    g_fill = colour;
    (void)InvalidateRect(window, nullptr, 0);
    (void)UpdateWindow(window);
  }
  int torn = 0;
  bool last = false;
  for (int i = 0; i < 600 && !last; ++i) {
    (void)displaytest::PumpUntil([] { return false; }, nullptr, 20ms);
    const std::set<uint32_t> seen = colours();
    torn += seen.size() > 1 ? 1 : 0;
    last = seen == std::set<uint32_t>{RGB(0, 200, 200)};
  }
  ASSERT_TRUE(last) << "the last change did not show";
  EXPECT_EQ(torn, 0) << "the display showed parts of two changes at once";
  const uint64_t canvas = static_cast<uint64_t>(client.right) * client.bottom * 4;
  const uint64_t sent = link.PictureBytes() - before;
  EXPECT_LE(sent, 2 * canvas + 4096)
      << "the burst sent " << sent << " bytes of pictures, " << canvas << " a change";
  DestroyWindow(window);
  UnregisterClassA("WyBurstWindow", nullptr);
}

// Paints colour bars: the layer's colours and some that no depth holds
// exactly.
LRESULT BarsProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcA(window, message, wParam, lParam);
  static const COLORREF kBars[] = {RGB(255, 255, 255), RGB(0, 0, 0),     RGB(212, 208, 200),
                                   RGB(10, 36, 106),   RGB(37, 201, 99), RGB(255, 128, 1),
                                   RGB(129, 3, 254),   RGB(7, 7, 7)};
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  (void)GetClientRect(window, &client);
  const int32_t bars = static_cast<int32_t>(sizeof kBars / sizeof kBars[0]);
  for (int32_t i = 0; i < bars; ++i) {
    const RECT bar{client.right * i / bars, 0, client.right * (i + 1) / bars, client.bottom};
    HBRUSH brush = CreateSolidBrush(kBars[i]);
    (void)FillRect(dc, &bar, brush);
    (void)DeleteObject(brush);
  }
  EndPaint(window, &paint);
  return 0;
}

// A screen of each true-colour depth (a VNC session's 16 bits, a 10-bit
// monitor's 30) shows the window, its picture converted to the screen's
// visual: pixel for pixel the canvas in the depth's bits (at 24 the canvas
// itself).
TEST(DisplayLinkTest, AScreenOfEveryTrueColourDepthShowsThePicture) {
  for (const int depth : {15, 16, 24, 30}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    setenv("WY_XVFB_SCREEN", ("640x480x" + std::to_string(depth)).c_str(), 1);
    displaytest::OwnXvfbC server("depth" + std::to_string(depth));
    unsetenv("WY_XVFB_SCREEN");
    if (!server.Why().empty()) GTEST_SKIP() << server.Why();
    const std::string said = InChild(
        [&](const std::string& display) -> std::string {
          setenv("DISPLAY", display.c_str(), 1);
          (void)SetOsDiagnosticSink(&Keep);
          RequestDesktopDisplay();
          WNDCLASSA wc;
          wc.lpfnWndProc = &BarsProc;
          wc.lpszClassName = "WyBarsWindow";
          (void)RegisterClassA(&wc);
          HWND window = CreateWindowExA(0, "WyBarsWindow", "Colour bars", WS_CAPTION, 10, 10, 320,
                                        120, nullptr, nullptr, nullptr, nullptr);
          ShowWindow(window, SW_SHOW);
          UpdateWindow(window);
          if (!DesktopDisplayLoaded()) return "the display did not open\n" + Joined(g_lines);
          Display* peer = XOpenDisplay(display.c_str());
          if (peer == nullptr) return "no peer";
          const ::Window shown = displaytest::WaitForTitled(peer, "Colour bars");
          const CanvasT* canvas = HeadlessBackend().Canvas(window);
          if (shown == 0 || canvas == nullptr) return "the window did not show";
          Visual* visual = DefaultVisual(peer, 0);
          const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
          // The canvas's pixel in the depth's bits, and where the shown
          // picture differs from it.
          const auto expected = [&](const uint8_t* rgb) {
            unsigned long pixel = 0;
            for (int c = 0; c < 3; ++c) {
              unsigned long mask = masks[c];
              int shift = 0;
              while ((mask & 1) == 0) {
                mask >>= 1;
                ++shift;
              }
              int bits = 0;
              for (; (mask & 1) != 0; mask >>= 1) ++bits;
              const unsigned long v = rgb[c];
              const unsigned long scaled =
                  bits <= 8 ? v >> (8 - bits) : (v << (bits - 8)) | (v >> (16 - bits));
              pixel |= scaled << shift;
            }
            return pixel;
          };
          std::string mismatch = "never shown";
          (void)displaytest::PumpUntil(
              [&] {
                XImage* image =
                    XGetImage(peer, shown, 0, 0, static_cast<unsigned>(canvas->width),
                              static_cast<unsigned>(canvas->height), AllPlanes, ZPixmap);
                if (image == nullptr) return false;
                mismatch.clear();
                for (int32_t y = 0; y < canvas->height && mismatch.empty(); ++y) {
                  for (int32_t x = 0; x < canvas->width && mismatch.empty(); ++x) {
                    const uint8_t* rgb =
                        canvas->rgb.data() + (static_cast<size_t>(y) * canvas->width + x) * 3;
                    const unsigned long got =
                        XGetPixel(image, x, y) & (masks[0] | masks[1] | masks[2]);
                    if (got != expected(rgb)) {
                      mismatch = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                                 std::to_string(got) + ", not " + std::to_string(expected(rgb));
                    }
                  }
                }
                XDestroyImage(image);
                return mismatch.empty();
              },
              nullptr, 20s);
          XCloseDisplay(peer);
          return mismatch.empty() ? std::string("shown") : mismatch;
        },
        [&] { return server.Display(); }, 60s);
    EXPECT_EQ(said, "shown") << "the picture differs from the canvas";
  }
}

// A run of the built wytrack over a machine folder whose upload goes to a
// folder, with its output kept: the options given, the display (empty:
// none), the environment's settings.
struct RunT {
  TempMachineFolderC machine;
  TempTreeC destination{"wy-link-dest"};
  pid_t pid = -1;

  explicit RunT(int files = 0) {
    machine.Write("machine.ini", "[machine]\nhost_name = linkhost\n[drives]\nC = root\n");
    // A scan that digests some tens of megabytes (of holes: nothing on the
    // disk) keeps the run a while at its work, its window painting.
    for (int i = 0; i < files; ++i) {
      const std::string part = "root/big/part" + std::to_string(i) + ".exe";
      machine.Write(part, "");
      EXPECT_EQ(truncate((machine.Path() + "/" + part).c_str(), off_t{4} << 20), 0);
    }
  }
  ~RunT() {
    if (pid > 0) (void)displaytest::WaitForExit(pid, 0ms);
  }
  void Start(const std::string& display, const std::vector<std::string>& more) {
    std::vector<std::string> options = {"Upload=True", "NetworkSense=False",
                                        "UploadLocation=file://" + destination.Root() + "/"};
    if (fs::exists(machine.Path() + "/root/big")) {
      options.push_back("IncludeDirectory=C:\\big");
      options.push_back("GenerateMD5=True");
    }
    options.insert(options.end(), more.begin(), more.end());
    pid = displaytest::StartWytrack(machine.Path(), options, display);
  }
  int Wait(std::chrono::seconds limit) {
    return displaytest::WaitForExit(std::exchange(pid, -1), limit);
  }
  std::string Log() const {
    return displaytest::TrackerLog(machine.Path()) + ReadWholeFile(machine.Path() + "/wytrack.out");
  }
  size_t Delivered() const {
    size_t files = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(destination.Root(), error)) {
      files += entry.is_regular_file() ? 1 : 0;
    }
    return files;
  }
};

// A run whose progress window shows on a display reached at a megabyte a
// second (an SSH forwarding over a VPN) ends and delivers: its work never
// waits on the window. The bound is a generous one, no measure of speed:
// a window that put its whole canvas at every repaint held such a run
// until it was killed.
TEST(DisplayLinkTest, ARunOnALinkOfAMegabyteASecondEndsAndDelivers) {
  std::string unavailable;
  const std::string shared = SharedDisplay(&unavailable);
  if (!unavailable.empty()) GTEST_SKIP() << "no X server: " << unavailable;
  XLinkC link(shared, {0, 1000 * 1000, -1});
  ASSERT_GE(link.Number(), 0) << "no display number was free";
  RunT run(10);
  run.Start(link.Name(), {"UserInteractionLevel=Status"});
  ASSERT_GT(run.pid, 0);
  const int exitCode = run.Wait(180s);
  const std::string log = run.Log();
  ASSERT_NE(exitCode, -2) << "still running three minutes later\n" << log;
  EXPECT_EQ(exitCode, 0) << log;
  EXPECT_EQ(run.Delivered(), 1u) << log;
  // The window was on the display all along.
  EXPECT_GE(link.Connections(), 1) << log;
  EXPECT_GT(link.ClientBytes(), 0u) << log;
  EXPECT_EQ(log.find("did not open"), std::string::npos) << log;
  EXPECT_EQ(log.find("the display was lost"), std::string::npos) << log;
}

// The tests' own walks of a shared server's windows survive a window that
// goes meanwhile (another test's, a run's popup): asked about a window
// another client destroyed, each tells nothing of it rather than end the
// test's process with Xlib's handler of the error.
TEST(DisplayLinkTest, TheTestsLooksSurviveAWindowThatWent) {
  std::string unavailable;
  const std::string shared = SharedDisplay(&unavailable);
  if (!unavailable.empty()) GTEST_SKIP() << "no X server: " << unavailable;
  Display* peer = XOpenDisplay(shared.c_str());
  ASSERT_NE(peer, nullptr) << shared;
  std::unique_ptr<Display, int (*)(Display*)> closing(peer, &XCloseDisplay);
  Display* other = XOpenDisplay(shared.c_str());
  ASSERT_NE(other, nullptr) << shared;
  const ::Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
  XStoreName(other, gone, "A window that goes");
  XSync(other, False);
  XCloseDisplay(other);
  XSync(peer, False);
  EXPECT_EQ(displaytest::WindowName(peer, gone), "");
  EXPECT_FALSE(displaytest::Viewable(peer, gone));
  EXPECT_TRUE(displaytest::WindowsTitled(peer, gone, "A window that goes").empty());
  XClassHint hint{};
  EXPECT_EQ(XGetClassHint(peer, gone, &hint), 0);
  XSync(peer, False);
}

// A run whose display (over TCP, through the link) stalls while its
// progress window paints and its icon's menu is open, holding the keyboard
// and pointer: once the run says the display was lost, the server has
// dropped the run's client, so the desktop has its keyboard and pointer
// back and no window of the run is left on it.
TEST(DisplayLinkTest, ADisplayGivenUpIsClosedAndLetsTheKeyboardAndPointerGo) {
  std::string unavailable;
  const std::string shared = SharedDisplay(&unavailable);
  if (!unavailable.empty()) GTEST_SKIP() << "no X server: " << unavailable;
  Display* peer = XOpenDisplay(shared.c_str());
  ASSERT_NE(peer, nullptr) << shared;
  std::unique_ptr<Display, int (*)(Display*)> closing(peer, &XCloseDisplay);
  displaytest::TrayManagerC tray(shared);
  tray.Take();
  XLinkC link(shared, {});
  ASSERT_GE(link.Number(), 0) << "no display number was free";
  const std::string title = "Inventory on a link that stalls";
  SilentPortC silent;
  ASSERT_NE(silent.Port(), 0);
  RunT run;
  // The run waits on a silent upload server for as long as the test needs.
  run.Start(link.Name(), {"UserInteractionLevel=Status", "ShowIcon=True", "Title=" + title,
                          "UploadLocation=http://127.0.0.1:" + std::to_string(silent.Port()) + "/",
                          "NetworkTimeout=600"});
  ASSERT_GT(run.pid, 0);
  const auto docked = [&] {
    tray.Serve();
    return tray.docked.size() == 1 && displaytest::Viewable(peer, tray.docked[0]);
  };
  const auto end = Clock::now() + 60s;
  while (!docked() && Clock::now() < end) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(docked()) << "the icon did not dock\n" << run.Log();
  const ::Window icon = tray.docked[0];
  const auto menuOpen = [&] {
    XSync(peer, False);
    return displaytest::Viewable(
        peer, displaytest::FindTitled(peer, DefaultRootWindow(peer), "TRAYMENU"));
  };
  const auto until = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto stop = Clock::now() + limit;
    while (!done() && Clock::now() < stop) {
      tray.Serve();
      std::this_thread::sleep_for(20ms);
    }
    return done();
  };
  // The menu's Show brings the progress window, which paints on; then the
  // menu is opened again and holds the keyboard and the pointer.
  // A key pressed before the menu holds the keyboard goes elsewhere, as a
  // user's would: waited for, as a user waits for the menu (which takes
  // the pointer first and the keyboard last).
  const auto grabbed = [&] { return displaytest::KeyboardGrabbedElsewhere(peer); };
  displaytest::ClickAt(peer, icon, 5, 5, 3);
  ASSERT_TRUE(until(menuOpen, 30s)) << "the menu did not open\n" << run.Log();
  ASSERT_TRUE(until(grabbed, 10s)) << "the open menu does not hold the keyboard";
  displaytest::PressKey(peer, XK_Return);
  ASSERT_TRUE(until([&] { return Viewable(peer, title); }, 30s)) << "the window did not show\n"
                                                                 << run.Log();
  displaytest::ClickAt(peer, icon, 5, 5, 3);
  ASSERT_TRUE(until(menuOpen, 30s)) << "the menu did not open again\n" << run.Log();
  ASSERT_TRUE(until(grabbed, 10s)) << "the open menu does not hold the keyboard";

  link.Stall();
  ASSERT_TRUE(displaytest::WaitForLog(run.pid, run.machine.Path(), "the display was lost"))
      << run.Log();
  // The server drops a client whose connection closed at once; the link
  // passes the close on within moments.
  EXPECT_TRUE(until([&] { return displaytest::KeyboardAndPointerFree(peer); }, 5s))
      << "the run's grab outlived its display\n"
      << run.Log();
  EXPECT_FALSE(menuOpen()) << "the menu stayed on the screen";
  EXPECT_FALSE(Viewable(peer, title)) << "the window stayed on the screen";
  EXPECT_TRUE(until([&] { return link.OpenConnections() == 0; }, 5s))
      << "the run's connection stayed open";
  ASSERT_EQ(kill(run.pid, SIGTERM), 0);
  EXPECT_GT(run.Wait(30s), 0) << run.Log();
}

// A run whose display's opening is given up (its server answered the
// set-up, then not the opening's requests within the bound) goes on
// headless and exits 0, and a sanitized run reports no leak, whatever the
// server does later: it stays silent until the run ends, it answers after
// all (the opening then ends on its own thread, to nobody), or it closes
// the connection (Xlib's own handler would end the process). The run
// waits on its system identification tool meanwhile, past the bound (a
// run whose work ends first drops the opening at once). The same where
// the connection is lost while the display's own first questions (after
// Xlib's opening) wait for their answers: what awaits them goes with the
// display, never after it.
TEST(DisplayLinkTest, ARunWhoseOpeningIsGivenUpExitsCleanly) {
  std::string unavailable;
  const std::string shared = SharedDisplay(&unavailable);
  if (!unavailable.empty()) GTEST_SKIP() << "no X server: " << unavailable;
  // The display's first question is of an atom; Xlib's opening asks none.
  constexpr unsigned char kInternAtom = 16;
  const struct {
    const char* name;
    int holdMs;    // how long the answers after the set-up are held (-1: not)
    bool closes;   // the link ends the connections once the opening was given up
    int toolSecs;  // how long the run's tool keeps it (the late answer comes meanwhile)
    // The link holds the answers from the display's first question on,
    // and ends the connections once one is held (before the bound).
    bool whileAsked = false;
  } cases[] = {
      {"silent until the run ends", 600000, false, 7},
      {"answers eight seconds late", 8000, false, 8},
      {"closes the connection", 600000, true, 7},
      {"closes the connection while the display's questions wait", -1, false, 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XLinkC link(shared, {0, 0, c.holdMs});
    ASSERT_GE(link.Number(), 0) << "no display number was free";
    if (c.whileAsked) link.HoldAnswersFromRequest(kInternAtom);
    RunT run;
    std::vector<std::string> options = {"UserInteractionLevel=Status"};
    options.push_back("LibsmbiosCmdLine=sleep " + std::to_string(c.toolSecs));
    run.Start(link.Name(), options);
    ASSERT_GT(run.pid, 0);
    if (c.whileAsked) {
      ASSERT_TRUE(displaytest::PumpUntil([&] { return link.HeldReplies() > 0; }, nullptr, 60s))
          << run.Log();
      link.CloseAll();
    }
    ASSERT_TRUE(displaytest::WaitForLog(run.pid, run.machine.Path(), "did not open")) << run.Log();
    if (c.closes) link.CloseAll();
    const int exitCode = run.Wait(120s);
    const std::string log = run.Log();
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_EQ(run.Delivered(), 1u) << log;
    EXPECT_EQ(log.find("LeakSanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("XIO"), std::string::npos) << log;
  }
}

}  // namespace
