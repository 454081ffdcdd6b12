// The tracker's progress on a desktop display, driven as a run drives it:
// at each level with windows the progress screen stands in the main window
// for the whole run, and the X window's pixels show its bar filling and its
// status text following every phase, the upload's two steps included; over
// the final dialog a click on "View status" shows the screen as it ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "tests/display/tests/DisplayTestSupport.h"
#include "tests/support/TestLogC.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/ngw_ProgressBarWinC.h"
#include "ui/ngw_ProgressInteractionC.h"
#include "ui/ngw_StatusWinC.h"
#include "ui/tests/UiTestSupport.h"

// Xlib's headers come last: their macros (None, Bool, Status) must not
// reach the others.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using displaytest::DisplayTestBase;
using displaytest::FindControl;
using displaytest::InTopLevel;

RECT Offset(RECT r, const RECT& by) {
  return RECT{r.left + by.left, r.top + by.top, r.right + by.left, r.bottom + by.top};
}

// The pixels of a picture within a rectangle: how many have the colour,
// and the band itself (for telling two texts apart).
struct CountT {
  int matching = 0;
  int area = 0;
  std::vector<uint8_t> band;
};

CountT Count(const PngImageT& picture, const RECT& r, COLORREF colour) {
  CountT count;
  for (int32_t y = std::max<int32_t>(r.top, 0); y < std::min(r.bottom, picture.height); ++y) {
    for (int32_t x = std::max<int32_t>(r.left, 0); x < std::min(r.right, picture.width); ++x) {
      const size_t at =
          (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) *
          3;
      const uint8_t* rgb = &picture.rgb[at];
      ++count.area;
      count.band.insert(count.band.end(), rgb, rgb + 3);
      if (rgb[0] == GetRValue(colour) && rgb[1] == GetGValue(colour) &&
          rgb[2] == GetBValue(colour)) {
        ++count.matching;
      }
    }
  }
  return count;
}

std::string TextOf(HWND window) {
  char text[256] = {};
  (void)GetWindowTextA(window, text, sizeof text);
  return text;
}

class ProgressDisplayTest : public DisplayTestBase {
 protected:
  // What the display shows of the progress screen now.
  struct LookT {
    int windowHeight = 0;  // of the main X window
    int screenBottom = 0;  // of the progress screen in it
    CountT bar;            // the bar's client area: its fill colour
    CountT status;         // the status text's band: the text colour
  };
  LookT Look(const std::string& name) {
    ngw_PumpPendingMessages(nullptr);
    LookT look;
    const ::Window xmain = displaytest::WaitForTitled(peer_, TextOf(main_));
    EXPECT_NE(xmain, 0u) << name << ": no X window titled " << TextOf(main_);
    if (xmain == 0) return look;
    XWindowAttributes attributes{};
    (void)XGetWindowAttributes(peer_, xmain, &attributes);
    look.windowHeight = attributes.height;
    const PngImageT shown = displaytest::ShownCanvas(peer_, xmain, main_, name);
    ngw_StatusWinC* status = progress_->GetStatusWindow();
    if (status == nullptr || status->GetWindow() == nullptr) return look;
    const RECT screen = InTopLevel(status->GetWindow(), main_);
    look.screenBottom = screen.bottom;
    look.bar = Count(shown, InTopLevel(status->GetProgressBar()->GetWindow(), main_),
                     GetSysColor(COLOR_HIGHLIGHT));
    look.status = Count(shown, Offset(ngw_StatusWinC::Layout().statusText, screen),
                        GetSysColor(COLOR_BTNTEXT));
    return look;
  }
  // The screen stands in the window, the window is taller than it, and
  // its status text is drawn.
  static void ExpectScreenShown(const LookT& look) {
    EXPECT_GT(look.screenBottom, 0);
    EXPECT_GE(look.windowHeight, look.screenBottom);
    EXPECT_GT(look.bar.area, 0);
    EXPECT_GT(look.status.matching, 0);
  }
  void Text(const char* text) {
    const ngi_OutputStringC shown(text);
    gui_->SetProgressText(&shown);
  }
  // The tracker's front made and its progress set up as a run does it; at
  // the full level the user's Enter answers the confirmation.
  void Begin(bool full) {
    gui_ = TrkTrackerGUIC::CreateInstance(nullptr, StringC("Inventory", "ascii"));
    ASSERT_NE(gui_, nullptr);
    main_ = static_cast<HWND>(gui_->GetMainWindow());
    ASSERT_NE(main_, nullptr);
    if (full) {
      // Once the window is viewable (a window manager maps it a moment
      // after it is shown).
      displaytest::WhenTitled(peer_, TextOf(main_), [this](::Window xmain) {
        ngw_PumpPendingMessages(nullptr);
        displaytest::Keys(peer_, xmain, {}, XK_Return);
      });
    }
    ASSERT_TRUE(gui_->Confirm());
    gui_->SetUpProgress();
    progress_ = static_cast<ngw_ProgressInteractionC*>(gui_->GetProgress());
    ASSERT_NE(progress_, nullptr);
  }

