// What the desktop display's tests share: the Xvfb the tests start, a peer
// connection that finds the layer's X windows, reads their pixels and
// sends a user's keys and clicks (XTest), steps taken while a dialog's or
// menu's own loop runs, and a minimal tray manager.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/window/WindowTypes.h"
#include "tests/support/PngImage.h"
#include "tests/support/RowNames.h"
#include "tests/support/RunClockC.h"

// Xlib's headers come last: their macros (None, Bool, Status) must not
// reach the others.
#include <X11/Xlib.h>

namespace displaytest {

// Makes every X error of the process's own connections one it survives
// (the display tests' main installs it): a walk of a shared server's
// windows meets windows that went meanwhile (another test's, a run's
// popup), and Xlib's own handler ends the process at the first such
// error. Errors other than a window that went are said on the standard
// error.
void SurviveWindowsThatGo();

// The server's state file: its display number, or why there is none.
struct ServerT {
  std::string display;
  std::string unavailable;
};
ServerT ReadServer(const std::string& folder);
// The process of the tests' X server (the shared one, or a test's own)
// that serves display (":<n>"); -1 when none of them does. A bound on the
// clock that goes through the server watches it too (RunClockC).
pid_t ServerProcess(const std::string& display);

// An X server (Xvfb) of the test's own, for a test that must not meet
// another test's windows or load on the display the tests share: started
// in a fresh folder below the display servers' folder, on a display
// number the server found free, and stopped when the object goes (or
// before, by Stop). The server is the test's child (through the server
// script's serve), so it ends with the test however the test ends: a test
// that ctest ends or that crashes leaves none running.
class OwnXvfbC {
 public:
  // name starts the folder's name; the process id and a count follow.
  explicit OwnXvfbC(const std::string& name);
  ~OwnXvfbC();
  OwnXvfbC(const OwnXvfbC&) = delete;
  OwnXvfbC& operator=(const OwnXvfbC&) = delete;

  // ":<n>"; empty when the server did not start.
  const std::string& Display() const { return server_.display; }
  // Why there is no server (not installed, did not start); empty when
  // there is one.
  std::string Why() const;
  // The server's process, -1 when none.
  pid_t Pid() const;
  // Stops the server now; true when it stopped.
  bool Stop();

