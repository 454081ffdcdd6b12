// The window layer on a desktop display: a real X server (Xvfb, started
// by the tests) shows the message box's canvas pixel for pixel, and the
// keys, the close box and the loss of the server reach the layer as a
// user's would, at once, and the notification area's icon shows its
// picture at the size the tray gives it. The dialogs' behaviour itself is
// tested headless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/msgqueue/RegisteredMessages.h"
#include "os/window/NotifyIcon.h"
#include "os/window/Resources.h"
#include "os/window/ShellDialogs.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "tests/display/tests/DisplayTestSupport.h"
#include "tests/support/PngImage.h"
#include "tests/support/RunClockC.h"

// Xlib's headers come last: their macros (None, Bool, Status) must not
// reach the others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using displaytest::DisplayTestBase;
using displaytest::Keys;
using displaytest::PumpUntil;
using displaytest::RanAlone;
using displaytest::ReadServer;
using displaytest::ServerT;
using displaytest::TrayManagerC;

std::vector<std::string> g_warnings;

void CollectWarning(OsDiagnosticE kind, std::string_view text) {
  if (kind == OsDiagnosticE::kWarning) g_warnings.emplace_back(text);
}

// A display that refuses the connection leaves the windows headless, and
// says so once.
TEST(DesktopDisplay, ADisplayThatRefusesLeavesTheWindowsHeadless) {
  if (RanAlone()) return;
  setenv("DISPLAY", ":4999", 1);
  const OsDiagnosticSinkT previous = SetOsDiagnosticSink(&CollectWarning);
  RequestDesktopDisplay();
  WNDCLASSA wc;
  wc.lpfnWndProc = &DefWindowProcA;
  wc.lpszClassName = "WyRefusedDisplayWindow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  for (int i = 0; i < 2; ++i) {
    HWND window = CreateWindowExA(0, "WyRefusedDisplayWindow", "Refused", 0, 0, 0, 50, 50, nullptr,
                                  nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    EXPECT_NE(HeadlessBackend().Canvas(window), nullptr);
    DestroyWindow(window);
  }
  SetOsDiagnosticSink(previous);
  EXPECT_FALSE(DesktopDisplayLoaded());
  EXPECT_FALSE(IsInputDesktopCurrent());
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_NE(g_warnings[0].find(":4999"), std::string::npos) << g_warnings[0];
  UnregisterClassA("WyRefusedDisplayWindow", nullptr);
}

class DesktopDisplayTest : public DisplayTestBase {
 protected:
  // Runs a message box; act runs once it is on the display, with its X
  // window.
  int RunBox(const char* caption, uint32_t type, const std::function<void(::Window)>& act) {
    displaytest::WhileShown([this, caption, act] {
      const ::Window window = displaytest::WaitForTitled(peer_, caption);
      if (window == 0) {
        ADD_FAILURE() << "no X window titled " << caption;
        return;
      }
      act(window);
      if (peer_ != nullptr) XSync(peer_, False);
    });
    return MessageBoxA(nullptr, "Start the inventory now?", caption, type);
  }
};

TEST_F(DesktopDisplayTest, TheBoxShowsItsCanvasAndTheUsersInputAnswersIt) {
  struct CaseT {
    const char* caption;
    uint32_t type;
    std::function<void(Display*, ::Window)> act;
    int answer;
  } cases[] = {
      // Tab moves the focus from Yes to No, Enter presses it.
      {"Tab and Enter", MB_YESNO,
       [](Display* peer, ::Window window) {
         Keys(peer, window, {}, XK_Tab);
         Keys(peer, window, {}, XK_Return);
       },
       IDNO},
      // Alt and the underlined letter.
      {"Alt mnemonic", MB_YESNO,
       [](Display* peer, ::Window window) { Keys(peer, window, {XK_Alt_L}, XK_n); }, IDNO},
      {"Escape", MB_OKCANCEL,
       [](Display* peer, ::Window window) { Keys(peer, window, {}, XK_Escape); }, IDCANCEL},
      // The window manager's close request.
      {"Close box", MB_OKCANCEL, &displaytest::CloseRequest, IDCANCEL},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.caption);
    bool compared = false;
    const int answer = RunBox(c.caption, c.type, [&](::Window window) {
      // The X window shows the canvas the layer painted, pixel for pixel.
      displaytest::ExpectShowsCanvas(peer_, window, GetForegroundWindow(),
                                     "display-" + std::to_string(c.type));
      compared = true;
      c.act(peer_, window);
    });
    EXPECT_TRUE(compared);
    EXPECT_EQ(answer, c.answer);
  }
  EXPECT_TRUE(IsInputDesktopCurrent());
}

