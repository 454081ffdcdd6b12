// The window layer on a desktop display: a real X server (Xvfb, started
// by the tests) shows the message box's canvas pixel for pixel, and the
// keys, the close box and the loss of the server reach the layer as a
// user's would. The dialogs' behaviour itself is tested headless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/msgqueue/RegisteredMessages.h"
#include "os/window/NotifyIcon.h"
#include "os/window/ShellDialogs.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "tests/support/PngImage.h"

// Xlib's headers come last: their macros (None, Bool, Status) must not
// reach the others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The server's state file: its display number, or why there is none.
struct ServerT {
  std::string display;
  std::string unavailable;
};

ServerT ReadServer(const std::string& folder) {
  ServerT server;
  std::ifstream state(folder + "/state");
  std::string line;
  while (std::getline(state, line)) {
    if (line.rfind("display=", 0) == 0) server.display = ":" + line.substr(8);
    if (line.rfind("unavailable=", 0) == 0) server.unavailable = line.substr(12);
  }
  return server;
}

::Window FindTitled(Display* display, ::Window parent, const std::string& title) {
  ::Window root = 0;
  ::Window up = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
  ::Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The X window's pixels as the layer's canvas holds them (RGB).
PngImageT Grab(Display* display, ::Window window, int32_t width, int32_t height) {
  PngImageT picture{width, height, {}};
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return PngImageT{};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      picture.rgb.push_back(static_cast<uint8_t>((pixel & image->red_mask) >> 16));
      picture.rgb.push_back(static_cast<uint8_t>((pixel & image->green_mask) >> 8));
      picture.rgb.push_back(static_cast<uint8_t>(pixel & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return picture;
}

// Keys pressed and released on the window, with modifiers held around the
// last one. XTest keys reach a window that has the input focus.
void Keys(Display* peer, ::Window window, std::initializer_list<KeySym> held, KeySym key) {
  XSetInputFocus(peer, window, RevertToParent, CurrentTime);
  for (KeySym modifier : held) {
    XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, modifier), True, CurrentTime);
  }
  XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, key), True, CurrentTime);
  XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, key), False, CurrentTime);
  for (KeySym modifier : held) {
    XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, modifier), False, CurrentTime);
  }
}

// What the test does while a dialog runs (from a timer of the GUI thread).
std::function<void()> g_whileShown;

void RunWhileShown(HWND /*window*/, uint32_t /*message*/, uintptr_t id, uint32_t /*time*/) {
  (void)KillTimer(nullptr, id);
  if (g_whileShown) g_whileShown();
}

// A test that needs a process whose display is not taken yet: when an
// earlier test of this process holds one, the test runs alone in a process
// of its own (true: it ran there, its result added to this one's).
bool RanAlone() {
  if (!DesktopDisplayLoaded()) return false;
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    ADD_FAILURE() << "cannot tell the test program's path";
    return true;
  }
  const std::string command = std::string(self) + " --gtest_filter=*." +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
  EXPECT_EQ(std::system(command.c_str()), 0);
  return true;
}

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

class DesktopDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ServerT server = ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
    if (!server.unavailable.empty()) GTEST_SKIP() << "no X server: " << server.unavailable;
    ASSERT_FALSE(server.display.empty()) << "the Xvfb fixture wrote no display";
    Connect(server.display);
  }
  void TearDown() override {
    if (peer_ != nullptr) XCloseDisplay(peer_);
    g_whileShown = nullptr;
  }

  void Connect(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    peer_ = XOpenDisplay(display.c_str());
    ASSERT_NE(peer_, nullptr) << "cannot connect to " << display;
    RequestDesktopDisplay();
  }

  // Runs a message box; act runs once it is on the display, with its X
  // window.
  int RunBox(const char* caption, uint32_t type, const std::function<void(::Window)>& act) {
    g_whileShown = [this, caption, act] {
      ::Window window = 0;
      for (int i = 0; i < 200 && window == 0; ++i) {
        XSync(peer_, False);
        window = FindTitled(peer_, DefaultRootWindow(peer_), caption);
        if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (window == 0) {
        ADD_FAILURE() << "no X window titled " << caption;
        return;
      }
      act(window);
      if (peer_ != nullptr) XSync(peer_, False);
    };
    (void)SetTimer(nullptr, 0, 200, &RunWhileShown);
    return MessageBoxA(nullptr, "Start the inventory now?", caption, type);
  }

  Display* peer_ = nullptr;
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
      {"Close box", MB_OKCANCEL,
       [](Display* peer, ::Window window) {
         XEvent event{};
         event.xclient.type = ClientMessage;
         event.xclient.window = window;
         event.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
         event.xclient.format = 32;
         event.xclient.data.l[0] = static_cast<long>(XInternAtom(peer, "WM_DELETE_WINDOW", False));
         event.xclient.data.l[1] = CurrentTime;
         XSendEvent(peer, window, False, NoEventMask, &event);
       },
       IDCANCEL},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.caption);
    bool compared = false;
    const int answer = RunBox(c.caption, c.type, [&](::Window window) {
      // The X window shows the canvas the layer painted, pixel for pixel.
      HWND box = GetForegroundWindow();
      const CanvasT* canvas = HeadlessBackend().Canvas(box);
      ASSERT_NE(canvas, nullptr);
      PngImageT shown;
      for (int i = 0; i < 50; ++i) {
        shown = Grab(peer_, window, canvas->width, canvas->height);
        if (shown.rgb == canvas->rgb) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      compared = true;
      if (shown.rgb != canvas->rgb) {
        const std::string out =
            std::string(WY_BINARY_DIR) + "/display-" + std::to_string(c.type) + ".actual.png";
        (void)WritePng(out, shown);
        ADD_FAILURE() << "the X window differs from the canvas; see " << out;
      }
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

// A minimal tray manager on a connection of its own: it owns the
// notification area's selection and embeds the windows that ask to dock.
class TrayManagerC {
 public:
  explicit TrayManagerC(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    selection_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
    opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 700, 200, 30, 0, 0, 0);
    XMapWindow(display_, window_);
  }
  ~TrayManagerC() { XCloseDisplay(display_); }

  // Takes the selection and says so to the root window's listeners.
  void Take() {
    XSetSelectionOwner(display_, selection_, window_, CurrentTime);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = DefaultRootWindow(display_);
    event.xclient.message_type = XInternAtom(display_, "MANAGER", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = static_cast<long>(selection_);
    event.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(display_, DefaultRootWindow(display_), False, StructureNotifyMask, &event);
    XSync(display_, False);
  }
  // Embeds the windows whose dock requests came.
  void Serve() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != ClientMessage || event.xclient.message_type != opcode_ ||
          event.xclient.data.l[1] != 0) {
        continue;
      }
      const auto icon = static_cast<::Window>(event.xclient.data.l[2]);
      XReparentWindow(display_, icon, window_, static_cast<int>(24 * docked.size()), 0);
      XMapWindow(display_, icon);
      docked.push_back(icon);
    }
    XSync(display_, False);
  }

  std::vector<::Window> docked;

 private:
  Display* display_;
  Atom selection_ = 0;
  Atom opcode_ = 0;
  ::Window window_ = 0;
};

// What the icon's owner heard: its callback messages and "TaskbarCreated".
std::vector<std::pair<WPARAM, LPARAM>> g_iconMessages;
int g_taskbarCreated = 0;
constexpr uint32_t kIconMessage = 0x15D7;

LRESULT RecordIcon(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == kIconMessage) g_iconMessages.emplace_back(wParam, lParam);
  if (message == RegisterWindowMessageW(u"TaskbarCreated")) ++g_taskbarCreated;
  return DefWindowProcA(window, message, wParam, lParam);
}

// Runs the thread's messages (and the tray manager's requests) until done
// says so, for at most five seconds.
bool PumpUntil(const std::function<bool()>& done, TrayManagerC* manager = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (manager != nullptr) manager->Serve();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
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

    // A click on the docked icon.
    int x = 0;
    int y = 0;
    ::Window child = 0;
    XTranslateCoordinates(peer_, manager.docked[0], DefaultRootWindow(peer_), 5, 5, &x, &y, &child);
    XTestFakeMotionEvent(peer_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(peer_, 1, True, CurrentTime);
    XTestFakeButtonEvent(peer_, 1, False, CurrentTime);
    XSync(peer_, False);
    ASSERT_TRUE(PumpUntil([] { return g_iconMessages.size() >= 2; }, &manager));
    EXPECT_EQ(g_iconMessages[0], (std::pair<WPARAM, LPARAM>{7, WM_LBUTTONDOWN}));
    EXPECT_EQ(g_iconMessages[1], (std::pair<WPARAM, LPARAM>{7, WM_LBUTTONUP}));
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

}  // namespace
