// The tracker's tray icon on a desktop as a user meets it: real trays
// (trayer, tint2, the xfce4-panel notification area) under real window
// managers (openbox, xfwm4), and the tests' stand-in tray, driven from
// outside. The icon's menu is a popup of its
// own (no task of the desktop's, wholly off the panels) that a click
// elsewhere or Escape closes at once, and the run's work goes on while it
// is open; a tray that goes away shows the progress window in the icon's
// place, and a tray that comes takes the icon again; a double click on the
// icon brings back a window its user minimised. The menu takes its keys
// whatever the run waits on meanwhile: its upload, a child program, the
// network check's name lookup.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/text/StringC.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "tests/display/tests/DisplayTestSupport.h"
#include "tests/support/HeldFtpAnswerC.h"
#include "tests/support/PngImage.h"
#include "tests/support/RunClockC.h"
#include "tests/support/SilentNameServerC.h"
#include "tests/support/SilentPortC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TestLogC.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "ui/tests/UiTestSupport.h"

// Xlib's headers come last: their macros (None, Bool, Status) must not
// reach the others.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;
using displaytest::DisplayTestBase;
using namespace std::chrono_literals;

std::string TitleOf(HWND window) {
  char title[256] = {};
  (void)GetWindowTextA(window, title, sizeof title);
  return title;
}

// Xfce's programs read their settings through a daemon of a session of
// their own: this folder's (the panel's: the notification area alone,
// along the bottom of the screen).
std::string XfceSettings() { return std::string(WY_DISPLAY_TEST_DIR) + "/xfce"; }
// Xvfb has no compositing to offer xfwm4's compositor.
std::vector<std::string> Xfwm4() { return {"xfwm4", "--compositor=off", "--sm-client-disable"}; }

// The trays of the desktop tests: the program each runs under, and its
// own (the settings of both, where they read them from a session).
struct RealTrayT {
  const char* name;
  std::vector<std::string> windowManager;
  std::vector<std::string> command;
  std::string settings;
};

std::vector<RealTrayT> RealTrays() {
  const std::vector<std::string> openbox = {"openbox", "--sm-disable"};
  return {
      {"trayer under openbox",
       openbox,
       {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120",
        "--height", "30"},
       ""},
      {"tint2 under openbox",
       openbox,
       {"tint2", "-c", std::string(WY_DISPLAY_TEST_DIR) + "/tint2rc"},
       ""},
      {"the xfce4-panel notification area under xfwm4", Xfwm4(), {"xfce4-panel"}, XfceSettings()},
  };
}

// The windows embedded on the screen (XEmbed's).
std::vector<::Window> Embedded(Display* peer) {
  XSync(peer, False);
  return displaytest::WindowsWithProperty(peer, DefaultRootWindow(peer), "_XEMBED_INFO");
}

// The icon's X window where a tray shows it (0: none is); the tray's own
// embedded windows (a panel's plug-in, embedded in the panel, whose
// window the tray's selection owner lives in) are not it.
::Window DockedIcon(Display* peer, const std::vector<::Window>& trays = {}) {
  for (const ::Window icon : Embedded(peer)) {
    if (std::find(trays.begin(), trays.end(), icon) == trays.end() &&
        displaytest::Viewable(peer, icon)) {
      return icon;
    }
  }
  return 0;
}

bool MenuOpen(Display* peer) {
  XSync(peer, False);
  return displaytest::Viewable(peer,
                               displaytest::FindTitled(peer, DefaultRootWindow(peer), "TRAYMENU"));
}

// The main window shown on the display: a window of its title viewable,
// popups left out (the icon's tip carries the main window's title).
bool Shown(Display* peer, HWND window) {
  XSync(peer, False);
  for (const ::Window shown :
       displaytest::WindowsTitled(peer, DefaultRootWindow(peer), TitleOf(window))) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(peer, shown, &attributes) != 0 && attributes.map_state == IsViewable &&
        attributes.override_redirect == False) {
      return true;
    }
  }
  return false;
}

// An X window's rectangle on the root window.
RECT OnRoot(Display* peer, ::Window window) {
  XWindowAttributes attributes{};
  (void)XGetWindowAttributes(peer, window, &attributes);
  int x = 0;
  int y = 0;
  ::Window child = 0;
  XTranslateCoordinates(peer, window, DefaultRootWindow(peer), 0, 0, &x, &y, &child);
  return RECT{x, y, x + attributes.width, y + attributes.height};
}