 private:
  std::string folder_;
  ServerT server_;
  // The server script's process, which serves until it is stopped; what
  // it said when the server did not start.
  pid_t serving_ = -1;
  std::string said_;
};

// The window's name (WM_NAME) as UTF-8, read by the type it has (STRING
// is Latin-1, UTF8_STRING, COMPOUND_TEXT); empty when it has none.
std::string WindowName(Display* display, ::Window window);
// The window below parent (its child, or a frame's child) with that
// title, a viewable one first, tray icons (embedded windows) left out; 0
// if none.
::Window FindTitled(Display* display, ::Window parent, const std::string& title);
// Waits (at most two seconds) for a top-level window with that title.
::Window WaitForTitled(Display* display, const std::string& title);
// The X window's pixels as the layer's canvas holds them (RGB).
PngImageT Grab(Display* display, ::Window window, int32_t width, int32_t height);
// Expects the X window to show the top-level window's canvas pixel for
// pixel (the server may take a moment); a mismatch leaves what it showed
// as <name>.actual.png beside the test's output.
void ExpectShowsCanvas(Display* display, ::Window xwindow, HWND window, const std::string& name);
// The X window's pixels once they show the top-level window's canvas (a
// failure, as above, when they never do).
PngImageT ShownCanvas(Display* display, ::Window xwindow, HWND window, const std::string& name);

// How often the picture shows the built-in font's box, which it draws for
// each byte of a letter beyond ASCII (a 5 x 7 outline in the ink colour,
// its inside not): a text drawn in a face that has its letters shows none.
int BuiltInBoxes(const PngImageT& picture, COLORREF ink);

// Keys pressed and released on the window, with modifiers held around the
// last one. XTest keys reach a window that has the input focus.
void Keys(Display* peer, ::Window window, std::initializer_list<KeySym> held, KeySym key);
// A key pressed and released as a user presses it, wherever the window
// manager has put the focus (a client that grabs the keyboard gets it).
void PressKey(Display* peer, KeySym key);
// The pointer moved to a point of the window.
void PointAt(Display* peer, ::Window window, int x, int y);
// A press and release of a pointer button at a point of the window.
void ClickAt(Display* peer, ::Window window, int x, int y, unsigned button = 1);
// Text typed on the window, a key for each character (Shift held where
// the character needs it).
void Type(Display* peer, ::Window window, const std::string& text);
// A child's client area in its top-level window's client coordinates,
// which are the X window's.
RECT InTopLevel(HWND child, HWND topLevel);
// A click on the middle of a child window of topLevel, which xwindow
// shows.
void ClickOn(Display* peer, ::Window xwindow, HWND topLevel, HWND child, unsigned button = 1);
// The first shown window under parent with that control id.
HWND FindControl(HWND parent, int id);
// The window manager's close request (WM_DELETE_WINDOW) to the window.
void CloseRequest(Display* peer, ::Window window);
// True when the window is mapped and shown.
bool Viewable(Display* peer, ::Window window);
// Whether another client can take the keyboard and the pointer: no grab
// holds them. Let go again at once.
bool KeyboardAndPointerFree(Display* peer);
// Whether another client holds the keyboard (a grab of ours would fail).
bool KeyboardGrabbedElsewhere(Display* peer);

// Runs step once from a timer of the calling (GUI) thread, 200 ms from
// now: inside whatever loop the thread then runs (a dialog's, a menu's).
void WhileShown(std::function<void()> step);

// Fails the test and lets the loop that waits for the user end (a quit
// message: a dialog then answers its default).
void GiveUp(const std::string& why);
// Runs step with the X window of that title once it is viewable: from a
// timer of the calling thread, tried again (inside whatever loop then
// runs) while it is not, at most tries times.
void WhenTitled(Display* peer, const std::string& title, std::function<void(::Window)> step,
                int tries = 25);

// A table's row named in words as a test of its own (RowNames.h).
using ::WordsAsTestName;

// A test that needs a process whose display is not taken yet: when an
// earlier test of this process holds one, the test runs alone in a process
// of its own (true: it ran there, its result added to this one's).
bool RanAlone();

// A minimal tray manager on a connection of its own: it owns the
// notification area's selection and embeds the windows that ask to dock.
// Like a toolkit's embedding socket (fromHints) it gives each window the
// size its size hints ask for (the minimum, else the base size, else a
// single pixel) and never another.
class TrayManagerC {
 public:
  explicit TrayManagerC(const std::string& display, bool fromHints = false);
  ~TrayManagerC();
  TrayManagerC(const TrayManagerC&) = delete;
  TrayManagerC& operator=(const TrayManagerC&) = delete;

  // The side the manager asks its icons to have (its
  // _NET_SYSTEM_TRAY_ICON_SIZE), set before Take.
  void SetIconSize(int side);
  // Takes the selection and says so to the root window's listeners.
  void Take();
  // Embeds the windows whose dock requests came.
  void Serve();
  // Gives a docked window a square of side pixels, and unmaps and maps it
  // again, as a tray does when it lays its icons out anew.
  void Resize(::Window icon, int side);

  std::vector<::Window> docked;