// The session end each top-level window got.
std::vector<std::pair<uint32_t, LPARAM>> g_session;

LRESULT RecordSession(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYENDSESSION || message == WM_ENDSESSION) {
    g_session.emplace_back(message, lParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The X server ends while a dialog waits for the user: the windows go on
// headless, every top-level window gets the end of the session, and the
// dialog answers its default a second later.
TEST_F(DesktopDisplayTest, LosingTheServerEndsTheSessionAndTheDialogAnswersItsDefault) {
  if (RanAlone()) return;
  // A server of its own, which it stops.
  XCloseDisplay(peer_);
  peer_ = nullptr;
  const std::string folder = std::string(WY_DISPLAY_SERVERS) + "/lost-" + std::to_string(getpid());
  const std::string script = std::string(WY_SERVER_SCRIPTS) + "/xvfb.py";
  ASSERT_EQ(std::system(("python3 " + script + " start " + folder + " >/dev/null").c_str()), 0);
  const ServerT own = ReadServer(folder);
  ASSERT_FALSE(own.display.empty());
  Connect(own.display);

  WNDCLASSA wc;
  wc.lpfnWndProc = &RecordSession;
  wc.lpszClassName = "WyDisplayLossWindow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND main = CreateWindowExA(0, "WyDisplayLossWindow", "Main", WS_CAPTION, 10, 10, 200, 100,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  ShowWindow(main, SW_SHOW);
  UpdateWindow(main);
  EXPECT_TRUE(DesktopDisplayLoaded());

  std::chrono::steady_clock::time_point stopped;
  const int answer = RunBox("Lost", MB_YESNO | MB_DEFBUTTON2, [&](::Window) {
    XCloseDisplay(peer_);
    peer_ = nullptr;
    EXPECT_EQ(std::system(("python3 " + script + " stop " + folder).c_str()), 0);
    stopped = std::chrono::steady_clock::now();
  });
  const auto waited = std::chrono::steady_clock::now() - stopped;
  EXPECT_EQ(answer, IDNO);
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_FALSE(IsInputDesktopCurrent());
  EXPECT_FALSE(DesktopDisplayLoaded());

  // The process goes on headless: the window keeps its canvas and paints.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  const std::vector<std::pair<uint32_t, LPARAM>> expected{{WM_QUERYENDSESSION, ENDSESSION_LOGOFF},
                                                          {WM_ENDSESSION, ENDSESSION_LOGOFF}};
  EXPECT_EQ(g_session, expected);
  EXPECT_NE(HeadlessBackend().Canvas(main), nullptr);
  InvalidateRect(main, nullptr, 1);
  EXPECT_EQ(UpdateWindow(main), 1);
  DestroyWindow(main);
}

// What the icon's owner heard: its callback messages and "TaskbarCreated".
std::vector<std::pair<WPARAM, LPARAM>> g_iconMessages;
int g_taskbarCreated = 0;
constexpr uint32_t kIconMessage = 0x15D7;

LRESULT RecordIcon(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == kIconMessage) g_iconMessages.emplace_back(wParam, lParam);
  if (message == RegisterWindowMessageW(u"TaskbarCreated")) ++g_taskbarCreated;
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(DesktopDisplayTest, TrayIconsDockWithTheManagerAndTheirClicksReachTheirOwner) {
  WNDCLASSA wc;
  wc.lpfnWndProc = &RecordIcon;
  wc.lpszClassName = "WyTrayOwner";
  ASSERT_NE(RegisterClassA(&wc), 0);
  // A window shown opens the display; the icons' owner stays hidden.
  HWND shown = CreateWindowExA(0, "WyTrayOwner", "Shown", WS_CAPTION, 0, 0, 100, 50, nullptr,
                               nullptr, nullptr, nullptr);
  ShowWindow(shown, SW_SHOW);
  HWND owner =
      CreateWindowExA(0, "WyTrayOwner", "Owner", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(DesktopDisplayLoaded());

  NOTIFYICONDATAA data;
  data.cbSize = 504;
  data.hWnd = owner;
  data.uID = 7;
  data.uFlags = NIF_MESSAGE | NIF_TIP;
  data.uCallbackMessage = kIconMessage;
  std::strcpy(data.szTip, "Inventory");
  // Without a tray manager there is no notification area.
  EXPECT_EQ(Shell_NotifyIconA(NIM_ADD, &data), 0);

  const char* display = std::getenv("DISPLAY");
  {
    TrayManagerC manager(display);
    manager.Take();
    EXPECT_TRUE(PumpUntil([] { return g_taskbarCreated >= 2; }));  // both windows
    ASSERT_EQ(Shell_NotifyIconA(NIM_ADD, &data), 1);
    ASSERT_TRUE(PumpUntil([&] { return manager.docked.size() == 1; }, &manager));

    data.uFlags = NIF_TIP;
    std::strcpy(data.szTip, "Uploading");
    EXPECT_EQ(Shell_NotifyIconA(NIM_MODIFY, &data), 1);
    ASSERT_EQ(HeadlessBackend().TrayIcons().size(), 1u);
    EXPECT_EQ(HeadlessBackend().TrayIcons()[0].tip, "Uploading");

    // The pointer resting on the icon shows its tip, the new one, in the
    // layer's tool tip below and right of the icon.
    displaytest::PointAt(peer_, manager.docked[0], 5, 5);
    ::Window tip = 0;
    EXPECT_TRUE(PumpUntil(
        [&] {
          XSync(peer_, False);
          tip = displaytest::FindTitled(peer_, DefaultRootWindow(peer_), "Uploading");
          return displaytest::Viewable(peer_, tip);
        },
        &manager));
    int iconX = 0, iconY = 0, tipX = 0, tipY = 0;
    ::Window child = 0;
    XTranslateCoordinates(peer_, manager.docked[0], DefaultRootWindow(peer_), 0, 0, &iconX, &iconY,
                          &child);
    XTranslateCoordinates(peer_, tip, DefaultRootWindow(peer_), 0, 0, &tipX, &tipY, &child);
    EXPECT_GT(tipX, iconX);
    EXPECT_GT(tipY, iconY);

    // A click on the docked icon, which hides the tip.
    displaytest::ClickAt(peer_, manager.docked[0], 5, 5);
    ASSERT_TRUE(PumpUntil([] { return g_iconMessages.size() >= 2; }, &manager));
    EXPECT_EQ(g_iconMessages[0], (std::pair<WPARAM, LPARAM>{7, WM_LBUTTONDOWN}));
    EXPECT_EQ(g_iconMessages[1], (std::pair<WPARAM, LPARAM>{7, WM_LBUTTONUP}));
    EXPECT_TRUE(PumpUntil([&] {
      XSync(peer_, False);
      return !displaytest::Viewable(peer_, tip);
    }));
  }
  // A manager that comes again: the windows hear "TaskbarCreated" again.
  TrayManagerC again(display);
  again.Take();
  EXPECT_TRUE(PumpUntil([] { return g_taskbarCreated >= 4; }));
  EXPECT_EQ(Shell_NotifyIconA(NIM_DELETE, &data), 1);
  EXPECT_TRUE(HeadlessBackend().TrayIcons().empty());
  DestroyWindow(owner);
  DestroyWindow(shown);
  UnregisterClassA("WyTrayOwner", nullptr);
}

// Button releases the window got.
int g_releases = 0;

LRESULT CountReleases(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONUP) ++g_releases;
  return DefWindowProcA(window, message, wParam, lParam);
}

bool g_gaveUp = false;
// The clock of a click's answer: the test's processes and the X server,
// which stands still while they wait for a processor.
RunClockC* g_answerClock = nullptr;

void GiveUp(HWND, uint32_t, uintptr_t, uint32_t) {
  g_gaveUp = g_answerClock->Elapsed() >= std::chrono::seconds(1);
}

// A click with no input after it is answered at once, also when the
// layer's connection read its events while asking the server something
// else (here whether there is a notification area): the thread's wait
// must not wait on the connection for what Xlib holds already. Each
// click is waited for in the thread's own message wait (GetMessage), at
// most a second.
TEST_F(DesktopDisplayTest, AClickIsAnsweredAtOnceWithoutFurtherInput) {
  WNDCLASSA wc;
  wc.lpfnWndProc = &CountReleases;
  wc.lpszClassName = "WyClickWindow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND window = CreateWindowExA(0, "WyClickWindow", "Clicked", WS_CAPTION, 40, 40, 120, 80, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  const ::Window xwindow = displaytest::WaitForTitled(peer_, "Clicked");
  ASSERT_NE(xwindow, 0u);
  ASSERT_TRUE(PumpUntil([&] {
    XSync(peer_, False);
    return displaytest::Viewable(peer_, xwindow);
  }));
  NOTIFYICONDATAA probe;
  probe.hWnd = window;
  probe.uID = 1;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    g_releases = 0;
    g_gaveUp = false;
    displaytest::ClickAt(peer_, xwindow, 20 + round, 20);
    // The server has sent the events by now; a round trip of the layer
    // reads them (there is no tray manager: the icon is refused).
    EXPECT_EQ(Shell_NotifyIconA(NIM_ADD, &probe), 0);
    RunClockC start({0, displaytest::ServerProcess(std::getenv("DISPLAY"))});
    g_answerClock = &start;
    const uintptr_t timer = SetTimer(nullptr, 0, 50, &GiveUp);
    MSG msg;
    while (g_releases == 0 && !g_gaveUp && GetMessageA(&msg, nullptr, 0, 0) > 0) {
      DispatchMessageA(&msg);
    }
    KillTimer(nullptr, timer);
    g_answerClock = nullptr;
    EXPECT_EQ(g_releases, 1) << "the click was not answered within a second: " << start.Describe();
    EXPECT_LT(start.Elapsed(), std::chrono::milliseconds(1000)) << start.Describe();
  }
  DestroyWindow(window);
  UnregisterClassA("WyClickWindow", nullptr);
}