// The tracker with its icon, at the level that shows only the icon.
class TrayDesktopTest : public DisplayTestBase {
 protected:
  explicit TrayDesktopTest(const char* level = "STATUS")
      : context_({{"UserInteractionLevel", level}, {"ShowIcon", "True"}}) {}
  // A program of the desktop, waited for until it holds its selection;
  // false (the test skipped, naming why) where it is not installed.
  // With settings, in a session of its own with those settings (an Xfce
  // program's: DesktopProgramC).
  bool Start(std::unique_ptr<displaytest::DesktopProgramC>* program,
             const std::vector<std::string>& command, const std::string& selection,
             const std::string& settings = "") {
    *program =
        std::make_unique<displaytest::DesktopProgramC>(std::getenv("DISPLAY"), command, settings);
    std::string why;
    if (!(*program)->Running(&why)) {
      program->reset();
      skipWhy_ = why;
      return false;
    }
    EXPECT_TRUE(displaytest::WaitForSelectionOwner(peer_, selection))
        << command[0] << " took no " << selection;
    return true;
  }
  bool StartWindowManager(std::unique_ptr<displaytest::DesktopProgramC>* manager,
                          const std::vector<std::string>& command = {"openbox", "--sm-disable"},
                          const std::string& settings = "") {
    manager->reset();
    if (!Start(manager, command, "WM_S0", settings)) return false;
    EXPECT_TRUE(displaytest::WaitForWindowManager(peer_, 60s))
        << command[0] << " took the screen but framed no window within a minute";
    return true;
  }
  TrkTrackerGUIC* Open() {
    TrkTrackerGUIC* gui = TrkTrackerGUIC::CreateInstance(nullptr, StringC("Inventory", "ascii"));
    if (gui != nullptr) gui->SetUpProgress();
    return gui;
  }

  uitest::UiContextC context_;
  std::string skipWhy_;
};

// A right click on the icon in a real tray, under a real window manager,
// opens the menu, a popup of its own: mapped where it is put (no task of
// the window manager's, which a panel would list), wholly within the
// desktop's work area (off the panel at the bottom of the screen). A click
// elsewhere on the screen closes it within a second, and so does Escape,
// wherever the window manager has put the focus; the window stays hidden.
TEST_F(TrayDesktopTest, TheMenuIsAPopupThatAClickElsewhereOrEscapeClosesInRealTrays) {
  const std::vector<RealTrayT> trays = RealTrays();
  const struct {
    const char* name;
    std::function<void(Display*)> close;
  } closes[] = {
      {"a click elsewhere",
       [](Display* peer) {
         displaytest::ClickAt(peer, DefaultRootWindow(peer), DisplayWidth(peer, 0) / 2,
                              DisplayHeight(peer, 0) / 3);
       }},
      {"Escape", [](Display* peer) { displaytest::PressKey(peer, XK_Escape); }},
  };
  std::unique_ptr<displaytest::DesktopProgramC> manager;
  const std::vector<std::string>* managing = nullptr;
  for (const auto& t : trays) {
    SCOPED_TRACE(t.name);
    if (managing == nullptr || *managing != t.windowManager) {
      if (!StartWindowManager(&manager, t.windowManager, t.settings)) GTEST_SKIP() << skipWhy_;
      ASSERT_FALSE(HasFailure());
      managing = &t.windowManager;
    }
    std::unique_ptr<displaytest::DesktopProgramC> tray;
    if (!Start(&tray, t.command, "_NET_SYSTEM_TRAY_S0", t.settings)) GTEST_SKIP() << skipWhy_;
    const std::vector<::Window> trayOwn = Embedded(peer_);
    TrkTrackerGUIC* gui = Open();
    ASSERT_NE(gui, nullptr);
    const HWND main = static_cast<HWND>(gui->GetMainWindow());
    ASSERT_TRUE(displaytest::PumpUntil([&] { return DockedIcon(peer_, trayOwn) != 0; }))
        << t.name << " did not show the icon";
    const ::Window icon = DockedIcon(peer_, trayOwn);
    for (const auto& c : closes) {
      SCOPED_TRACE(c.name);
      bool done = false;
      bool listed = false;
      RECT menu{};
      // The clock of the test's processes and the X server, which stands
      // still while they wait for a processor.
      std::optional<RunClockC> closedAt;
      Clock::duration took{};
      // The steps run from timers of this thread, inside whatever loop
      // then runs it: watched every 200 ms for three seconds after the
      // close, then given up (the loop told to end).
      std::function<void()> watch = [&] {
        displaytest::WhileShown([&] {
          if (!MenuOpen(peer_)) {
            took = closedAt->Elapsed();
            done = true;
          } else if (closedAt->Elapsed() < 3s) {
            watch();
          } else {
            done = true;
            displaytest::GiveUp("the menu stayed open");
          }
        });
      };
      displaytest::WhenTitled(peer_, "TRAYMENU", [&](::Window shown) {
        menu = OnRoot(peer_, shown);
        const std::vector<long> clients = displaytest::PropertyNumbers(
            peer_, DefaultRootWindow(peer_), "_NET_CLIENT_LIST", XA_WINDOW);
        for (const long client : clients) listed = listed || static_cast<::Window>(client) == shown;
        c.close(peer_);
        closedAt.emplace(std::vector<pid_t>{0, displaytest::ServerProcess(std::getenv("DISPLAY"))});
        watch();
      });
      displaytest::ClickAt(peer_, icon, 5, 5, 3);
      EXPECT_TRUE(displaytest::PumpUntil([&] { return done; }, nullptr, 10s));
      EXPECT_FALSE(MenuOpen(peer_));
      EXPECT_LE(took, 1s) << "the menu closed "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                          << " ms after " << c.name << ", less the waits for a processor ("
                          << (closedAt ? closedAt->Describe() : "") << ")";
      EXPECT_FALSE(listed) << "the window manager took the menu as a window of its own";
      const std::vector<long> work = displaytest::PropertyNumbers(peer_, DefaultRootWindow(peer_),
                                                                  "_NET_WORKAREA", XA_CARDINAL);
      ASSERT_GE(work.size(), 4u);
      EXPECT_GE(menu.left, work[0]);
      EXPECT_GE(menu.top, work[1]);
      EXPECT_LE(menu.right, work[0] + work[2]);
      EXPECT_LE(menu.bottom, work[1] + work[3])
          << "the menu reaches " << menu.bottom << ", below the work area";
      EXPECT_FALSE(Shown(peer_, main));
      EXPECT_FALSE(gui->IsProgressShown());
    }
    TrkTrackerGUIC::DestroyInstance();
  }
}

