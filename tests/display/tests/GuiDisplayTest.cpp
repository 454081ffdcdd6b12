// The graphical interface on a desktop display: the GUI manager's progress
// screen, main window and message box shown on a real X server equal their
// canvases and (in the built-in font) the golden pictures of the headless
// tests pixel for pixel,
// a user's keys and close box answer the box, the questions, the directory
// dialog and the authentication request return what the user typed and
// clicked, and the tracker's icon in a notification area opens its menu,
// whose items show and hide the main window, as double clicks on it do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "os/platform/PlatformC.h"
#include "os/window/FontProvider.h"
#include "os/window/Gdi.h"
#include "os/window/ShellDialogs.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "tests/display/tests/DisplayTestSupport.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TestLogC.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "ui/ngw_AuthRequestInteractionC.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_ChildMsgBoxC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/ngw_ProgressInteractionC.h"
#include "ui/ngw_QueryInteractionC.h"
#include "ui/ngw_SelDirChildDlgBoxC.h"
#include "ui/tests/GoldenScenes.h"
#include "ui/tests/UiTestSupport.h"

// Xlib's headers come last: their macros (None, Bool, Status) must not
// reach the others.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using displaytest::DisplayTestBase;

std::string TitleOf(HWND window) {
  char title[256] = {};
  (void)GetWindowTextA(window, title, sizeof title);
  return title;
}

// The X window that shows a top-level window of the layer.
::Window XWindowOf(Display* peer, HWND window) {
  return displaytest::WaitForTitled(peer, TitleOf(window));
}

class GuiDisplayTest : public DisplayTestBase {
 protected:
  void SetUp() override {
    DisplayTestBase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    MakeManager();
  }
  void TearDown() override {
    manager_.reset();
    state_.DeleteFonts();
    TearDownFonts();
    DisplayTestBase::TearDown();
  }
  // A fresh GUI manager, with a main window of its own.
  void MakeManager() {
    manager_.reset();
    manager_ = std::make_unique<ngw_InteractionManagerC>(&state_, "Inventory");
  }
  HWND MainWindow() const { return state_.mainWindow; }
  // The state's three fonts in a face of the machine, measured as the
  // state measures its own.
  void UseFace(const char* face) {
    state_.DeleteFonts();
    HDC dc = GetDC(GetDesktopWindow());
    ASSERT_NE(dc, nullptr);
    struct FontT {
      HFONT* font;
      int32_t height;
      int32_t weight;
      int32_t* charWidth;
      int32_t* lineHeight;
    } fonts[] = {
        {&state_.normalFont, 13, 0, &state_.normalCharWidth, &state_.normalLineHeight},
        {&state_.boldFont, 13, FW_BOLD, &state_.boldCharWidth, &state_.boldLineHeight},
        {&state_.largeBoldFont, 13 * 9 / 8, FW_BOLD, &state_.largeCharWidth,
         &state_.largeLineHeight},
    };
    for (const FontT& f : fonts) {
      *f.font = CreateFontA(f.height, 0, 0, 0, f.weight, 0, 0, 0, 0, 0, 0, 0, 0, face);
      const HGDIOBJ old = SelectObject(dc, *f.font);
      TEXTMETRICA metrics;
      ASSERT_TRUE(GetTextMetricsA(dc, &metrics));
      *f.charWidth = metrics.tmAveCharWidth;
      *f.lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
      (void)SelectObject(dc, old);
    }
    (void)ReleaseDC(GetDesktopWindow(), dc);
    state_.dialogWidth = std::max(68 * state_.normalCharWidth, 344);
    state_.dialogHeight = 17 * state_.normalLineHeight;
  }
  // The golden pictures are drawn in the built-in font, as headless: the
  // machine's fonts, in which a desktop draws what the state's faces lack,
  // are set aside, and the state's fonts made again without them.
  void UseBuiltInFont() {
    EnsureSystemFonts();
    hiddenFonts_ = SetFontProvider(nullptr);
    UseFace("MS Sans Serif");
  }
  void TearDownFonts() {
    if (hiddenFonts_ != nullptr) (void)SetFontProvider(hiddenFonts_);
    hiddenFonts_ = nullptr;
  }
  // The main window on the display shows its canvas, and the canvas is the
  // golden picture.
  void ExpectShowsGolden(const std::string& golden) {
    ASSERT_TRUE(IsWindowVisible(MainWindow()));
    uitest::ExpectGoldenCanvas(MainWindow(), golden);
    const ::Window shown = XWindowOf(peer_, MainWindow());
    ASSERT_NE(shown, 0u) << "no X window titled " << TitleOf(MainWindow());
    displaytest::ExpectShowsCanvas(peer_, shown, MainWindow(), golden + ".x11");
  }