  // The main window shown on another X server, the pointer put at
  // pointer first: its place there (the connection to it closed again).
  void ShowOn(const std::string& display, POINT pointer, RECT* placed);
  RECT MainWindowOnServer(const std::string& env, POINT pointer);

  uitest::StillActivityC still_;
  TrkTrackerGUIC* gui_ = nullptr;
  ngw_ProgressInteractionC* progress_ = nullptr;
  HWND main_ = nullptr;
};

TEST_F(ProgressDisplayTest, AtEachLevelTheScreenFollowsTheRunToItsEnd) {
  for (const char* level : {"Full", "Status", "Auto"}) {
    SCOPED_TRACE(level);
    const bool full = std::strcmp(level, "Full") == 0;
    uitest::UiContextC context({{"UserInteractionLevel", level},
                                {"InventoryType", "Machine"},
                                {"Hardware", "True"},
                                {"Compress", "True"},
                                {"Upload", "True"}});
    Begin(full);
    ASSERT_FALSE(HasFatalFailure());
    Text("Initialising");
    gui_->CompleteStep(true);

    // Tracking: a phase of four steps fills the bar step by step.
    Text("Searching for hardware");
    gui_->SetProgressRange(4);
    LookT look = Look(std::string(level) + "-tracking-0");
    ExpectScreenShown(look);
    EXPECT_EQ(look.bar.matching, 0);
    const std::vector<uint8_t> trackingText = look.status.band;
    int filled = 0;
    for (int step = 1; step <= 4; ++step) {
      SCOPED_TRACE(step);
      gui_->StepProgress();
      look = Look(std::string(level) + "-tracking-" + std::to_string(step));
      EXPECT_GT(look.bar.matching, filled);
      filled = look.bar.matching;
    }
    gui_->CompleteStep(true);
    Text("Searching for software");
    gui_->SetProgressRange(2);
    gui_->StepProgress();
    gui_->CompleteStep(true);
    gui_->CompleteMainStep(true);
    Text("Generating inventory");
    gui_->CompleteStep(true);
    gui_->SetProgressRange(8);
    Text("Compressing inventory");
    gui_->CompleteStep(true);

    // The upload: its text, then a step after each of its two calls.
    Text("Uploading inventory");
    gui_->SetProgressRange(2);
    look = Look(std::string(level) + "-upload-0");
    ExpectScreenShown(look);
    EXPECT_EQ(look.bar.matching, 0);
    EXPECT_NE(look.status.band, trackingText);
    gui_->StepProgress();
    look = Look(std::string(level) + "-upload-1");
    EXPECT_GT(look.bar.matching, 0);
    EXPECT_LT(look.bar.matching, look.bar.area * 3 / 4);
    gui_->StepProgress();
    gui_->CompleteStep(true);

    // The end: the whole bar filled at 100%, the last phase's text.
    look = Look(std::string(level) + "-end");
    ExpectScreenShown(look);
    EXPECT_GT(look.bar.matching, look.bar.area * 3 / 4);
    ngw_StatusWinC* status = progress_->GetStatusWindow();
    EXPECT_EQ(status->GetProgressBar()->GetDrawnText(), "100%");
    EXPECT_EQ(status->GetDrawnText(ngw_StatusWinC::kAreaStatus), "Uploading inventory");
    const std::vector<uint8_t> endText = look.status.band;

    // The final dialog at the full level: a click on "View status" shows
    // the screen as it ended, another brings the dialog back, and Escape
    // closes it.
    if (full) {
      std::string viewing;
      std::vector<uint8_t> viewedText;
      int viewedFill = 0;
      int tries = 40;
      std::function<void()> clickToggle;
      clickToggle = [&] {
        ngw_PumpPendingMessages(nullptr);
        const HWND toggle = FindControl(main_, kNgwCommandViewStatus);
        const ::Window xmain = displaytest::WaitForTitled(peer_, TextOf(main_));
        if (toggle == nullptr || IsWindowVisible(toggle) == 0 || xmain == 0) {
          if (--tries > 0) displaytest::WhileShown(clickToggle);
          return;
        }
        const RECT at = InTopLevel(toggle, main_);
        displaytest::ClickAt(peer_, xmain, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        displaytest::WhileShown([&, toggle, at, xmain] {
          ngw_PumpPendingMessages(nullptr);
          viewing = TextOf(toggle);
          const LookT seen = Look("full-viewing-status");
          viewedText = seen.status.band;
          viewedFill = seen.bar.matching;
          displaytest::ClickAt(peer_, xmain, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
          displaytest::WhileShown([&, xmain] {
            ngw_PumpPendingMessages(nullptr);
            displaytest::Keys(peer_, xmain, {}, XK_Escape);
            XSync(peer_, False);
          });
        });
      };
      displaytest::WhileShown(clickToggle);
      gui_->ShowSuccess();
      EXPECT_EQ(viewing, "Hide &status");
      EXPECT_EQ(viewedText, endText);
      EXPECT_GT(viewedFill, look.bar.area * 3 / 4);
    }
    TrkTrackerGUIC::DestroyInstance();
    gui_ = nullptr;
    progress_ = nullptr;
  }
}

// After OK on the confirmation the window goes from the question to the
// progress screen without showing itself any smaller in between: every
// size the X window takes is at least as tall as the screen's.
TEST_F(ProgressDisplayTest, AfterOkTheWindowGoesToTheProgressScreenWithoutShrinking) {
  uitest::UiContextC context({{"UserInteractionLevel", "Full"}, {"InventoryType", "Machine"}});
  gui_ = TrkTrackerGUIC::CreateInstance(nullptr, StringC("Inventory", "ascii"));
  ASSERT_NE(gui_, nullptr);
  main_ = static_cast<HWND>(gui_->GetMainWindow());
  ::Window xmain = 0;
  displaytest::WhenTitled(peer_, TextOf(main_), [&](::Window shown) {
    xmain = shown;
    XSelectInput(peer_, xmain, StructureNotifyMask);
    XSync(peer_, False);
    displaytest::Keys(peer_, xmain, {}, XK_Return);
  });
  ASSERT_TRUE(gui_->Confirm());
  ASSERT_NE(xmain, 0u);
  gui_->SetUpProgress();
  progress_ = static_cast<ngw_ProgressInteractionC*>(gui_->GetProgress());
  ASSERT_NE(progress_, nullptr);
  Text("Initialising");
  gui_->CompleteStep(true);
  Text("Searching for hardware");
  const LookT look = Look("after-ok");
  ExpectScreenShown(look);
  std::vector<int> heights;
  XSync(peer_, False);
  while (XPending(peer_) > 0) {
    XEvent event;
    XNextEvent(peer_, &event);
    if (event.type == ConfigureNotify && event.xconfigure.window == xmain) {
      heights.push_back(event.xconfigure.height);
    }
  }
  for (const int height : heights) {
    EXPECT_GE(height, look.screenBottom) << "the window shrank to " << height << " pixels";
  }
  TrkTrackerGUIC::DestroyInstance();
  gui_ = nullptr;
  progress_ = nullptr;
}

// The confirmation is mapped at the size it keeps: nobody sees the window
// grow from its heading to the whole question (on a busy machine that
// took seconds).
TEST_F(ProgressDisplayTest, TheConfirmationIsMappedAtItsFinalSize) {
  uitest::UiContextC context({{"UserInteractionLevel", "Full"}, {"InventoryType", "Machine"}});
  XSelectInput(peer_, DefaultRootWindow(peer_), SubstructureNotifyMask);
  XSync(peer_, False);
  gui_ = TrkTrackerGUIC::CreateInstance(nullptr, StringC("Inventory", "ascii"));
  ASSERT_NE(gui_, nullptr);
  main_ = static_cast<HWND>(gui_->GetMainWindow());
  // Each top-level X window's size as the events tell it, and its size
  // when it was mapped.
  std::map<::Window, std::pair<int, int>> sizes;
  std::map<::Window, std::pair<int, int>> mappedAt;
  const auto read = [&] {
    XSync(peer_, False);
    while (XPending(peer_) > 0) {
      XEvent event;
      XNextEvent(peer_, &event);
      if (event.type == CreateNotify) {
        sizes[event.xcreatewindow.window] = {event.xcreatewindow.width, event.xcreatewindow.height};
      } else if (event.type == ConfigureNotify) {
        sizes[event.xconfigure.window] = {event.xconfigure.width, event.xconfigure.height};
      } else if (event.type == MapNotify && mappedAt.count(event.xmap.window) == 0) {
        mappedAt[event.xmap.window] = sizes[event.xmap.window];
      }
    }
  };
  std::pair<int, int> mapped{-1, -1};
  std::pair<int, int> shown{-1, -1};
  displaytest::WhenTitled(peer_, TextOf(main_), [&](::Window xmain) {
    ngw_PumpPendingMessages(nullptr);
    displaytest::ExpectShowsCanvas(peer_, xmain, main_, "confirmation");
    read();
    if (mappedAt.count(xmain) != 0) mapped = mappedAt[xmain];
    XWindowAttributes attributes{};
    (void)XGetWindowAttributes(peer_, xmain, &attributes);
    shown = {attributes.width, attributes.height};
    displaytest::Keys(peer_, xmain, {}, XK_Return);
  });
  EXPECT_TRUE(gui_->Confirm());
  XSelectInput(peer_, DefaultRootWindow(peer_), 0);
  EXPECT_NE(shown.first, -1) << "the confirmation did not show";
  EXPECT_EQ(mapped, shown) << "mapped at " << mapped.first << "x" << mapped.second << ", shown at "
                           << shown.first << "x" << shown.second;
  TrkTrackerGUIC::DestroyInstance();
  gui_ = nullptr;
  progress_ = nullptr;
}

// Where the main window stands on an X server of the test's own (started
// with the environment settings env, the pointer put at pointer), as the
// status level shows it; the server is stopped again. The window's place
// is set once a process, so the test runs in a process of its own.
RECT ProgressDisplayTest::MainWindowOnServer(const std::string& env, POINT pointer) {
  const std::string folder = std::string(WY_DISPLAY_SERVERS) + "/own-" + std::to_string(getpid());
  const std::string script = std::string(WY_SERVER_SCRIPTS) + "/xvfb.py";
  RECT placed{-1, -1, -1, -1};
  EXPECT_EQ(std::system((env + " python3 " + script + " start " + folder + " >/dev/null").c_str()),
            0);
  const displaytest::ServerT own = displaytest::ReadServer(folder);
  EXPECT_TRUE(own.unavailable.empty()) << own.unavailable;
  if (!own.display.empty()) ShowOn(own.display, pointer, &placed);
  EXPECT_EQ(std::system(("python3 " + script + " stop " + folder).c_str()), 0);
  return placed;
}

void ProgressDisplayTest::ShowOn(const std::string& display, POINT pointer, RECT* placed) {
  XCloseDisplay(peer_);
  peer_ = nullptr;
  Connect(display);
  ASSERT_NE(peer_, nullptr);
  XWarpPointer(peer_, 0, DefaultRootWindow(peer_), 0, 0, 0, 0, pointer.x, pointer.y);
  XSync(peer_, False);
  {
    uitest::UiContextC context({{"UserInteractionLevel", "Status"}, {"InventoryType", "Machine"}});
    Begin(false);
    ASSERT_FALSE(HasFatalFailure());
    Text("Initialising");
    ngw_PumpPendingMessages(nullptr);
    const ::Window xmain = displaytest::WaitForTitled(peer_, TextOf(main_));
    ASSERT_NE(xmain, 0u);
    EXPECT_TRUE(displaytest::PumpUntil([&] {
      XSync(peer_, False);
      return displaytest::Viewable(peer_, xmain);
    }));
    XWindowAttributes attributes{};
    EXPECT_NE(XGetWindowAttributes(peer_, xmain, &attributes), 0);
    int left = 0;
    int top = 0;
    ::Window child = 0;
    XTranslateCoordinates(peer_, xmain, DefaultRootWindow(peer_), 0, 0, &left, &top, &child);
    *placed = RECT{left, top, left + attributes.width, top + attributes.height};
    TrkTrackerGUIC::DestroyInstance();
    gui_ = nullptr;
    progress_ = nullptr;
  }
  XCloseDisplay(peer_);
  peer_ = nullptr;
}

// On a screen of another size than the one a program would assume, the
// main window stands at that screen's middle: its right edge 244 pixels
// right of the middle, its top 177 pixels above it.
TEST_F(ProgressDisplayTest, TheMainWindowStandsAtTheMiddleOfTheScreenItRunsOn) {
  if (displaytest::RanAlone()) return;
  const RECT placed = MainWindowOnServer("WY_XVFB_SCREEN=1280x1024x24", POINT{10, 10});
  // The X window is the client area: the frame (3 pixels) and the
  // caption (18) lie around it.
  EXPECT_NEAR(placed.right, 1280 / 2 + 244, 4);
  EXPECT_NEAR(placed.top, 1024 / 2 - 177, 24);
}

// On two monitors side by side (Xinerama, no primary one named) the main
// window stands wholly on the monitor that holds the pointer, at its
// middle, never across the seam between them.
TEST_F(ProgressDisplayTest, OnTwoMonitorsTheMainWindowStandsWhollyOnOne) {
  if (displaytest::RanAlone()) return;
  // The pointer on the right-hand monitor (800..1440).
  const RECT placed = MainWindowOnServer("WY_XEPHYR_HEADS=800x600,640x480", POINT{1100, 300});
  EXPECT_GE(placed.left, 800) << "the window crosses the seam at 800";
  EXPECT_LE(placed.right, 1440);
  EXPECT_GE(placed.top, 0);
  EXPECT_LE(placed.bottom, 480);
  EXPECT_NEAR(placed.right, 800 + 640 / 2 + 244, 4);
}

// Pumps the thread's messages until done says so, for at most limit.
bool PumpFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    ngw_PumpPendingMessages(nullptr);
    usleep(10000);
  }
  return done();
}