// How many colours a picture has.
size_t ColourCount(const PngImageT& picture) {
  std::vector<uint32_t> seen;
  for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
    const uint32_t colour =
        (uint32_t{picture.rgb[i]} << 16) | (uint32_t{picture.rgb[i + 1]} << 8) | picture.rgb[i + 2];
    if (std::find(seen.begin(), seen.end(), colour) == seen.end()) seen.push_back(colour);
  }
  return seen.size();
}

// The size of an X window.
std::pair<int, int> SizeOf(Display* peer, ::Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(peer, window, &attributes) == 0) return {0, 0};
  return {attributes.width, attributes.height};
}

// The program's "TRAY" icon, as the program loads it.
HICON ProgramTrayIcon() {
  const std::string program =
      std::string(WY_ARTWORK_DIR)
          .substr(0, std::string(WY_ARTWORK_DIR).size() - std::string_view(".res").size());
  return LoadIconA(ResourceModuleOfFile(program), "TRAY");
}

// A tray that sizes its icons from their size hints and never otherwise,
// as a toolkit's embedding socket does, gives the icon the square it
// states: the side the tray asks for where it says one, else the icon's
// own; the icon shows its picture there. The same in a real tray of the
// desktop, a toolkit's one.
TEST_F(DesktopDisplayTest, TheTrayIconStatesItsSizeToATrayThatSizesItFromItsHints) {
  WNDCLASSA wc;
  wc.lpfnWndProc = &DefWindowProcA;
  wc.lpszClassName = "WyTrayHintsOwner";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND shown = CreateWindowExA(0, "WyTrayHintsOwner", "Hints", WS_CAPTION, 0, 0, 100, 50, nullptr,
                               nullptr, nullptr, nullptr);
  ShowWindow(shown, SW_SHOW);
  ASSERT_TRUE(DesktopDisplayLoaded());
  HICON icon = ProgramTrayIcon();
  ASSERT_NE(icon, nullptr) << "no TRAY icon in " << WY_ARTWORK_DIR;
  const struct {
    const char* name;
    bool real;  // trayer, else the stand-in
    int asked;  // the stand-in's icon size; 0: it states none
    int side;   // the side the icon gets; 0: any of 16 or more
  } cases[] = {{"the tray states no size", false, 0, 0},
               {"the tray asks for 32", false, 32, 32},
               {"the tray asks for 20", false, 20, 20},
               {"trayer", true, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TrayManagerC> manager;
    std::unique_ptr<displaytest::DesktopProgramC> tray;
    if (c.real) {
      tray = std::make_unique<displaytest::DesktopProgramC>(
          std::getenv("DISPLAY"),
          std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                   "pixel", "--width", "120", "--height", "30"});
      std::string why;
      if (!tray->Running(&why)) {
        DestroyWindow(shown);
        UnregisterClassA("WyTrayHintsOwner", nullptr);
        GTEST_SKIP() << why;
      }
      ASSERT_TRUE(displaytest::WaitForSelectionOwner(peer_, "_NET_SYSTEM_TRAY_S0"))
          << "trayer took no notification area";
    } else {
      manager = std::make_unique<TrayManagerC>(std::getenv("DISPLAY"), true);
      if (c.asked != 0) manager->SetIconSize(c.asked);
      manager->Take();
    }
    NOTIFYICONDATAA data;
    data.hWnd = shown;
    data.uID = 4;
    data.uFlags = NIF_ICON | NIF_TIP;
    data.hIcon = icon;
    std::strcpy(data.szTip, "Inventory");
    ASSERT_EQ(Shell_NotifyIconA(NIM_ADD, &data), 1);
    ::Window docked = 0;
    std::pair<int, int> size;
    PngImageT picture;
    (void)PumpUntil(
        [&] {
          XSync(peer_, False);
          const std::vector<::Window> icons =
              displaytest::WindowsWithProperty(peer_, DefaultRootWindow(peer_), "_XEMBED_INFO");
          docked = icons.empty() ? 0 : icons[0];
          if (!displaytest::Viewable(peer_, docked)) return false;
          size = SizeOf(peer_, docked);
          picture = displaytest::Grab(peer_, docked, size.first, size.second);
          return size.first >= 16 && size.second >= 16 && ColourCount(picture) > 2;
        },
        manager.get());
    EXPECT_NE(docked, 0u) << "the icon was not docked";
    EXPECT_GE(size.first, 16);
    EXPECT_GE(size.second, 16);
    if (c.side != 0) {
      EXPECT_EQ(size, (std::pair<int, int>{c.side, c.side}));
    }
    EXPECT_GT(ColourCount(picture), 2u) << "the icon's window is blank";
    EXPECT_EQ(Shell_NotifyIconA(NIM_DELETE, &data), 1);
  }
  DestroyWindow(shown);
  UnregisterClassA("WyTrayHintsOwner", nullptr);
}