  uitest::UiContextC context_;
  uitest::StillActivityC still_;
  ngw_GUIStateC state_;
  std::unique_ptr<ngw_InteractionManagerC> manager_;
  FontProviderI* hiddenFonts_ = nullptr;
};

TEST_F(GuiDisplayTest, TheProgressScreenAndTheMainWindowShowTheirGoldenPictures) {
  UseBuiltInFont();
  ASSERT_FALSE(HasFatalFailure());
  struct CaseT {
    const char* golden;
    std::function<void()> build;
  } cases[] = {
      {"progress-screen",
       [this] {
         uitest::ShowGoldenTransfer(
             static_cast<ngw_ProgressInteractionC*>(manager_->GetInteraction(kNgiProgress)));
       }},
      {"main-window",
       [this] {
         uitest::PlaceGoldenStubs(MainWindow());
         ShowWindow(MainWindow(), SW_SHOW);
       }},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.golden);
    MakeManager();
    c.build();
    ngw_PumpPendingMessages(nullptr);
    ExpectShowsGolden(c.golden);
    uitest::DestroyStubs();
  }
  EXPECT_TRUE(DesktopDisplayLoaded());
}

// The Yes/No box the GUI manager runs: the golden picture on the display,
// answered by a user's keys and the window manager's close request.
TEST_F(GuiDisplayTest, TheMessageBoxShowsItsGoldenPictureAndTheUsersInputAnswersIt) {
  UseBuiltInFont();
  ASSERT_FALSE(HasFatalFailure());
  struct CaseT {
    const char* name;
    std::function<void(Display*, ::Window)> act;
    int32_t answer;
  } cases[] = {
      {"Escape: No",
       [](Display* peer, ::Window window) { displaytest::Keys(peer, window, {}, XK_Escape); }, 2},
      // The focus goes from Yes, the default, to No.
      {"Tab and Enter: No",
       [](Display* peer, ::Window window) {
         displaytest::Keys(peer, window, {}, XK_Tab);
         displaytest::Keys(peer, window, {}, XK_Return);
       },
       2},
      {"Alt and the underlined letter: No",
       [](Display* peer, ::Window window) { displaytest::Keys(peer, window, {XK_Alt_L}, XK_n); },
       2},
      {"Enter: the default, Yes",
       [](Display* peer, ::Window window) { displaytest::Keys(peer, window, {}, XK_Return); }, 4},
      {"the close box: No", &displaytest::CloseRequest, 2},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    MakeManager();
    bool shown = false;
    displaytest::WhileShown([&] {
      ngw_PumpPendingMessages(nullptr);
      ExpectShowsGolden("yes-no-box");
      const ::Window window = XWindowOf(peer_, MainWindow());
      if (window == 0) return;
      shown = true;
      c.act(peer_, window);
      XSync(peer_, False);
    });
    EXPECT_EQ(manager_->GetDialogHolder().Run(uitest::MakeGoldenYesNoBox(&state_, manager_.get())),
              c.answer);
    EXPECT_TRUE(shown);
    manager_->GetDialogHolder().CloseCurrent();
  }
  EXPECT_TRUE(IsInputDesktopCurrent());
}