// A window manager iconifies the main window at the final dialog and maps
// it back: the window is painted whole again, and a click on "View status"
// then changes what it shows within a second. Once under a real window
// manager (started first, as
// on a desktop), which also offers no maximise for the window, once with
// a stand-in that unmaps and maps the window as a window manager does.
TEST_F(ProgressDisplayTest, AfterMinimiseAndRestoreTheFinalDialogAnswersTheMouse) {
  for (const bool real : {true, false}) {
    SCOPED_TRACE(real ? "openbox" : "a window manager stand-in");
    std::unique_ptr<displaytest::DesktopProgramC> manager;
    if (real) {
      manager = std::make_unique<displaytest::DesktopProgramC>(
          std::getenv("DISPLAY"), std::vector<std::string>{"openbox", "--sm-disable"});
      std::string why;
      if (!manager->Running(&why)) GTEST_SKIP() << why;
      ASSERT_TRUE(displaytest::WaitForSelectionOwner(peer_, "WM_S0"))
          << "openbox did not take the screen";
      ASSERT_TRUE(displaytest::WaitForWindowManager(peer_, std::chrono::seconds(60)))
          << "openbox took the screen but framed no window within a minute";
    }
    uitest::UiContextC context(
        {{"UserInteractionLevel", "Full"}, {"InventoryType", "Machine"}, {"Hardware", "True"}});
    Begin(true);
    ASSERT_FALSE(HasFatalFailure());
    Text("Searching for hardware");
    gui_->CompleteStep(true);
    bool clicked = false;
    bool changed = false;
    // The steps run inside the final dialog's own loop, once it is shown
    // (looked for again from a timer while it is not).
    int tries = 40;
    std::function<void()> act;
    act = [&] {
      ngw_PumpPendingMessages(nullptr);
      const HWND toggle = FindControl(main_, kNgwCommandViewStatus);
      XSync(peer_, False);
      const ::Window xmain =
          displaytest::FindTitled(peer_, DefaultRootWindow(peer_), TextOf(main_));
      if (toggle == nullptr || IsWindowVisible(toggle) == 0 ||
          !displaytest::Viewable(peer_, xmain)) {
        if (--tries > 0) {
          displaytest::WhileShown(act);
        } else {
          displaytest::GiveUp("the final dialog did not show");
        }
        return;
      }
      if (real) {
        // Openbox offers what the window's hints allow: no maximise.
        std::vector<long> allowed;
        (void)PumpFor(
            [&] {
              XSync(peer_, False);
              allowed =
                  displaytest::PropertyNumbers(peer_, xmain, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM);
              return !allowed.empty();
            },
            std::chrono::seconds(2));
        std::vector<std::string> actions;
        for (const long atom : allowed) {
          char* name = XGetAtomName(peer_, static_cast<Atom>(atom));
          actions.emplace_back(name != nullptr ? name : "");
          if (name != nullptr) XFree(name);
        }
        EXPECT_NE(std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_MINIMIZE"),
                  actions.end());
        EXPECT_EQ(std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_MAXIMIZE_HORZ"),
                  actions.end());
        EXPECT_EQ(std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_MAXIMIZE_VERT"),
                  actions.end());
        XIconifyWindow(peer_, xmain, DefaultScreen(peer_));
      } else {
        XUnmapWindow(peer_, xmain);
      }
      XSync(peer_, False);
      EXPECT_TRUE(PumpFor([&] { return IsIconic(main_) != 0; }, std::chrono::seconds(5)))
          << "the window was not minimised";
      if (real) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = xmain;
        event.xclient.message_type = XInternAtom(peer_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager, as a user's click on a task bar
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(peer_, DefaultRootWindow(peer_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
      } else {
        XMapWindow(peer_, xmain);
      }
      XSync(peer_, False);
      EXPECT_TRUE(PumpFor(
          [&] {
            XSync(peer_, False);
            return IsIconic(main_) == 0 && displaytest::Viewable(peer_, xmain);
          },
          std::chrono::seconds(5)))
          << "the window was not restored";
      // The restored window shows its canvas whole.
      PngImageT before;
      const auto showsCanvas = [&] {
        const CanvasT* canvas = HeadlessBackend().Canvas(main_);
        XSync(peer_, False);
        if (canvas == nullptr) return false;
        before = displaytest::Grab(peer_, xmain, canvas->width, canvas->height);
        return before.rgb == canvas->rgb;
      };
      if (!PumpFor(showsCanvas, std::chrono::seconds(2))) {
        const std::string out = std::string(WY_BINARY_DIR) + "/restored.actual.png";
        (void)WritePng(out, before);
        ADD_FAILURE() << "the restored window does not show its canvas; see " << out;
      }
      const RECT at = InTopLevel(toggle, main_);
      displaytest::ClickAt(peer_, xmain, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
      clicked = true;
      XWindowAttributes attributes{};
      changed = PumpFor(
          [&] {
            XSync(peer_, False);
            (void)XGetWindowAttributes(peer_, xmain, &attributes);
            return displaytest::Grab(peer_, xmain, attributes.width, attributes.height).rgb !=
                   before.rgb;
          },
          std::chrono::seconds(1));
      // The dialog's loop ends (it answers its default).
      PostQuitMessage(0);
    };
    displaytest::WhileShown(act);
    gui_->ShowSuccess();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(changed) << "a click on View status changed nothing within a second";
    TrkTrackerGUIC::DestroyInstance();
    gui_ = nullptr;
    progress_ = nullptr;
  }
}

// The progress screen's Cancel during tracking, as a user at the display
// gives it: at the full level a click on the button bar's Cancel, Escape
// and the window manager's close box each set the run's cancel flag at
// once (the run then ends as cancelled: the Cancel asks nothing more) and
// log that the user ended it; at the status level Cancel is greyed and a
// click on it leaves the run going.
TEST_F(ProgressDisplayTest, CancelDuringTrackingCancelsTheRunAtTheFullLevelOnly) {
  const auto clickCancel = [](Display* peer, ::Window xmain, const RECT& cancel) {
    displaytest::ClickAt(peer, xmain, (cancel.left + cancel.right) / 2,
                         (cancel.top + cancel.bottom) / 2);
  };
  struct CaseT {
    const char* name;
    const char* level;
    std::function<void(Display*, ::Window, const RECT&)> act;
    bool cancels;
  } cases[] = {
      {"a click on Cancel", "Full", clickCancel, true},
      {"Escape", "Full",
       [](Display* peer, ::Window xmain, const RECT&) {
         displaytest::Keys(peer, xmain, {}, XK_Escape);
       },
       true},
      {"the close box", "Full",
       [](Display* peer, ::Window xmain, const RECT&) { displaytest::CloseRequest(peer, xmain); },
       true},
      {"a click on the greyed Cancel", "Status", clickCancel, false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const bool full = std::strcmp(c.level, "Full") == 0;
    uitest::UiContextC context({{"UserInteractionLevel", c.level},
                                {"InventoryType", "Machine"},
                                {"Hardware", "True"},
                                {"Upload", "True"}});
    CapturedLogC log;
    Begin(full);
    ASSERT_FALSE(HasFatalFailure());
    gui_->CompleteStep(true);
    Text("Searching for hardware");
    gui_->SetProgressRange(4);
    gui_->StepProgress();
    const LookT look = Look(std::string("cancel-") + c.level);
    ExpectScreenShown(look);

    // The button bar's Cancel (the screen's own one stays hidden).
    const HWND cancel = FindControl(main_, kNgwButtonCancel);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(IsWindowEnabled(cancel) != 0, full);
    const ::Window xmain = displaytest::WaitForTitled(peer_, TextOf(main_));
    ASSERT_NE(xmain, 0u);
    EXPECT_FALSE(TrkTrackerGUIC::IsCancelled());
    c.act(peer_, xmain, InTopLevel(cancel, main_));
    XSync(peer_, False);
    // The tracker's own pump, as its trackers turn it between entries;
    // a click that must change nothing is given a moment.
    const auto cancelled = [] {
      TrkTrackerGUIC::ProcessMessages();
      return TrkTrackerGUIC::IsCancelled();
    };
    if (c.cancels) {
      EXPECT_TRUE(displaytest::PumpUntil(cancelled));
    } else {
      for (int i = 0; i < 30 && !cancelled(); ++i) usleep(10000);
      EXPECT_FALSE(TrkTrackerGUIC::IsCancelled());
    }
    EXPECT_EQ(log.All().find("Inventory tracking terminated by user") != std::string::npos,
              c.cancels)
        << log.All();
    TrkTrackerGUIC::DestroyInstance();
    TrkTrackerGUIC::ClearCancelled();
    gui_ = nullptr;
    progress_ = nullptr;
  }
}

}  // namespace