// The raw bytes and type of a text property of the window.
std::pair<std::string, std::string> PropertyText(Display* peer, ::Window window,
                                                 const char* property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::pair<std::string, std::string> text;
  if (XGetWindowProperty(peer, window, XInternAtom(peer, property, False), 0, 1024, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 8) {
    text.first.assign(reinterpret_cast<const char*>(data), count);
    if (char* name = XGetAtomName(peer, type)) {
      text.second = name;
      XFree(name);
    }
  }
  if (data != nullptr) XFree(data);
  return text;
}

// A text's Latin-1 bytes; empty when a letter is beyond Latin-1.
std::string Latin1(const std::string& utf8) {
  std::string latin1;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      latin1.push_back(static_cast<char>(byte));
    } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size()) {
      latin1.push_back(static_cast<char>(((byte & 0x03) << 6) | (utf8[++i] & 0x3F)));
    } else {
      return "";
    }
  }
  return latin1;
}

// What window managers, panels and trays read of the layer's windows: a
// title in WM_NAME typed as its letters are (STRING, which is Latin-1,
// where Latin-1 holds them, else a type that holds them) and in
// _NET_WM_NAME as UTF-8, when the window is made and when its title
// changes; the tray icon's window named by its tip and of the class
// "wytrack", as the program's other windows are.
TEST_F(DesktopDisplayTest, TitlesAndTheTrayIconsNameReadAsTheirLetters) {
  WNDCLASSA wc;
  wc.lpfnWndProc = &DefWindowProcA;
  wc.lpszClassName = "WyTitledWindow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  const std::vector<std::pair<const char*, std::string>> titles = {
      {"ASCII", "Inventory"},
      {"Latin-1",
       "Gr\xC3\xB6\xC3\x9F"
       "en\xC3\xA4nderungspr\xC3\xBC"
       "fung"},
      {"a dash and the euro",
       "Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x80\x93 Inventar \xE2\x82\xAC"},
      {"Chinese", "\xE6\xB8\x85\xE5\x8D\x95 \xE2\x80\x93 Inventory"},
  };
  const auto expectNamed = [&](::Window xwindow, const std::string& title) {
    EXPECT_EQ(displaytest::WindowName(peer_, xwindow), title);
    const auto [bytes, type] = PropertyText(peer_, xwindow, "WM_NAME");
    const std::string latin1 = Latin1(title);
    if (!latin1.empty()) {
      EXPECT_EQ(type, "STRING");
      EXPECT_EQ(bytes, latin1);
    } else {
      EXPECT_NE(type, "STRING");
    }
    EXPECT_EQ(PropertyText(peer_, xwindow, "_NET_WM_NAME"),
              (std::pair<std::string, std::string>{title, "UTF8_STRING"}));
  };
  for (size_t i = 0; i < titles.size(); ++i) {
    SCOPED_TRACE(titles[i].first);
    const std::string& title = titles[i].second;
    HWND window = CreateWindowExA(0, "WyTitledWindow", title.c_str(), WS_CAPTION, 0, 0, 120, 50,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    const ::Window xwindow = displaytest::WaitForTitled(peer_, title);
    ASSERT_NE(xwindow, 0u) << "no X window named " << title;
    expectNamed(xwindow, title);
    // Renamed: to the next title.
    const std::string& next = titles[(i + 1) % titles.size()].second;
    ASSERT_TRUE(SetWindowTextA(window, next.c_str()));
    // The server takes the layer's requests in their turn.
    (void)PumpUntil([&] {
      XSync(peer_, False);
      return displaytest::WindowName(peer_, xwindow) == next;
    });
    expectNamed(xwindow, next);
    DestroyWindow(window);
  }

  HWND owner = CreateWindowExA(0, "WyTitledWindow", "Owner", WS_CAPTION, 0, 0, 100, 50, nullptr,
                               nullptr, nullptr, nullptr);
  ShowWindow(owner, SW_SHOW);
  TrayManagerC manager(std::getenv("DISPLAY"));
  manager.Take();
  NOTIFYICONDATAA data;
  data.hWnd = owner;
  data.uID = 5;
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = ProgramTrayIcon();
  std::strcpy(data.szTip, titles[2].second.c_str());
  ASSERT_EQ(Shell_NotifyIconA(NIM_ADD, &data), 1);
  ASSERT_TRUE(PumpUntil([&] { return manager.docked.size() == 1; }, &manager));
  const ::Window icon = manager.docked[0];
  expectNamed(icon, titles[2].second);
  XClassHint hint{};
  ASSERT_NE(XGetClassHint(peer_, icon, &hint), 0) << "the icon's window has no class";
  EXPECT_STREQ(hint.res_name, "wytrack");
  EXPECT_STREQ(hint.res_class, "wytrack");
  XFree(hint.res_name);
  XFree(hint.res_class);
  data.uFlags = NIF_TIP;
  std::strcpy(data.szTip, titles[1].second.c_str());
  ASSERT_EQ(Shell_NotifyIconA(NIM_MODIFY, &data), 1);
  (void)PumpUntil(
      [&] {
        XSync(peer_, False);
        return displaytest::WindowName(peer_, icon) == titles[1].second;
      },
      &manager);
  expectNamed(icon, titles[1].second);
  EXPECT_EQ(Shell_NotifyIconA(NIM_DELETE, &data), 1);
  DestroyWindow(owner);
  UnregisterClassA("WyTitledWindow", nullptr);
}