// Expects every static and button under window to have room for its text
// as its font measures it; returns how many were drawn in face.
int ExpectTextsWhole(HWND window, const char* face) {
  int inFace = 0;
  HWND children[64];
  const int count = GetChildWindows(window, children, 64);
  for (int i = 0; i < count; ++i) {
    const HWND child = children[i];
    inFace += ExpectTextsWhole(child, face);
    char text[512] = {}, kind[32] = {};
    (void)GetWindowTextA(child, text, sizeof text);
    (void)GetClassNameA(child, kind, sizeof kind);
    const bool button = std::strcmp(kind, "Button") == 0;
    if (text[0] == '\0' || !IsWindowVisible(child) ||
        (!button && std::strcmp(kind, "Static") != 0)) {
      continue;
    }
    SCOPED_TRACE(std::string(kind) + " \"" + text + "\"");
    RECT client{};
    EXPECT_TRUE(GetClientRect(child, &client));
    const auto font = reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0));
    HDC dc = GetDC(GetDesktopWindow());
    const HGDIOBJ old = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    char drawn[kLfFaceSize] = {};
    (void)GetTextFaceA(dc, sizeof drawn, drawn);
    if (std::strcmp(drawn, face) == 0) ++inFace;
    RECT measured{0, 0, client.right, 0};
    (void)DrawTextA(dc, text, -1, &measured,
                    DT_CALCRECT | (button ? DT_SINGLELINE : DT_WORDBREAK | DT_EXPANDTABS));
    (void)SelectObject(dc, old);
    (void)ReleaseDC(GetDesktopWindow(), dc);
    EXPECT_LE(measured.right, client.right);
    EXPECT_LE(measured.bottom, client.bottom);
  }
  return inFace;
}

// The Yes/No box in a proportional face of the machine: each text has
// room for its glyphs' own advances, and the display shows the canvas.
TEST_F(GuiDisplayTest, AYesNoBoxInAProportionalFaceHasRoomForItsTexts) {
  EnsureSystemFonts();
  ASSERT_NE(CurrentFontProvider(), nullptr);
  UseFace("DejaVu Sans");
  ASSERT_FALSE(HasFatalFailure());
  MakeManager();
  bool shown = false;
  displaytest::WhileShown([&] {
    ngw_PumpPendingMessages(nullptr);
    const ::Window window = XWindowOf(peer_, MainWindow());
    if (window == 0) return;
    shown = true;
    EXPECT_GE(ExpectTextsWhole(MainWindow(), "DejaVu Sans"), 3);  // the body, Yes and No
    displaytest::ExpectShowsCanvas(peer_, window, MainWindow(), "yes-no-box-dejavu.x11");
    displaytest::Keys(peer_, window, {}, XK_Escape);
    XSync(peer_, False);
  });
  EXPECT_EQ(manager_->GetDialogHolder().Run(uitest::MakeGoldenYesNoBox(&state_, manager_.get())),
            2);
  EXPECT_TRUE(shown);
  manager_->GetDialogHolder().CloseCurrent();
}

// The dialogs a run may ask on the display, answered by a user's typing
// and clicks through the X server: each returns what the user gave.
class DialogDisplayTest : public GuiDisplayTest {
 protected:
  // A click on a control of the main window.
  void Click(::Window xmain, HWND control) {
    ASSERT_NE(control, nullptr);
    displaytest::ClickOn(peer_, xmain, MainWindow(), control);
  }
  std::string TextOfControl(int id) { return TitleOf(displaytest::FindControl(MainWindow(), id)); }
  HWND Button(uint16_t id) {
    return manager_->GetButtonBar()->GetButton(ngw_ButtonWindowC::kDialogSet, id);
  }
  // Runs the user's steps, each once the main window is on the display
  // and in front again (a window the step before opened is gone).
  void User(std::vector<std::function<void(::Window)>> steps, int tries = 25) {
    if (steps.empty()) return;
    displaytest::WhileShown([this, steps, tries] {
      XSync(peer_, False);
      const ::Window xmain =
          displaytest::FindTitled(peer_, DefaultRootWindow(peer_), TitleOf(MainWindow()));
      if (!displaytest::Viewable(peer_, xmain) || GetForegroundWindow() != MainWindow()) {
        if (tries > 1) {
          User(steps, tries - 1);
        } else {
          displaytest::GiveUp("the main window is not in front");
        }
        return;
      }
      steps.front()(xmain);
      XSync(peer_, False);
      User(std::vector<std::function<void(::Window)>>(steps.begin() + 1, steps.end()));
    });
  }
};