// The run's work (here a loop that steps the bar and lets the messages
// run between steps, as the file scan does) goes on while the menu is
// open: a second after it opened the bar has moved on. Escape closes it.
// With the stand-in tray and no window manager, and with the xfce4-panel
// notification area under xfwm4.
TEST_F(TrayDesktopTest, TheRunsWorkGoesOnWhileTheMenuIsOpen) {
  const struct {
    const char* name;
    bool xfce;
  } cases[] = {{"the stand-in tray", false},
               {"the xfce4-panel notification area under xfwm4", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<displaytest::DesktopProgramC> manager;
    std::unique_ptr<displaytest::DesktopProgramC> panel;
    std::unique_ptr<displaytest::TrayManagerC> standIn;
    if (c.xfce) {
      if (!StartWindowManager(&manager, Xfwm4(), XfceSettings())) GTEST_SKIP() << skipWhy_;
      if (!Start(&panel, {"xfce4-panel"}, "_NET_SYSTEM_TRAY_S0", XfceSettings())) {
        GTEST_SKIP() << skipWhy_;
      }
      ASSERT_FALSE(HasFailure());
    } else {
      standIn = std::make_unique<displaytest::TrayManagerC>(std::getenv("DISPLAY"));
      standIn->Take();
    }
    const std::vector<::Window> trayOwn = Embedded(peer_);
    const auto icon = [&]() -> ::Window {
      if (standIn != nullptr) return standIn->docked.size() == 1 ? standIn->docked[0] : 0;
      return DockedIcon(peer_, trayOwn);
    };
    TrkTrackerGUIC* gui = Open();
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(gui->GetProgress(), nullptr);
    gui->SetProgressRange(int64_t{1} << 40);
    ASSERT_TRUE(displaytest::PumpUntil([&] { return icon() != 0; }, standIn.get()));
    const auto position = [gui] { return gui->GetProgress()->GetPosition(); };
    int64_t atOpen = -1;
    int64_t aSecondLater = -1;
    bool done = false;
    // From timers, inside whatever loop runs: the position when the menu
    // is first seen open, and five steps (a second) later; then Escape.
    std::function<void(int)> later = [&](int tries) {
      displaytest::WhileShown([&, tries] {
        if (tries > 0) {
          later(tries - 1);
          return;
        }
        aSecondLater = position();
        EXPECT_TRUE(MenuOpen(peer_)) << "the menu closed by itself";
        displaytest::PressKey(peer_, XK_Escape);
        done = true;
      });
    };
    displaytest::WhenTitled(peer_, "TRAYMENU", [&](::Window shown) {
      atOpen = position();
      // The menu holds the keyboard; without a window manager it may as
      // well have the focus.
      if (!c.xfce) XSetInputFocus(peer_, shown, RevertToParent, CurrentTime);
      later(4);
    });
    displaytest::ClickAt(peer_, icon(), 5, 5, 3);
    const auto end = Clock::now() + 15s;
    while (!done && Clock::now() < end) {
      gui->StepProgress();
      TrkTrackerGUIC::ProcessMessages();
      if (standIn != nullptr) standIn->Serve();
    }
    ASSERT_TRUE(done) << "the menu never opened";
    EXPECT_GT(aSecondLater, atOpen) << "the run stood still while the menu was open";
    EXPECT_TRUE(displaytest::PumpUntil([&] { return !MenuOpen(peer_); }, standIn.get(), 1s))
        << "Escape left the menu open";
    TrkTrackerGUIC::DestroyInstance();
  }
}

// The tray that shows the icon ends (a panel restarts, its plug-in
// crashes): within a second the progress window shows in the icon's
// place, the log says why, and no stray icon is left on the screen; a
// tray that comes again takes the icon. Once with the stand-in tray, once
// with trayer.
TEST_F(TrayDesktopTest, WhenTheTrayGoesTheWindowShowsAndWhenOneComesTheIconDocksAgain) {
  std::unique_ptr<displaytest::TrayManagerC> standIn;
  std::unique_ptr<displaytest::DesktopProgramC> trayer;
  const std::vector<std::string> trayerCommand = {"trayer", "--edge",      "bottom", "--align",
                                                  "right",  "--widthtype", "pixel",  "--width",
                                                  "120",    "--height",    "30"};
  const struct {
    const char* name;
    bool real;
  } cases[] = {{"the stand-in tray", false}, {"trayer", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto startTray = [&]() -> bool {
      if (!c.real) {
        standIn = std::make_unique<displaytest::TrayManagerC>(std::getenv("DISPLAY"));
        standIn->Take();
        return true;
      }
      return Start(&trayer, trayerCommand, "_NET_SYSTEM_TRAY_S0");
    };
    const auto docked = [&] {
      if (!c.real) return standIn != nullptr && standIn->docked.size() == 1;
      return DockedIcon(peer_) != 0;
    };
    if (!startTray()) GTEST_SKIP() << skipWhy_;
    CapturedLogC log;
    TrkTrackerGUIC* gui = Open();
    ASSERT_NE(gui, nullptr);
    const HWND main = static_cast<HWND>(gui->GetMainWindow());
    ASSERT_TRUE(displaytest::PumpUntil(docked, standIn.get()));
    EXPECT_FALSE(Shown(peer_, main));

    // The tray ends.
    if (c.real) {
      trayer.reset();
    } else {
      standIn.reset();
    }
    EXPECT_TRUE(displaytest::PumpUntil([&] { return Shown(peer_, main); }, nullptr, 1s))
        << "the window did not show within a second of the tray's end";
    EXPECT_TRUE(gui->IsProgressShown());
    EXPECT_EQ(log.Count(kMsgTrkNoNotificationArea), 1) << log.All();
    EXPECT_EQ(DockedIcon(peer_), 0u) << "the icon was left on the screen";

    // A tray comes again.
    ASSERT_TRUE(startTray());
    EXPECT_TRUE(displaytest::PumpUntil(docked, standIn.get()))
        << "the icon did not dock with the new tray";
    EXPECT_TRUE(Shown(peer_, main));
    TrkTrackerGUIC::DestroyInstance();
    standIn.reset();
    trayer.reset();
  }
}

// The main window of a run titled so, shown on the display (its icon's
// tip, a popup, carries the title too).
bool RunsWindowShown(Display* peer, const std::string& title) {
  XSync(peer, False);
  for (const ::Window shown : displaytest::WindowsTitled(peer, DefaultRootWindow(peer), title)) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(peer, shown, &attributes) != 0 && attributes.map_state == IsViewable &&
        attributes.override_redirect == False) {
      return true;
    }
  }
  return false;
}