// The program's icon docked in a tray shows its picture, scaled to the
// square the tray gives the window (the tray's own background around it),
// after every resize and remap: the pictures equal the golden ones.
TEST_F(DesktopDisplayTest, TheTrayIconShowsItsPictureAtTheSizeTheTrayGives) {
  WNDCLASSA wc;
  wc.lpfnWndProc = &DefWindowProcA;
  wc.lpszClassName = "WyTrayPictureOwner";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND shown = CreateWindowExA(0, "WyTrayPictureOwner", "Picture", WS_CAPTION, 0, 0, 100, 50,
                               nullptr, nullptr, nullptr, nullptr);
  ShowWindow(shown, SW_SHOW);
  ASSERT_TRUE(DesktopDisplayLoaded());
  HICON icon = ProgramTrayIcon();
  ASSERT_NE(icon, nullptr) << "no TRAY icon in " << WY_ARTWORK_DIR;

  TrayManagerC manager(std::getenv("DISPLAY"));
  manager.Take();
  NOTIFYICONDATAA data;
  data.hWnd = shown;
  data.uID = 3;
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = icon;
  std::strcpy(data.szTip, "Inventory");
  ASSERT_EQ(Shell_NotifyIconA(NIM_ADD, &data), 1);
  ASSERT_TRUE(PumpUntil([&] { return manager.docked.size() == 1; }, &manager));
  for (const int side : {32, 22}) {
    SCOPED_TRACE(side);
    const std::string name = "tray-" + std::to_string(side);
    const std::string golden = std::string(WY_FIXTURES_DIR) + "/ui/" + name + ".png";
    manager.Resize(manager.docked[0], side);
    PngImageT expected;
    const bool update = std::getenv("WY_UPDATE_GOLDEN") != nullptr &&
                        std::string(std::getenv("WY_UPDATE_GOLDEN")) == "1";
    if (!update) {
      ASSERT_TRUE(ReadPng(golden, &expected)) << golden;
    }
    PngImageT shownPicture;
    // The manager's own requests done, what the window shows settles.
    (void)PumpUntil(
        [&] {
          shownPicture = displaytest::Grab(peer_, manager.docked[0], side, side);
          return update ? ColourCount(shownPicture) > 2 : shownPicture.rgb == expected.rgb;
        },
        &manager);
    if (update) {
      ASSERT_TRUE(WritePng(golden, shownPicture));
    }
    EXPECT_GT(ColourCount(shownPicture), 2u) << "the icon's window is blank";
    if (shownPicture.rgb != expected.rgb && !update) {
      const std::string out = std::string(WY_BINARY_DIR) + "/" + name + ".actual.png";
      (void)WritePng(out, shownPicture);
      ADD_FAILURE() << "the icon differs from " << golden << "; see " << out;
    }
  }
  EXPECT_EQ(Shell_NotifyIconA(NIM_DELETE, &data), 1);
  DestroyWindow(shown);
  UnregisterClassA("WyTrayPictureOwner", nullptr);
}

}  // namespace