TEST_F(DialogDisplayTest, QuestionsTakeTheUsersClicks) {
  auto* query = static_cast<ngw_QueryInteractionC*>(manager_->GetInteraction(1));
  const ngi_OutputStringC message("Count the installed products?");
  const ngi_OutputStringC title("Products");
  const ngi_OutputStringC label("&Include updates");
  const ngi_OutputStringC options("First;Second;Third");
  uint8_t checked = 0;
  int32_t selection = 0;
  struct CaseT {
    const char* name;
    std::function<int32_t()> ask;
    uint16_t control;  // clicked first (0: none)
    uint16_t button;   // then this button of the bar
    int32_t answer;
  } cases[] = {
      {"Yes/No: No",
       [&] { return query->AskMessage(0x6, 4, &message, &title, nullptr, nullptr, nullptr); }, 0,
       kNgwButtonNo, 2},
      {"Yes/No: Yes",
       [&] { return query->AskMessage(0x6, 2, &message, &title, nullptr, nullptr, nullptr); }, 0,
       kNgwButtonYes, 4},
      {"a check box ticked, OK",
       [&] {
         return query->AskCheckbox(0x9, 1, &checked, &message, &title, &label, nullptr, nullptr,
                                   nullptr);
       },
       8005, kNgwButtonOk, 8},
      {"the second option chosen, OK",
       [&] {
         return query->AskRadioSelection(0x9, 1, &message, &title, &options, &selection, nullptr,
                                         nullptr, nullptr);
       },
       8007, kNgwButtonOk, 8},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    User({[&](::Window xmain) {
            if (c.control != 0) Click(xmain, displaytest::FindControl(MainWindow(), c.control));
          },
          [&](::Window xmain) { Click(xmain, Button(c.button)); }});
    EXPECT_EQ(c.ask(), c.answer);
  }
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(selection, 1);
}