// What a run waits on besides its silent upload server: the name of the
// upload location's host (the silent server's address unless given), the
// run's environment, and a test of its own that tells when the run waits
// where the test wants it (after waitedFor is logged; none: at once).
struct RunWaitsT {
  std::string host = "127.0.0.1";
  std::vector<std::pair<std::string, std::string>> environment;
  std::function<bool()> waiting;
};

// A run of the built wytrack at the level that shows only its icon, in
// real trays, while it waits: its upload on a server that takes the
// connection and says nothing, or something before it (options: which
// path, what it waits in, each replacing the test's own option of its
// name; waitedFor: the log's line once it waits there). The icon's menu
// takes its keys as during the scan: a click elsewhere and Escape close it
// within a second and leave the window hidden, Return chooses its default
// ("&Show"); once it is closed, no grab of the run's holds the keyboard or
// the pointer. The run still waits after, and a stop ends it.
void MenuWhileTheUploadWaits(Display* peer, const std::vector<RealTrayT>& trays,
                             const std::vector<std::string>& options, const std::string& waitedFor,
                             const RunWaitsT& waits = {}) {
  const std::string title = "Inventory while the upload waits";
  const char* display = std::getenv("DISPLAY");
  // The run's windows come and go (a tip, the menu) while the windows of
  // the display are looked through.
  struct IgnoreErrorsC {
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ~IgnoreErrorsC() { XSetErrorHandler(previous); }
  } ignoreErrors;
  std::unique_ptr<displaytest::DesktopProgramC> manager;
  const std::vector<std::string>* managing = nullptr;
  for (const RealTrayT& t : trays) {
    SCOPED_TRACE(t.name);
    std::string why;
    if (managing == nullptr || *managing != t.windowManager) {
      manager.reset();
      manager =
          std::make_unique<displaytest::DesktopProgramC>(display, t.windowManager, t.settings);
      if (!manager->Running(&why)) GTEST_SKIP() << why;
      ASSERT_TRUE(displaytest::WaitForSelectionOwner(peer, "WM_S0"));
      ASSERT_TRUE(displaytest::WaitForWindowManager(peer, 60s));
      managing = &t.windowManager;
    }
    displaytest::DesktopProgramC tray(display, t.command, t.settings);
    if (!tray.Running(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(displaytest::WaitForSelectionOwner(peer, "_NET_SYSTEM_TRAY_S0"));
    const std::vector<::Window> trayOwn = Embedded(peer);

    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = trayhost\n[drives]\nC = root\n");
    SilentPortC silent;
    ASSERT_NE(silent.Port(), 0);
    std::vector<std::string> runOptions = {
        "Upload=True",
        "NetworkSense=False",
        "UserInteractionLevel=Status",
        "ShowIcon=True",
        "Title=" + title,
        "UploadLocation=http://" + waits.host + ":" + std::to_string(silent.Port()) + "/"};
    for (const std::string& option : options) {
      const std::string name = option.substr(0, option.find('=') + 1);
      std::erase_if(runOptions, [&name](const std::string& own) { return own.starts_with(name); });
      runOptions.push_back(option);
    }
    pid_t pid = displaytest::StartWytrack(machine.Path(), runOptions, display, waits.environment);
    ASSERT_GT(pid, 0);
    const std::string& folder = machine.Path();
    const auto log = [&] { return displaytest::TrackerLog(folder); };
    // Whatever fails below, the run does not outlive the row.
    struct EndC {
      pid_t* pid;
      ~EndC() {
        if (*pid > 0) (void)displaytest::WaitForExit(*pid, 0ms);
      }
    } end{&pid};
    if (!displaytest::WaitForLog(pid, folder, waitedFor)) {
      // A run that ended was reaped there.
      if (waitpid(pid, nullptr, WNOHANG) != 0) pid = 0;
      FAIL() << "the run did not log " << waitedFor << "\n" << log();
    }
    ASSERT_TRUE(!waits.waiting || waits.waiting()) << "the run does not wait there\n" << log();
    ::Window icon = 0;
    for (int i = 0; i < 500 && icon == 0; ++i) {
      icon = DockedIcon(peer, trayOwn);
      if (icon == 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(icon, 0u) << t.name << " did not show the icon";

    const struct {
      const char* name;
      std::function<void()> close;
      bool shows;
    } closes[] = {
        {"a click elsewhere",
         [peer] {
           displaytest::ClickAt(peer, DefaultRootWindow(peer), DisplayWidth(peer, 0) / 2,
                                DisplayHeight(peer, 0) / 3);
         },
         false},
        {"Escape", [peer] { displaytest::PressKey(peer, XK_Escape); }, false},
        {"Return", [peer] { displaytest::PressKey(peer, XK_Return); }, true},
    };
    for (const auto& c : closes) {
      SCOPED_TRACE(c.name);
      displaytest::ClickAt(peer, icon, 5, 5, 3);
      bool opened = false;
      for (int i = 0; i < 500 && !opened; ++i) {
        opened = MenuOpen(peer);
        if (!opened) std::this_thread::sleep_for(10ms);
      }
      ASSERT_TRUE(opened) << "the menu did not open\n" << log();
      // A key pressed before the menu holds the keyboard goes elsewhere,
      // as a user's would: waited for, as a user waits for the menu.
      bool held = false;
      for (int i = 0; i < 300 && !held; ++i) {
        held = displaytest::KeyboardGrabbedElsewhere(peer);
        if (!held) std::this_thread::sleep_for(10ms);
      }
      EXPECT_TRUE(held) << "the open menu does not hold the keyboard";
      c.close();
      // On the clock of the test's processes (the run's among them) and
      // the X server, which stands still while they wait for a processor.
      RunClockC closedAt({0, displaytest::ServerProcess(display)});
      bool closed = false;
      while (!closed && closedAt.Elapsed() < 3s) {
        closed = !MenuOpen(peer);
        if (!closed) std::this_thread::sleep_for(10ms);
      }
      const auto took = closedAt.Elapsed();
      EXPECT_TRUE(closed) << c.name << " left the menu open";
      if (closed) {
        EXPECT_LE(took, 1s) << "the menu closed "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                            << " ms after " << c.name << ", less the waits for a processor ("
                            << closedAt.Describe() << ")";
      } else {
        // Closed by a click elsewhere, where that still works, for the
        // rows after.
        closes[0].close();
        std::this_thread::sleep_for(1s);
      }
      EXPECT_TRUE(displaytest::KeyboardAndPointerFree(peer)) << "the run still holds a grab";
      bool shown = RunsWindowShown(peer, title);
      // The window the menu's choice shows may take a loaded machine a few
      // seconds to map.
      for (int i = 0; i < 500 && c.shows && !shown; ++i) {
        std::this_thread::sleep_for(10ms);
        shown = RunsWindowShown(peer, title);
      }
      EXPECT_EQ(shown, c.shows);
    }
    if (waitpid(pid, nullptr, WNOHANG) != 0) {
      pid = 0;
      FAIL() << "the run ended\n" << log();
    }
    EXPECT_EQ(log().find("Finished uploading inventory"), std::string::npos) << log();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_GT(displaytest::WaitForExit(std::exchange(pid, 0), 30s), 0) << log();
  }
}

TEST_F(TrayDesktopTest, TheMenuTakesItsKeysWhileTheOwnNetworkStackWaitsOnTheServer) {
  MenuWhileTheUploadWaits(peer_, RealTrays(), {}, "Uploading file");
}

TEST_F(TrayDesktopTest, TheMenuTakesItsKeysWhileLibcurlWaitsOnTheServer) {
  MenuWhileTheUploadWaits(peer_, RealTrays(), {"UploadCurl=True"}, "Uploading file");
}

// And while libcurl waits for an FTP server's final answer to the file,
// which the server holds.
TEST_F(TrayDesktopTest, TheMenuTakesItsKeysWhileLibcurlWaitsForAnFtpServersFinalAnswer) {
  HeldFtpAnswerC server;
  ASSERT_NE(server.Port(), 0);
  RunWaitsT waits;
  waits.waiting = [&server] { return server.FileTaken(60000); };
  MenuWhileTheUploadWaits(peer_, {RealTrays().front()},
                          {"UploadCurl=True", "NetworkTimeout=600",
                           "UploadLocation=ftp://127.0.0.1:" + std::to_string(server.Port()) + "/"},
                          "Uploading file", waits);
}

// The random delay before the upload (of at most an hour, here) is a wait
// of the upload too.
TEST_F(TrayDesktopTest, TheMenuTakesItsKeysDuringTheRandomDelayBeforeTheUpload) {
  MenuWhileTheUploadWaits(peer_, {RealTrays().front()}, {"MaxUploadDelay=3600"},
                          "before beginning upload");
}

// So is a child program the run waits for: the system identification
// tool, which may take 30 seconds.
TEST_F(TrayDesktopTest, TheMenuTakesItsKeysWhileTheSystemIdentificationToolRuns) {
  MenuWhileTheUploadWaits(peer_, {RealTrays().front()}, {"LibsmbiosCmdLine=sleep 600"},
                          "Execute \"sleep 600\"");
}

// And the network check before the upload, whose bandwidth probe looks
// the server's name up first: here a name server holds its answer.
TEST_F(TrayDesktopTest, TheMenuTakesItsKeysWhileTheNetworkCheckLooksTheServerUp) {
  SilentNameServerC nameServer;
  ASSERT_FALSE(nameServer.Address().empty());
  RunWaitsT waits;
  waits.host = "held.wy.test";
  waits.environment = {{"WY_DNS_SERVERS", nameServer.Address()}};
  waits.waiting = [&nameServer] { return nameServer.AskedFor("held", 60000); };
  MenuWhileTheUploadWaits(peer_, {RealTrays().front()}, {"NetworkSense=True", "NetworkMinSpeed=0"},
                          "Started uploading inventory", waits);
}

// A run titled in German, with a dash, at the level that shows only its
// icon, in each real tray: the icon's window is named by the title (read
// as the letters it has) and of the program's class, as a tray lists its
// icons; resting the pointer on the icon shows the title in its tip with
// every letter drawn (the machine's fonts have no "Tahoma" and no "MS Sans
// Serif": the nearest face draws them), no box of the built-in font.
TEST_F(TrayDesktopTest, TheIconsTipAndNameCarryEveryLetterOfTheTitleInRealTrays) {
  const std::string title =
      "Gr\xC3\xB6\xC3\x9F"
      "en\xC3\xA4nderungspr\xC3\xBC"
      "fung \xE2\x80\x93 Inventar";
  const char* display = std::getenv("DISPLAY");
  struct IgnoreErrorsC {
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ~IgnoreErrorsC() { XSetErrorHandler(previous); }
  } ignoreErrors;
  std::unique_ptr<displaytest::DesktopProgramC> manager;
  const std::vector<std::string>* managing = nullptr;
  for (const RealTrayT& t : RealTrays()) {
    SCOPED_TRACE(t.name);
    if (managing == nullptr || *managing != t.windowManager) {
      if (!StartWindowManager(&manager, t.windowManager, t.settings)) GTEST_SKIP() << skipWhy_;
      ASSERT_FALSE(HasFailure());
      managing = &t.windowManager;
    }
    std::unique_ptr<displaytest::DesktopProgramC> tray;
    if (!Start(&tray, t.command, "_NET_SYSTEM_TRAY_S0", t.settings)) GTEST_SKIP() << skipWhy_;
    ASSERT_FALSE(HasFailure());
    const std::vector<::Window> trayOwn = Embedded(peer_);

    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = trayhost\n[drives]\nC = root\n");
    // The run waits on its upload while the icon is looked at.
    SilentPortC silent;
    ASSERT_NE(silent.Port(), 0);
    pid_t pid = displaytest::StartWytrack(
        machine.Path(),
        {"Upload=True", "NetworkSense=False", "UserInteractionLevel=Status", "ShowIcon=True",
         "Title=" + title,
         "UploadLocation=http://127.0.0.1:" + std::to_string(silent.Port()) + "/"},
        display);
    ASSERT_GT(pid, 0);
    const std::string& folder = machine.Path();
    struct EndC {
      pid_t* pid;
      ~EndC() {
        if (*pid > 0) (void)displaytest::WaitForExit(*pid, 0ms);
      }
    } end{&pid};
    if (!displaytest::WaitForLog(pid, folder, "Uploading file")) {
      if (waitpid(pid, nullptr, WNOHANG) != 0) pid = 0;
      FAIL() << "the run did not reach its upload\n" << displaytest::TrackerLog(folder);
    }
    ::Window icon = 0;
    for (int i = 0; i < 500 && icon == 0; ++i) {
      icon = DockedIcon(peer_, trayOwn);
      if (icon == 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(icon, 0u) << t.name << " did not show the icon";
    EXPECT_EQ(displaytest::WindowName(peer_, icon), title);
    XClassHint hint{};
    if (XGetClassHint(peer_, icon, &hint) != 0) {
      EXPECT_STREQ(hint.res_class, "wytrack");
      XFree(hint.res_name);
      XFree(hint.res_class);
    } else {
      ADD_FAILURE() << "the icon's window has no class";
    }

    // The pointer rests on the icon (moved onto it, then within it, as a
    // hand does) until its tip shows.
    std::vector<::Window> tips;
    for (int i = 0; i < 50 && tips.empty(); ++i) {
      displaytest::PointAt(peer_, icon, 4 + i % 2, 4 + i % 2);
      std::this_thread::sleep_for(100ms);
      tips = displaytest::ToolTips(peer_);
    }
    ASSERT_FALSE(tips.empty()) << "no tip showed over the icon";
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(peer_, tips[0], &attributes), 0);
    PngImageT picture;
    int ink = 0;
    // The tip's pixels, once they are painted.
    for (int i = 0; i < 100 && ink == 0; ++i) {
      picture = displaytest::Grab(peer_, tips[0], attributes.width, attributes.height);
      ink = 0;
      for (size_t at = 0; at + 2 < picture.rgb.size(); at += 3) {
        if (picture.rgb[at] + picture.rgb[at + 1] + picture.rgb[at + 2] < 3 * 96) ++ink;
      }
      if (ink == 0) std::this_thread::sleep_for(20ms);
    }
    EXPECT_GT(ink, 20) << "the tip shows no text";
    const int boxes = displaytest::BuiltInBoxes(picture, GetSysColor(COLOR_INFOTEXT));
    EXPECT_EQ(boxes, 0) << "the tip draws letters as the built-in font's boxes";
    if (boxes != 0) {
      (void)WritePng(std::string(WY_BINARY_DIR) + "/tray-tip.actual.png", picture);
    }

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_GT(displaytest::WaitForExit(std::exchange(pid, 0), 30s), 0)
        << displaytest::TrackerLog(folder);
  }
}

class FullTrayDesktopTest : public TrayDesktopTest {
 protected:
  FullTrayDesktopTest() : TrayDesktopTest("FULL") {}
};

// At the "FULL" level with the icon, a double click on it brings back the
// window its user minimised (under openbox, with the stand-in tray).
TEST_F(FullTrayDesktopTest, ADoubleClickOnTheIconRestoresTheMinimisedWindow) {
  std::unique_ptr<displaytest::DesktopProgramC> manager;
  if (!StartWindowManager(&manager)) GTEST_SKIP() << skipWhy_;
  ASSERT_FALSE(HasFailure());
  displaytest::TrayManagerC tray(std::getenv("DISPLAY"));
  tray.Take();
  TrkTrackerGUIC* gui = Open();
  ASSERT_NE(gui, nullptr);
  const HWND main = static_cast<HWND>(gui->GetMainWindow());
  ASSERT_TRUE(displaytest::PumpUntil([&] { return tray.docked.size() == 1 && Shown(peer_, main); },
                                     &tray, 10s));
  const ::Window xmain = displaytest::FindTitled(peer_, DefaultRootWindow(peer_), TitleOf(main));
  XIconifyWindow(peer_, xmain, DefaultScreen(peer_));
  XSync(peer_, False);
  // The layer takes the window manager's minimise (it hides nothing of
  // its own at this level).
  ASSERT_TRUE(
      displaytest::PumpUntil([&] { return !Shown(peer_, main) && IsIconic(main) != 0; }, &tray))
      << "the window is " << (Shown(peer_, main) ? "shown" : "minimised on the display") << " and "
      << (IsIconic(main) != 0 ? "minimised" : "not minimised") << " in the layer";
  displaytest::ClickAt(peer_, tray.docked[0], 5, 5);
  displaytest::ClickAt(peer_, tray.docked[0], 5, 5);
  EXPECT_TRUE(
      displaytest::PumpUntil([&] { return IsIconic(main) == 0 && Shown(peer_, main); }, &tray, 2s))
      << "the double click left the window minimised (" << (IsIconic(main) != 0 ? "" : "not ")
      << "minimised in the layer)";
  TrkTrackerGUIC::DestroyInstance();
}

}  // namespace