 private:
  Display* display_;
  bool fromHints_;
  Atom selection_ = 0;
  Atom opcode_ = 0;
  ::Window window_ = 0;
};

// A program of the desktop (a tray, a window manager) started on the
// display in a process group of its own, ended (SIGTERM, then SIGKILL, to
// the group: whatever it started goes with it) when the object goes; it
// ends with the test process too. Its output goes to <program>.log in
// the build folder. With settings (a folder), it runs in a D-Bus session
// of its own whose configuration folder (XDG_CONFIG_HOME) is a fresh copy
// of that one, as a program that reads its settings through a settings
// daemon on the session bus (Xfce's) needs; the copy goes with it.
class DesktopProgramC {
 public:
  DesktopProgramC(const std::string& display, const std::vector<std::string>& command,
                  const std::string& settings = "");
  ~DesktopProgramC();
  DesktopProgramC(const DesktopProgramC&) = delete;
  DesktopProgramC& operator=(const DesktopProgramC&) = delete;
  // False when it is not installed (why names it) or ended at once.
  bool Running(std::string* why) const;

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string settingsCopy_;
};
// True once an X client owns the selection (waited for at most five
// seconds).
bool WaitForSelectionOwner(Display* peer, const std::string& selection);
// True once a window manager manages the windows mapped on the display: a
// probe window mapped, found framed (its parent is no longer the root)
// and viewable, and destroyed again. A window manager takes its selection
// before it is ready, and a window mapped meanwhile may never be shown.
// Waited for at most limit.
bool WaitForWindowManager(Display* peer, std::chrono::milliseconds limit);
// Every window below parent (parent included) that has the property.
std::vector<::Window> WindowsWithProperty(Display* peer, ::Window parent,
                                          const std::string& property);
// Every window below parent with that title, depth first (a window
// manager's frames looked into), tray icons left out.
std::vector<::Window> WindowsTitled(Display* peer, ::Window parent, const std::string& title);
// The viewable tool tip windows on the display (popups the window
// manager does not frame, typed as tool tips).
std::vector<::Window> ToolTips(Display* peer);
// A property of the window of 32-bit items of that type (CARDINAL, ATOM,
// WINDOW), as Xlib hands them (longs); none where it has no such property.
std::vector<long> PropertyNumbers(Display* peer, ::Window window, const std::string& property,
                                  Atom type);

// The built wytrack over machine (a machine folder) with the options (each
// "-o" "Name=Value"), on display (empty: none), with the environment's
// variables set as given (an empty value unsets one); WAYLAND_DISPLAY is
// unset unless given. Its output goes to wytrack.out in the machine folder.
// inChild (when given) runs in the run's process before wytrack starts
// there (it may give the run namespaces of its own).
pid_t StartWytrack(const std::string& machine, const std::vector<std::string>& options,
                   const std::string& display,
                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                   const std::function<void()>& inChild = {});
// A peer connection to the display, tried for a few seconds (the server may
// still be busy with the connections of a run before); null when none came.
std::unique_ptr<Display, int (*)(Display*)> PeerOn(const std::string& display);
// The environment of a run into which tests/display/xlibhold is preloaded:
// its calls of XOpenDisplay are held at the door of the X client library
// until the file hold names, with ".go" added, is made (or that library
// has ended); "<hold>.held" says one came. The preloaded library comes
// before the sanitizer's runtime.
std::vector<std::pair<std::string, std::string>> XlibHoldEnvironment(const std::string& hold);
// The exit code once the process ended within the time on clock (one that
// stands still while the test's processes, the run's among them, wait for
// a processor; one of its own from now when none is given); -1 when it
// ended by a signal, -2 when it was still running (it is then killed).
int WaitForExit(pid_t pid, std::chrono::milliseconds limit, RunClockC* clock = nullptr);
// Waits until done says so (asked every 20 ms), for at most limit on the
// clock of the test's processes (this one and every process below it: the
// runs, the test's own X servers), which stands still while they are kept
// from a processor; done's last answer.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
// The log of a wytrack run over machine.
std::string TrackerLog(const std::string& machine);
// Waits (at most a minute on the clock of the test's processes, which
// stands still while they wait for a processor: the sanitizer build starts
// slowly) for the run to log text; false when it did not, or ended first.
bool WaitForLog(pid_t pid, const std::string& machine, const std::string& text);

// Runs the thread's messages (and the tray manager's requests) until done
// says so, for at most limit.
bool PumpUntil(const std::function<bool()>& done, TrayManagerC* manager = nullptr,
               std::chrono::milliseconds limit = std::chrono::seconds(5));

// A test on the Xvfb the tests share (skipped, naming the reason, where
// none could start), with a peer connection to it; the layer is asked to
// show its windows there.
class DisplayTestBase : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void Connect(const std::string& display);

  Display* peer_ = nullptr;
};

}  // namespace displaytest