// The directory dialog over a machine whose D: is a folder of the test:
// a typed path, or a drive chosen in the folder browser (its own window
// on the display), reaches the caller's buffer with OK; Cancel in the
// browser and then in the dialog leaves it as it was.
TEST_F(DialogDisplayTest, TheDirectoryDialogReturnsTheTypedOrBrowsedPath) {
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[drives]\nC = root\nD = ddrive\n");
  machine.Write("root/.keep", "");
  machine.Write("ddrive/Apps/.keep", "");
  ScopedPlatformC platform(machine.Path());
  auto* files = static_cast<ngw_FileSystemInteractionC*>(manager_->GetInteraction(3));
  const ngi_OutputStringC heading("Installation folder");
  // The folder browser's own button, clicked on its window.
  const auto browserButton = [this](int id) {
    displaytest::WhenTitled(peer_, "Browse for Folder", [this, id](::Window xbrowser) {
      const HWND browser = GetForegroundWindow();
      displaytest::Keys(peer_, xbrowser, {}, XK_Home);
      displaytest::Keys(peer_, xbrowser, {}, XK_Down);
      displaytest::ClickOn(peer_, xbrowser, browser, displaytest::FindControl(browser, id));
    });
  };
  struct CaseT {
    const char* name;
    std::vector<std::function<void(::Window)>> user;
    int32_t answer;
    const char* directory;
  } cases[] = {
      {"a typed path",
       {[this](::Window xmain) { displaytest::Type(peer_, xmain, "D:\\Apps\\new"); },
        [this](::Window xmain) { Click(xmain, Button(kNgwButtonOk)); }},
       8,
       "D:\\Apps\\new"},
      {"a drive chosen in the browser",
       {[&](::Window xmain) {
          browserButton(IDOK);
          Click(xmain, displaytest::FindControl(MainWindow(), kNgwBrowseId));
        },
        [this](::Window xmain) { Click(xmain, Button(kNgwButtonOk)); }},
       8,
       "D:\\"},
      {"Cancel in the browser, then in the dialog",
       {[&](::Window xmain) {
          browserButton(IDCANCEL);
          Click(xmain, displaytest::FindControl(MainWindow(), kNgwBrowseId));
        },
        [this](::Window xmain) {
          EXPECT_EQ(TextOfControl(kNgwDirectoryEditId), "C:\\start");
          Click(xmain, Button(kNgwButtonCancel));
        }},
       1,
       "C:\\start"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[MAX_PATH] = "C:\\start";
    User(c.user);
    EXPECT_EQ(files->SelectDirectory(buffer, sizeof buffer, nullptr, &heading, 0x9, 8), c.answer);
    EXPECT_STREQ(buffer, c.directory);
  }
}

// The authentication request: the user name and password typed on the
// display reach the caller's buffers with a click on OK (and the list of
// saved credentials with the save box clicked); Cancel leaves them.
TEST_F(DialogDisplayTest, TheAuthenticationDialogReturnsTheTypedCredentials) {
  auto* auth = static_cast<ngw_AuthRequestInteractionC*>(manager_->GetInteraction(2));
  const ngi_OutputStringC resource("proxy.example:8080");
  const ngi_OutputStringC prompt("The proxy asks who you are");
  const ngi_OutputStringC label("&Save these details");
  struct CaseT {
    const char* name;
    bool tick;
    uint16_t button;
    bool ok;
    bool saved;
  } cases[] = {
      {"Cancel", false, kNgwButtonCancel, false, false},
      {"OK", false, kNgwButtonOk, true, false},
      {"the save box and OK", true, kNgwButtonOk, true, true},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    char user[32] = "before";
    char password[32] = "unchanged";
    uint8_t save = 0;
    User({[&](::Window xmain) {
            displaytest::Type(peer_, xmain, "alice");
            displaytest::Keys(peer_, xmain, {}, XK_Tab);
            displaytest::Type(peer_, xmain, "s3cret pw!");
          },
          [&](::Window xmain) {
            if (c.tick) Click(xmain, displaytest::FindControl(MainWindow(), 8005));
          },
          [&](::Window xmain) { Click(xmain, Button(c.button)); }});
    EXPECT_EQ(auth->AskCredentialsEx(user, sizeof user, password, sizeof password, &save, &label,
                                     &resource, &prompt),
              c.ok);
    EXPECT_STREQ(user, c.ok ? "alice" : "before");
    EXPECT_STREQ(password, c.ok ? "s3cret pw!" : "unchanged");
    StringC savedUser, savedPassword;
    EXPECT_EQ(auth->FindSavedCredentials(&resource, &savedUser, &savedPassword), c.saved);
  }
}

// The tracker at the "STATUS" level with its icon: the main window starts
// hidden, the icon docks with the tray manager, a right click on it opens
// the "TRAYMENU" popup, whose "&Show" and "&Hide" show and hide the main
// window on the display, and the icon docks again with a new manager.
class TrackerTrayTest : public DisplayTestBase {
 protected:
  TrackerTrayTest() : context_({{"UserInteractionLevel", "STATUS"}, {"ShowIcon", "True"}}) {}
  // Takes the tray with tray, then makes the tracker's front; its main
  // window, or null when the front could not be made.
  static HWND OpenWithTray(displaytest::TrayManagerC& tray) {
    tray.Take();
    TrkTrackerGUIC* gui = TrkTrackerGUIC::CreateInstance(nullptr, StringC("Inventory", "ascii"));
    return gui != nullptr ? static_cast<HWND>(gui->GetMainWindow()) : nullptr;
  }
  uitest::UiContextC context_;
};

// Clicks the menu's item at y once the menu is on the display (from a timer
// of the menu's own loop, tried again while it is not there yet); where
// (null: not asked) gets the menu's place on the screen.
void ClickMenuItemWhenOpen(Display* peer, int y, int tries, bool* clicked, POINT* where = nullptr) {
  displaytest::WhileShown([=] {
    XSync(peer, False);
    const ::Window menu = displaytest::FindTitled(peer, DefaultRootWindow(peer), "TRAYMENU");
    if (menu == 0) {
      if (tries > 0) ClickMenuItemWhenOpen(peer, y, tries - 1, clicked, where);
      return;
    }
    if (where != nullptr) {
      ::Window child = 0;
      int x = 0;
      int top = 0;
      XTranslateCoordinates(peer, menu, DefaultRootWindow(peer), 0, 0, &x, &top, &child);
      *where = POINT{x, top};
    }
    *clicked = true;
    displaytest::ClickAt(peer, menu, 20, y);
  });
}

TEST_F(TrackerTrayTest, ARightClickOnTheIconOpensTheMenuWhoseItemsShowAndHideTheMainWindow) {
  if (displaytest::RanAlone()) return;
  displaytest::TrayManagerC tray(std::getenv("DISPLAY"));
  HWND main = OpenWithTray(tray);
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(IsWindowVisible(main));
  // The icon alone brings the display (it opens alongside the run):
  // nothing else is shown yet.
  EXPECT_TRUE(displaytest::PumpUntil([] { return DesktopDisplayLoaded(); }, &tray));
  ASSERT_TRUE(displaytest::PumpUntil([&] { return tray.docked.size() == 1; }, &tray));

  struct StepT {
    const char* item;
    int y;  // within the menu's rows of 18 pixels
    bool shown;
  } steps[] = {{"&Show", 9, true}, {"&Hide", 27, false}};
  for (const StepT& step : steps) {
    SCOPED_TRACE(step.item);
    bool clicked = false;
    POINT menuAt{-1, -1};
    ClickMenuItemWhenOpen(peer_, step.y, 20, &clicked, &menuAt);
    displaytest::ClickAt(peer_, tray.docked[0], 5, 5, 3);
    EXPECT_TRUE(displaytest::PumpUntil(
        [&] { return clicked && (IsWindowVisible(main) != 0) == step.shown; }, &tray));
    EXPECT_TRUE(clicked) << "the menu did not open";
    // The menu opens where the icon was pressed: its bottom left corner
    // at the press.
    int pressX = 0;
    int pressY = 0;
    ::Window child = 0;
    XTranslateCoordinates(peer_, tray.docked[0], DefaultRootWindow(peer_), 5, 5, &pressX, &pressY,
                          &child);
    EXPECT_NEAR(menuAt.x, pressX, 2);
    EXPECT_LE(menuAt.y, pressY);
    EXPECT_GT(menuAt.y, pressY - 60);
    EXPECT_EQ(IsWindowVisible(main) != 0, step.shown);
    XSync(peer_, False);
    EXPECT_EQ(displaytest::Viewable(
                  peer_, displaytest::FindTitled(peer_, DefaultRootWindow(peer_), TitleOf(main))),
              step.shown);
    // The menu is gone.
    EXPECT_EQ(displaytest::FindTitled(peer_, DefaultRootWindow(peer_), "TRAYMENU"), 0u);
  }
  // A tray manager that comes again ("TaskbarCreated"): the icon docks
  // with it.
  displaytest::TrayManagerC again(std::getenv("DISPLAY"));
  again.Take();
  EXPECT_TRUE(displaytest::PumpUntil([&] { return again.docked.size() == 1; }, &again));
  TrkTrackerGUIC::DestroyInstance();
}

// The icon's menu left without a choice, and the icon's double click: a
// click on the greyed item leaves the menu open, Escape then closes it,
// as a click outside the menu does, and the main window stays hidden; a
// double click on the icon shows it, another hides it.
TEST_F(TrackerTrayTest, TheMenuClosesUnchosenAndADoubleClickOnTheIconTogglesTheWindow) {
  if (displaytest::RanAlone()) return;
  displaytest::TrayManagerC tray(std::getenv("DISPLAY"));
  HWND main = OpenWithTray(tray);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(displaytest::PumpUntil([&] { return tray.docked.size() == 1; }, &tray));
  const ::Window icon = tray.docked[0];
  const auto menuOpen = [this] {
    XSync(peer_, False);
    return displaytest::Viewable(
        peer_, displaytest::FindTitled(peer_, DefaultRootWindow(peer_), "TRAYMENU"));
  };
  // A menu that stays open holds the thread in its loop: it is told to
  // end (and the case fails) when it is still open two seconds on.
  std::function<void(int)> expectMenuCloses = [&](int tries) {
    displaytest::WhileShown([&, tries] {
      if (!menuOpen()) return;
      if (tries > 0) {
        expectMenuCloses(tries - 1);
      } else {
        displaytest::GiveUp("the menu stayed open");
      }
    });
  };
  struct CaseT {
    const char* name;
    std::function<void(bool* done)> act;
    bool shown;
  } cases[] = {
      {"the greyed item, then Escape",
       [&](bool* done) {
         displaytest::WhenTitled(peer_, "TRAYMENU", [&, done](::Window menu) {
           displaytest::ClickAt(peer_, menu, 20, 27);  // "&Hide", greyed while hidden
           displaytest::WhenTitled(peer_, "TRAYMENU", [&, done](::Window still) {
             displaytest::Keys(peer_, still, {}, XK_Escape);
             expectMenuCloses(10);
             *done = true;
           });
         });
         displaytest::ClickAt(peer_, icon, 5, 5, 3);
       },
       false},
      {"a click outside the menu",
       [&](bool* done) {
         displaytest::WhenTitled(peer_, "TRAYMENU", [&, done](::Window) {
           displaytest::ClickAt(peer_, DefaultRootWindow(peer_), 600, 20);
           expectMenuCloses(10);
           *done = true;
         });
         displaytest::ClickAt(peer_, icon, 5, 5, 3);
       },
       false},
      {"a double click on the icon",
       [&](bool* done) {
         displaytest::ClickAt(peer_, icon, 5, 5);
         displaytest::ClickAt(peer_, icon, 5, 5);
         *done = true;
       },
       true},
      {"another double click",
       [&](bool* done) {
         displaytest::ClickAt(peer_, icon, 5, 5);
         displaytest::ClickAt(peer_, icon, 5, 5);
         *done = true;
       },
       false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    bool done = false;
    c.act(&done);
    EXPECT_TRUE(displaytest::PumpUntil(
        [&] { return done && !menuOpen() && (IsWindowVisible(main) != 0) == c.shown; }, &tray));
    EXPECT_FALSE(menuOpen());
    EXPECT_EQ(IsWindowVisible(main) != 0, c.shown);
  }
  TrkTrackerGUIC::DestroyInstance();
}

// Where no tray takes the icon the user would see nothing of the run: at
// the "STATUS" level with `ShowIcon` the progress window shows from the
// start in its place and the log says why; in a real tray of the desktop
// (a toolkit's one) only the icon shows.
TEST_F(TrackerTrayTest, WithoutATrayTheWindowShowsAndInARealTrayOnlyTheIcon) {
  for (const bool withTray : {false, true}) {
    SCOPED_TRACE(withTray ? "in a real tray" : "without a tray");
    std::unique_ptr<displaytest::DesktopProgramC> tray;
    if (withTray) {
      tray = std::make_unique<displaytest::DesktopProgramC>(
          std::getenv("DISPLAY"),
          std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                   "pixel", "--width", "120", "--height", "30"});
      std::string why;
      if (!tray->Running(&why)) GTEST_SKIP() << why;
      ASSERT_TRUE(displaytest::WaitForSelectionOwner(peer_, "_NET_SYSTEM_TRAY_S0"))
          << "trayer took no notification area";
    }
    CapturedLogC log;
    TrkTrackerGUIC* gui = TrkTrackerGUIC::CreateInstance(nullptr, StringC("Inventory", "ascii"));
    ASSERT_NE(gui, nullptr);
    const HWND main = static_cast<HWND>(gui->GetMainWindow());
    gui->SetUpProgress();
    const auto mainShown = [&] {
      XSync(peer_, False);
      return displaytest::Viewable(
          peer_, displaytest::FindTitled(peer_, DefaultRootWindow(peer_), TitleOf(main)));
    };
    const auto iconDocked = [&] {
      XSync(peer_, False);
      for (const ::Window icon :
           displaytest::WindowsWithProperty(peer_, DefaultRootWindow(peer_), "_XEMBED_INFO")) {
        if (displaytest::Viewable(peer_, icon)) return true;
      }
      return false;
    };
    EXPECT_TRUE(displaytest::PumpUntil(withTray ? std::function<bool()>(iconDocked) : mainShown));
    EXPECT_EQ(gui->IsProgressShown(), !withTray);
    EXPECT_EQ(IsWindowVisible(main) != 0, !withTray);
    EXPECT_EQ(mainShown(), !withTray);
    EXPECT_EQ(iconDocked(), withTray);
    EXPECT_EQ(log.Count(kMsgTrkNoNotificationArea), withTray ? 0 : 1) << log.All();
    TrkTrackerGUIC::DestroyInstance();
  }
}

}  // namespace
