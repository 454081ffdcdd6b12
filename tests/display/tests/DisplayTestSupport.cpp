// The desktop display tests' shared helpers.
#include "tests/display/tests/DisplayTestSupport.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/WytrackExec.h"

// Xlib's headers come last: their macros (None, Bool, Status) must not
// reach the others.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace displaytest {

namespace {

// Xlib's default handler ends the process on an error like these; returning from this one lets the
// failed call come back to its caller. A window can go between being listed and being asked about,
// so those two codes pass silently, while others are printed to keep a real mistake visible.
int Survive(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "X error survived: %s (request %d, serial %lu)\n", text,
               static_cast<int>(error->request_code), error->serial);
  return 0;
}

}  // namespace

// The handler is the whole process's, for every display connection it opens, so setting it once is
// enough. The helpers below count on it: they test for the zero or null a failed request returns.
void SurviveWindowsThatGo() { (void)XSetErrorHandler(&Survive); }

// A missing state file reads as no lines and leaves both fields empty, which callers take as a
// server that did not start.
ServerT ReadServer(const std::string& folder) {
  ServerT server;
  std::ifstream state(folder + "/state");
  std::string line;
  while (std::getline(state, line)) {
    // A prefix test: rfind from position 0 matches at the line's start or not at all. "display=7"
    // gives ":7".
    if (line.rfind("display=", 0) == 0) server.display = ":" + line.substr(8);
    if (line.rfind("unavailable=", 0) == 0) server.unavailable = line.substr(12);
  }
  return server;
}

// Finds the server by what the state files say, since the display number alone names no process.
// With the error_code overload a missing folder gives an empty walk, and so -1, instead of an
// exception.
pid_t ServerProcess(const std::string& display) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(WY_DISPLAY_SERVERS), error)) {
    std::ifstream state(entry.path() / "state");
    pid_t pid = -1;
    bool serves = false;
    // The whole file is read before deciding, as the pid and display lines may come in either
    // order.
    for (std::string line; std::getline(state, line);) {
      if (line.rfind("pid=", 0) == 0) pid = static_cast<pid_t>(std::atol(line.c_str() + 4));
      // For ":7" the line sought is "display=7". Without a colon find gives npos, and npos + 1
      // wraps to 0, so the whole text is compared.
      serves = serves || line == "display=" + display.substr(display.find(':') + 1);
    }
    // (The folder of a test that was ended is left with its state.)
    if (serves && pid > 0 && kill(pid, 0) == 0) return pid;
  }
  return -1;
}

// Starts the script in a child and blocks until its output closes, then takes the outcome from the
// state file. It reports no failure itself: callers ask Why().
OwnXvfbC::OwnXvfbC(const std::string& name) {
  // With the process id, the count keeps folders apart both between test programs running at once
  // and between servers of one program.
  static int count = 0;
  folder_ = std::string(WY_DISPLAY_SERVERS) + "/" + name + "-" +
            std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(++count);
  // Made whole here: the child only sets its end and runs it.
  std::vector<std::string> words = {WY_PYTHON, std::string(WY_SERVER_SCRIPTS) + "/xvfb.py", "serve",
                                    folder_};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int said[2];
  // Close-on-exec drops both pipe ends from the script. The copy dup2 puts on its standard output
  // does not carry the flag, so that is the one write end left there.
  if (pipe2(said, O_CLOEXEC) != 0) return;
  const pid_t parent = getpid();
  serving_ = fork();
  if (serving_ == 0) {
    // Told to stop (and so stopping its server) when the test ends.
    (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would ever come; by then the child
    // has another parent, which this check sees.
    if (getppid() != parent) _exit(1);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(said[1], STDOUT_FILENO) < 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent holds its own copy of the write end, read would not report the end of the
  // output and the loop below would hang.
  close(said[1]);
  // What it says until its output closes: once the server accepts
  // connections, or has failed to start (the script bounds its wait).
  char buffer[1024];
  for (;;) {
    const ssize_t n = read(said[0], buffer, sizeof buffer);
    // A signal may interrupt the read without anything being wrong, so it is asked again; other
    // errors end the loop as the end of output does.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said_.append(buffer, static_cast<size_t>(n));
  }
  close(said[0]);
  // Read only now: before the output closed, the state could still lack the display line.
  server_ = ReadServer(folder_);
}

OwnXvfbC::~OwnXvfbC() { (void)Stop(); }

// An empty answer means the server can be used. The script's own reason for being unavailable
// comes first, as it says more than the general message with the captured output.
std::string OwnXvfbC::Why() const {
  if (!server_.unavailable.empty()) return server_.unavailable;
  if (serving_ <= 0 || server_.display.empty()) {
    return "its Xvfb did not start (see " + folder_ + "): " + said_;
  }
  return "";
}

// This is the process the state file names, not serving_, which is the script that was forked. The
// file is read afresh at each call, and -1 means it holds no such line.
pid_t OwnXvfbC::Pid() const {
  std::ifstream state(folder_ + "/state");
  for (std::string line; std::getline(state, line);) {
    if (line.rfind("pid=", 0) == 0) return static_cast<pid_t>(std::atol(line.c_str() + 4));
  }
  return -1;
}

// Ends the script and reaps it. True needs all of it: a normal exit with status 0 and a display
// that had been announced. Once serving_ is -1 a further call returns false at once, so the
// destructor may follow an explicit Stop.
bool OwnXvfbC::Stop() {
  if (serving_ <= 0) return false;
  (void)kill(serving_, SIGTERM);
  int status = 0;
  // waitpid comes first in the chain, so the child is reaped whatever the later conditions say; it
  // also makes the status valid before it is examined.
  const bool stopped = waitpid(serving_, &status, 0) == serving_ && WIFEXITED(status) &&
                       WEXITSTATUS(status) == 0 && !server_.display.empty();
  serving_ = -1;
  // (A server that never started leaves its folder to the script.)
  std::error_code error;
  // Comes after the wait, so the script is no longer using the folder.
  std::filesystem::remove_all(folder_, error);
  return stopped;
}

// Gives the title as UTF-8 whatever encoding the property has, so that it can be compared with the
// tests' strings. A window without a title, or one already gone, gives an empty string.
std::string WindowName(Display* display, ::Window window) {
  XTextProperty property{};
  if (XGetWMName(display, window, &property) == 0 || property.value == nullptr) return "";
  // Copied by length, then freed at the end through Xlib, which allocated it.
  const std::string bytes(reinterpret_cast<const char*>(property.value), property.nitems);
  std::string name;
  if (property.encoding == XA_STRING) {
    // Latin-1.
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        name.push_back(c);
      } else {
        // Two UTF-8 bytes for one Latin-1 byte: 0xE9 has 3 as its top two bits, giving 0xC3, and
        // 0x29 as its low six, giving 0xA9.
        name.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        name.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
      }
    }
  } else if (property.encoding == XInternAtom(display, "UTF8_STRING", False)) {
    name = bytes;
  } else {
    char** list = nullptr;
    int count = 0;
    // Other encodings, such as compound text, go through Xlib's converter. A positive result
    // counts characters it could not convert; the name is then left empty rather than partly
    // wrong.
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) == Success && count > 0 &&
        list != nullptr) {
      name = list[0];
    }
    if (list != nullptr) XFreeStringList(list);
  }
  XFree(property.value);
  return name;
}

namespace {

// Every window below parent with that title, depth first.
void CollectTitled(Display* display, ::Window parent, const std::string& title,
                   std::vector<::Window>* found) {
  ::Window root = 0;
  ::Window up = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  // Fails when the parent has gone meanwhile; its branch then adds nothing and the search goes on
  // elsewhere.
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return;
  const Atom embedded = XInternAtom(display, "_XEMBED_INFO", False);
  for (unsigned i = 0; i < count; ++i) {
    if (WindowName(display, children[i]) == title) {
      // A tray's icon (an embedded window, named by its tip) is no window
      // of the desktop's.
      int properties = 0;
      Atom* names = XListProperties(display, children[i], &properties);
      const bool icon =
          names != nullptr && std::find(names, names + properties, embedded) != names + properties;
      if (names != nullptr) XFree(names);
      // Skips the icon's own children too, as the descent below is not reached.
      if (icon) continue;
      // A match does not stop the descent. A frame bearing its client's title is therefore listed
      // along with the client, the frame first.
      found->push_back(children[i]);
    }
    // Under a window manager the window is its frame's child.
    CollectTitled(display, children[i], title, found);
  }
  if (children != nullptr) XFree(children);
}

}  // namespace

::Window FindTitled(Display* display, ::Window parent, const std::string& title) {
  // The fallback to a window not shown lets a caller tell an unmapped window from a missing one,
  // which gives 0. Callers that need it visible must ask Viewable as well.
  const std::vector<::Window> found = WindowsTitled(display, parent, title);
  // A window shown wins over one of the same title that is not.
  for (const ::Window window : found) {
    if (Viewable(display, window)) return window;
  }
  return found.empty() ? 0 : found[0];
}

::Window WaitForTitled(Display* display, const std::string& title) {
  ::Window window = 0;
  // At most 200 passes 10 ms apart, about two seconds, then 0. The window found need not be
  // viewable yet.
  for (int i = 0; i < 200 && window == 0; ++i) {
    XSync(display, False);
    window = FindTitled(display, DefaultRootWindow(display), title);
    if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return window;
}

// Counts the places where a frame 5 wide and 7 high, one pixel thick, is drawn in ink around an
// interior free of it.
int BuiltInBoxes(const PngImageT& picture, COLORREF ink) {
  const auto isInk = [&](int32_t x, int32_t y) {
    // Three bytes a pixel, rows without padding: at width 10, pixel (2, 1) starts at (10 + 2) * 3
    // = 36.
    const size_t at =
        (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) * 3;
    return picture.rgb[at] == GetRValue(ink) && picture.rgb[at + 1] == GetGValue(ink) &&
           picture.rgb[at + 2] == GetBValue(ink);
  };
  int boxes = 0;
  // Only positions where the whole box fits are tried, which keeps isInk within the picture; one
  // smaller than 5 by 7 gives 0.
  for (int32_t top = 0; top + 7 <= picture.height; ++top) {
    for (int32_t left = 0; left + 5 <= picture.width; ++left) {
      bool box = true;
      for (int32_t y = 0; y < 7 && box; ++y) {
        for (int32_t x = 0; x < 5 && box; ++x) {
          const bool edge = y == 0 || y == 6 || x == 0 || x == 4;
          // Both ways round: an edge pixel must be ink and an inner one must not, so a solid block
          // is no box. Pixels outside the frame are not looked at, and two boxes sharing an edge
          // both count.
          box = isInk(left + x, top + y) == edge;
        }
      }
      if (box) ++boxes;
    }
  }
  return boxes;
}

// Reads the pixels back from the server, so it shows what was really drawn. The area must lie
// within a viewable window: otherwise the server refuses the request and the result is an empty
// picture.
PngImageT Grab(Display* display, ::Window window, int32_t width, int32_t height) {
  PngImageT picture{width, height, {}};
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return PngImageT{};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // The shifts suppose red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: pixel
      // 0x336699 gives 0x33, 0x66, 0x99.
      picture.rgb.push_back(static_cast<uint8_t>((pixel & image->red_mask) >> 16));
      picture.rgb.push_back(static_cast<uint8_t>((pixel & image->green_mask) >> 8));
      picture.rgb.push_back(static_cast<uint8_t>(pixel & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return picture;
}

// Compares the window's pixels with the canvas until they agree, for 50 passes 20 ms apart, about
// a second. On a lasting difference it records a failure and still returns the last picture, so
// callers can go on examining it.
PngImageT ShownCanvas(Display* display, ::Window xwindow, HWND window, const std::string& name) {
  const CanvasT* canvas = HeadlessBackend().Canvas(window);
  if (canvas == nullptr) {
    ADD_FAILURE() << name << ": the window has no canvas";
    return PngImageT{};
  }
  PngImageT shown;
  for (int i = 0; i < 50; ++i) {
    // The display sends a change once the server took the one before,
    // which the thread learns from the display's events: read here (no
    // message is dispatched).
    MSG msg;
    (void)PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    shown = Grab(display, xwindow, canvas->width, canvas->height);
    if (shown.rgb == canvas->rgb) return shown;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The last picture taken is kept as a file, since the failure message alone cannot show how it
  // differs.
  const std::string out = std::string(WY_BINARY_DIR) + "/" + name + ".actual.png";
  (void)WritePng(out, shown);
  ADD_FAILURE() << "the X window differs from the canvas; see " << out;
  return shown;
}

void ExpectShowsCanvas(Display* display, ::Window xwindow, HWND window, const std::string& name) {
  (void)ShownCanvas(display, xwindow, window, name);
}

// Modifiers go down before the key and up after it, so the key is seen with all of them held. The
// requests stay in Xlib's buffer until peer is next flushed or synced; WhenTitled does that after
// its step.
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

// Sets no focus, unlike Keys: the key goes to whichever window has it already.
void PressKey(Display* peer, KeySym key) {
  XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, key), True, CurrentTime);
  XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, key), False, CurrentTime);
  XSync(peer, False);
}

void PointAt(Display* peer, ::Window window, int x, int y) {
  int rootX = 0;
  int rootY = 0;
  ::Window child = 0;
  // XTEST moves the pointer in root coordinates, so the window's are translated first. This holds
  // wherever a window manager has put the window.
  XTranslateCoordinates(peer, window, DefaultRootWindow(peer), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(peer, -1, rootX, rootY, CurrentTime);
  XSync(peer, False);
}

// The pointer is moved first because a faked button event carries no position: it happens where
// the pointer is.
void ClickAt(Display* peer, ::Window window, int x, int y, unsigned button) {
  PointAt(peer, window, x, y);
  XTestFakeButtonEvent(peer, button, True, CurrentTime);
  XTestFakeButtonEvent(peer, button, False, CurrentTime);
  XSync(peer, False);
}

void Type(Display* peer, ::Window window, const std::string& text) {
  XSetInputFocus(peer, window, RevertToParent, CurrentTime);
  const KeyCode shift = XKeysymToKeycode(peer, XK_Shift_L);
  for (const char c : text) {
    // The printable ASCII characters are their own key symbols.
    const auto symbol = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(peer, symbol);
    // The key's unshifted symbol tells whether Shift is needed. For 'A' the key found has 'a' at
    // level 0, which differs, so Shift is held; for 'a' they agree.
    const bool shifted = XkbKeycodeToKeysym(peer, code, 0, 0) != symbol;
    if (shifted) XTestFakeKeyEvent(peer, shift, True, CurrentTime);
    XTestFakeKeyEvent(peer, code, True, CurrentTime);
    XTestFakeKeyEvent(peer, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(peer, shift, False, CurrentTime);
  }
  XSync(peer, False);
}

// The child's client area in the top level's client coordinates. A client rectangle starts at 0,
// 0, so its right and bottom are the size to add to the translated corner.
RECT InTopLevel(HWND child, HWND topLevel) {
  RECT client{};
  (void)GetClientRect(child, &client);
  POINT corner{0, 0};
  (void)ClientToScreen(child, &corner);
  (void)ScreenToClient(topLevel, &corner);
  return RECT{corner.x, corner.y, corner.x + client.right, corner.y + client.bottom};
}

// Clicks the middle: a child from (10, 20) to (110, 40) is clicked at (60, 30). The X window must
// be topLevel's own, as the point is relative to that window's client area.
void ClickOn(Display* peer, ::Window xwindow, HWND topLevel, HWND child, unsigned button) {
  const RECT at = InTopLevel(child, topLevel);
  ClickAt(peer, xwindow, (at.left + at.right) / 2, (at.top + at.bottom) / 2, button);
}

// Depth first, so a visible match nested under an earlier child wins over a later sibling. A
// hidden control with the id is passed over, but its children are still searched.
HWND FindControl(HWND parent, int id) {
  HWND children[64];
  const int count = GetChildWindows(parent, children, 64);
  for (int i = 0; i < count; ++i) {
    if (GetWindowLongA(children[i], GWL_ID) == id && IsWindowVisible(children[i])) {
      return children[i];
    }
    if (HWND found = FindControl(children[i], id)) return found;
  }
  return nullptr;
}

// Asks as a window manager's close button does, leaving the decision to the client; XDestroyWindow
// would give it no say.
void CloseRequest(Display* peer, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(peer, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events it selected.
  XSendEvent(peer, window, False, NoEventMask, &event);
}

// IsViewable needs the ancestors mapped too, so a window inside an unmapped frame does not count.
// Zero is ruled out before the server is asked.
bool Viewable(Display* peer, ::Window window) {
  XWindowAttributes attributes;
  return window != 0 && XGetWindowAttributes(peer, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

// Tests by grabbing both, since X has no request that just asks. Both are tried even if the first
// fails, and ungrabbing one that was not obtained does nothing.
bool KeyboardAndPointerFree(Display* peer) {
  const ::Window root = DefaultRootWindow(peer);
  const bool keyboard =
      XGrabKeyboard(peer, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  const bool pointer = XGrabPointer(peer, root, False, ButtonPressMask, GrabModeAsync,
                                    GrabModeAsync, 0, 0, CurrentTime) == GrabSuccess;
  XUngrabKeyboard(peer, CurrentTime);
  XUngrabPointer(peer, CurrentTime);
  // Waits until the server has released them, so the probe's own grab cannot disturb what the test
  // does next.
  XSync(peer, False);
  return keyboard && pointer;
}

// Only AlreadyGrabbed counts; a grab refused for another reason gives false. So this is not simply
// the reverse of KeyboardAndPointerFree.
bool KeyboardGrabbedElsewhere(Display* peer) {
  const int grab = XGrabKeyboard(peer, DefaultRootWindow(peer), False, GrabModeAsync, GrabModeAsync,
                                 CurrentTime);
  if (grab == GrabSuccess) XUngrabKeyboard(peer, CurrentTime);
  XSync(peer, False);
  return grab == AlreadyGrabbed;
}

namespace {

// Steps waiting for their timers, first in, first out. A timer does not know its step: each one
// that fires takes the front.
std::vector<std::function<void()>> g_steps;

void RunStep(HWND /*window*/, uint32_t /*message*/, uintptr_t id, uint32_t /*time*/) {
  (void)KillTimer(nullptr, id);
  // A timer can outlive its test, whose TearDown empties the queue; it then finds nothing to run.
  if (g_steps.empty()) return;
  // Taken out of the queue before it runs, because a step may call WhileShown, and the push could
  // move the vector's elements under a running function.
  std::function<void()> step = std::move(g_steps.front());
  g_steps.erase(g_steps.begin());
  step();
}

}  // namespace

// Leaves the step to whichever message loop runs on this thread, so it can act on a modal dialog
// while the call that opened it is still blocked.
void WhileShown(std::function<void()> step) {
  g_steps.push_back(std::move(step));
  (void)SetTimer(nullptr, 0, 200, &RunStep);
}

// The quit message ends the loop the test is blocked in; a failure alone would leave it waiting
// for a window that does not come.
void GiveUp(const std::string& why) {
  ADD_FAILURE() << why;
  PostQuitMessage(0);
}

void WhenTitled(Display* peer, const std::string& title, std::function<void(::Window)> step,
                int tries) {
  // Captured by value, as this runs after WhenTitled has returned. A miss queues a new step with
  // one try fewer, about 200 ms later: 5 tries span roughly a second before giving up.
  WhileShown([=] {
    XSync(peer, False);
    const ::Window window = FindTitled(peer, DefaultRootWindow(peer), title);
    if (Viewable(peer, window)) {
      step(window);
      XSync(peer, False);
    } else if (tries > 1) {
      WhenTitled(peer, title, step, tries - 1);
    } else {
      GiveUp("no viewable X window titled " + title);
    }
  });
}

// For a test that needs a process where the desktop display is not loaded yet. False tells the
// caller to run its body here; true says the test was handed to a process of its own, or could not
// be, and the body must be skipped.
bool RanAlone() {
  if (!DesktopDisplayLoaded()) return false;
  char self[4096] = {};
  // readlink adds no terminator: the byte held back, zeroed above, ends the string.
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    ADD_FAILURE() << "cannot tell the test program's path";
    return true;
  }
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string command =
      std::string(self) + " --gtest_filter=" + test->test_suite_name() + "." + test->name();
  // A failure in the other process shows here as a nonzero status, and so fails this test too.
  EXPECT_EQ(std::system(command.c_str()), 0);
  return true;
}

// Prepares the window but does not announce a tray: that waits for Take, so a test can start its
// program before a tray exists, or set an icon size first.
TrayManagerC::TrayManagerC(const std::string& display, bool fromHints)
    : display_(XOpenDisplay(display.c_str())), fromHints_(fromHints) {
  selection_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
  opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 700, 200, 40, 0, 0, 0);
  XMapWindow(display_, window_);
}

// Closing the connection also destroys the window and gives up the selection, so clients see the
// tray go.
TrayManagerC::~TrayManagerC() { XCloseDisplay(display_); }

void TrayManagerC::SetIconSize(int side) {
  // Xlib takes format 32 data as an array of long, even where a long has 64 bits, so passing the
  // int's address would be wrong.
  const long value = side;
  XChangeProperty(display_, window_, XInternAtom(display_, "_NET_SYSTEM_TRAY_ICON_SIZE", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value),
                  1);
  XSync(display_, False);
}

void TrayManagerC::Take() {
  // Ownership comes before the announcement: a client that hears MANAGER looks up the selection's
  // owner and must find this window.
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

// Handles what has arrived and returns without waiting, so it has to be called repeatedly, as
// PumpUntil does. Of the tray's opcode messages only 0, the request to dock, is acted on; its
// third number is the icon's window.
void TrayManagerC::Serve() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != ClientMessage || event.xclient.message_type != opcode_ ||
        event.xclient.data.l[1] != 0) {
      continue;
    }
    const auto icon = static_cast<::Window>(event.xclient.data.l[2]);
    // Sizes the icon from its own hints: the minimum size if given, else the base size, else 1 by
    // 1. Each side is held to at least 1, because X refuses a window of size 0.
    if (fromHints_) {
      XSizeHints hints{};
      long supplied = 0;
      unsigned width = 1;
      unsigned height = 1;
      if (XGetWMNormalHints(display_, icon, &hints, &supplied) != 0) {
        if ((hints.flags & PMinSize) != 0) {
          width = static_cast<unsigned>(std::max(hints.min_width, 1));
          height = static_cast<unsigned>(std::max(hints.min_height, 1));
        } else if ((hints.flags & PBaseSize) != 0) {
          width = static_cast<unsigned>(std::max(hints.base_width, 1));
          height = static_cast<unsigned>(std::max(hints.base_height, 1));
        }
      }
      XResizeWindow(display_, icon, width, height);
    }
    // Icons stand 24 pixels apart in the order they docked: the third goes to x = 48.
    XReparentWindow(display_, icon, window_, static_cast<int>(24 * docked.size()), 0);
    XMapWindow(display_, icon);
    docked.push_back(icon);
  }
  XSync(display_, False);
}

void TrayManagerC::Resize(::Window icon, int side) {
  XResizeWindow(display_, icon, static_cast<unsigned>(side), static_cast<unsigned>(side));
  XUnmapWindow(display_, icon);
  XMapWindow(display_, icon);
  XSync(display_, False);
}

namespace {

// Whether PATH names the program (its name without a slash).
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The end itself is included so that an empty last entry counts. "/bin:" gives "/bin", then
  // start 5 equals the size and yields an empty folder, which means the current one.
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    if (access(((folder.empty() ? "." : folder) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Runs the command in a process group of its own, so the destructor can end everything it started.
// The constructor does not wait for the program or report that it failed to start: Running tells.
DesktopProgramC::DesktopProgramC(const std::string& display,
                                 const std::vector<std::string>& command,
                                 const std::string& settings)
    : name_(command.empty() ? "" : command[0]) {
  std::vector<std::string> words = command;
  if (!settings.empty()) {
    // A private copy, so what the program writes to its settings does not change the source
    // folder. A leftover under the same name is removed first.
    settingsCopy_ = std::string(WY_BINARY_DIR) + "/" + name_ + "-settings-" +
                    std::to_string(static_cast<long>(getpid()));
    std::error_code error;
    std::filesystem::remove_all(settingsCopy_, error);
    std::filesystem::copy(settings, settingsCopy_, std::filesystem::copy_options::recursive, error);
    words.insert(words.begin(), {"dbus-run-session", "--"});
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  // Set by parent and child alike, as either may run first; whichever does, the group exists
  // before the destructor signals it.
  if (pid_ > 0) (void)setpgid(pid_, pid_);
  // The parent leaves here, and so does a failed fork with -1. What follows runs in the child.
  if (pid_ != 0) return;
  (void)setpgid(0, 0);
  // Ends with the test, whatever way it ends.
  (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(1);
  setenv("DISPLAY", display.c_str(), 1);
  if (!settingsCopy_.empty()) {
    // The session's bus runs the program whatever it is: one not installed
    // is said as such here.
    if (!OnPath(name_)) _exit(127);
    setenv("XDG_CONFIG_HOME", settingsCopy_.c_str(), 1);
    setenv("XDG_CACHE_HOME", (settingsCopy_ + "/cache").c_str(), 1);
    // No accessibility bus of its own beside the session's.
    setenv("NO_AT_BRIDGE", "1", 1);
  }
  // What it says goes to <name>.log beside the test's output.
  const int null = open("/dev/null", O_RDONLY);
  const std::string log = std::string(WY_BINARY_DIR) + "/" + name_ + ".log";
  // Appended, so that a program started several times keeps the earlier output in its log.
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (null >= 0) (void)dup2(null, 0);
  if (out >= 0) {
    (void)dup2(out, 1);
    (void)dup2(out, 2);
  }
  execvp(argv[0], argv.data());
  // The status a shell gives for a command not found; Running reads it as a program that is not
  // installed.
  _exit(127);
}

// Asks the group to end, gives its leader about two seconds, then kills what remains. The leader
// is reaped last.
DesktopProgramC::~DesktopProgramC() {
  if (pid_ > 0) {
    (void)kill(-pid_, SIGTERM);
    // The leader's end seen without reaping it: its number stays the
    // group's until whatever it started is ended too.
    siginfo_t info{};
    for (int i = 0; i < 200; ++i) {
      // With WNOHANG, waitid also returns 0 when nothing has ended. Clearing the field first makes
      // a matching number mean a real end.
      info.si_pid = 0;
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid == pid_) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    (void)kill(-pid_, SIGKILL);
    int status = 0;
    (void)waitpid(pid_, &status, 0);
  }
  if (!settingsCopy_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(settingsCopy_, error);
  }
}

// A result of 0 from waitpid means still running. An end found here is reaped, so its status, and
// with it the 127 of a missing program, can be read by that call alone.
bool DesktopProgramC::Running(std::string* why) const {
  int status = 0;
  if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0) return true;
  if (why != nullptr) {
    *why = name_ + (WIFEXITED(status) && WEXITSTATUS(status) == 127
                        ? " is not installed (tools/install-deps installs it)"
                        : " ended at once");
  }
  return false;
}

bool WaitForSelectionOwner(Display* peer, const std::string& selection) {
  const Atom atom = XInternAtom(peer, selection.c_str(), False);
  // Up to 500 looks 10 ms apart, about five seconds.
  for (int i = 0; i < 500; ++i) {
    if (XGetSelectionOwner(peer, atom) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Recognises a manager by its effect: it moves the probe into a frame, so the parent is no longer
// the root. A manager that does not reparent windows is thus not detected.
bool WaitForWindowManager(Display* peer, std::chrono::milliseconds limit) {
  const ::Window root = DefaultRootWindow(peer);
  const ::Window probe = XCreateSimpleWindow(peer, root, 0, 0, 10, 10, 0, 0, 0);
  XStoreName(peer, probe, "window manager probe");
  const auto end = std::chrono::steady_clock::now() + limit;
  bool managed = false;
  while (!managed && std::chrono::steady_clock::now() < end) {
    // A map request that reaches the manager while it still starts is
    // dropped: asked again until one is answered.
    XUnmapWindow(peer, probe);
    XMapWindow(peer, probe);
    XSync(peer, False);
    // Each map request gets 500 ms, looked at every 20 ms, and the overall limit cuts the last one
    // short: with 1200 ms, requests go out at about 0, 500 and 1000.
    const auto retry = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!managed && std::chrono::steady_clock::now() < std::min(retry, end)) {
      ::Window top = 0;
      ::Window parent = 0;
      ::Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(peer, probe, &top, &parent, &children, &count) != 0) {
        managed = parent != root && Viewable(peer, probe);
        if (children != nullptr) XFree(children);
      }
      if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Removed whatever the outcome, so later searches of the window tree do not meet the probe.
  XDestroyWindow(peer, probe);
  XSync(peer, False);
  return managed;
}

std::vector<::Window> ToolTips(Display* peer) {
  std::vector<::Window> tips;
  const Atom tipType = XInternAtom(peer, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  XSync(peer, False);
  for (const ::Window window :
       displaytest::WindowsWithProperty(peer, DefaultRootWindow(peer), "_NET_WM_WINDOW_TYPE")) {
    // The property is a list of types in order of preference, so the tooltip's may stand anywhere
    // in it.
    const std::vector<long> types =
        displaytest::PropertyNumbers(peer, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    if (std::find(types.begin(), types.end(), static_cast<long>(tipType)) != types.end() &&
        displaytest::Viewable(peer, window)) {
      tips.push_back(window);
    }
  }
  return tips;
}

// Unlike the search by title, this includes the starting window itself, listed before its
// descendants.
std::vector<::Window> WindowsWithProperty(Display* peer, ::Window parent,
                                          const std::string& property) {
  std::vector<::Window> found;
  const Atom atom = XInternAtom(peer, property.c_str(), False);
  int count = 0;
  Atom* properties = XListProperties(peer, parent, &count);
  for (int i = 0; i < count; ++i) {
    if (properties[i] == atom) found.push_back(parent);
  }
  if (properties != nullptr) XFree(properties);
  ::Window root = 0;
  ::Window up = 0;
  ::Window* children = nullptr;
  unsigned childCount = 0;
  if (XQueryTree(peer, parent, &root, &up, &children, &childCount) != 0) {
    for (unsigned i = 0; i < childCount; ++i) {
      const std::vector<::Window> below = WindowsWithProperty(peer, children[i], property);
      found.insert(found.end(), below.begin(), below.end());
    }
    if (children != nullptr) XFree(children);
  }
  return found;
}

std::vector<::Window> WindowsTitled(Display* peer, ::Window parent, const std::string& title) {
  std::vector<::Window> found;
  CollectTitled(peer, parent, title, &found);
  return found;
}

std::vector<long> PropertyNumbers(Display* peer, ::Window window, const std::string& property,
                                  Atom type) {
  std::vector<long> values;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Type and format are checked because a property of another type still returns Success. At most
  // 1024 values are read, and Xlib stores format 32 items as longs, hence the cast. Any mismatch
  // gives an empty list.
  if (XGetWindowProperty(peer, window, XInternAtom(peer, property.c_str(), False), 0, 1024, False,
                         type, &actual, &format, &count, &after, &data) == Success &&
      data != nullptr && actual == type && format == 32) {
    const auto* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

// Tries again for up to five seconds, as the server may not accept connections yet. The result may
// be null; unique_ptr then does not call the deleter.
std::unique_ptr<Display, int (*)(Display*)> PeerOn(const std::string& display) {
  Display* peer = nullptr;
  (void)WaitUntil(
      [&] {
        peer = XOpenDisplay(display.c_str());
        return peer != nullptr;
      },
      std::chrono::seconds(5));
  return {peer, &XCloseDisplay};
}

std::vector<std::pair<std::string, std::string>> XlibHoldEnvironment(const std::string& hold) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // The caller's options are kept and this one added after a colon: "a=1" becomes
  // "a=1:verify_asan_link_order=0". A sanitized program otherwise refuses to start when a
  // preloaded library comes before the sanitizer's runtime.
  const std::string asan = std::string(sanitizer != nullptr ? sanitizer : "") +
                           (sanitizer != nullptr && *sanitizer != '\0' ? ":" : "") +
                           "verify_asan_link_order=0";
  return {{"LD_PRELOAD", WY_XLIBHOLD_PATH}, {"WY_XLIB_HOLD", hold}, {"ASAN_OPTIONS", asan}};
}

// Returns in the parent with the child's id, or -1 if fork failed; the child goes on to become the
// program. The caller must reap it, for instance with WaitForExit.
pid_t StartWytrack(const std::string& machine, const std::vector<std::string>& options,
                   const std::string& display,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::function<void()>& inChild) {
  WytrackCommandC::EnvironmentT variables = {{"WAYLAND_DISPLAY", std::nullopt}};
  variables.emplace_back("DISPLAY",
                         display.empty() ? std::nullopt : std::optional<std::string>(display));
  for (const auto& [name, value] : environment) {
    // An empty value is passed on as nullopt, not as an empty string, in the same way as an empty
    // display above.
    variables.emplace_back(name, value.empty() ? std::nullopt : std::optional<std::string>(value));
  }
  // Made whole here: the child only runs it.
  const WytrackCommandC command(machine, options, variables);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Runs before the hangup signal is reset, so whatever it does to SIGHUP's handling does not
  // last.
  if (inChild) inChild();
  // Hangups as a terminal's program has them, however the tests started
  // (a run started with them ignored, by nohup, keeps ignoring them).
  (void)signal(SIGHUP, SIG_DFL);
  command.Exec();
}

// Returns the exit status, -1 for an end by a signal, or -2 when the limit passed and the process
// was killed here. A clock passed in is not restarted, so time already on it counts towards the
// limit.
int WaitForExit(pid_t pid, std::chrono::milliseconds limit, RunClockC* clock) {
  std::optional<RunClockC> own;
  if (clock == nullptr) clock = &own.emplace();
  int status = 0;
  while (clock->Elapsed() < limit) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  // Waits for the killed process, so that none is left unreaped.
  waitpid(pid, &status, 0);
  return -2;
}

std::string TrackerLog(const std::string& machine) {
  return ReadWholeFile(machine + "/temp/Tessvale/tracker.log");
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return WaitOnRunClock(done, limit, std::chrono::milliseconds(20));
}

// Stops early if the process ends, instead of waiting out the 60 seconds. It may have written the
// text just before ending, so the log is read once more for the answer.
bool WaitForLog(pid_t pid, const std::string& machine, const std::string& text) {
  bool ended = false;
  const auto logged = [&] { return TrackerLog(machine).find(text) != std::string::npos; };
  return WaitUntil(
             [&] {
               // Remembered across looks: the first successful waitpid reaps the process, and
               // later ones would return -1. After such an end the caller can no longer wait for
               // it.
               ended = ended || waitpid(pid, nullptr, WNOHANG) == pid;
               return ended || logged();
             },
             std::chrono::seconds(60)) &&
         logged();
}

// Dispatches the program's messages and serves the tray on the same thread, since docking needs
// both sides to move on. The condition is evaluated repeatedly, once more at the end, so it must
// bear being called again after it came true.
bool PumpUntil(const std::function<bool()>& done, TrayManagerC* manager,
               std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      (void)TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (manager != nullptr) manager->Serve();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A server known to be unavailable skips the test, while a missing display fails it: the fixture
// should have written one or the other.
void DisplayTestBase::SetUp() {
  const ServerT server = ReadServer(std::string(WY_DISPLAY_SERVERS) + "/xvfb");
  if (!server.unavailable.empty()) GTEST_SKIP() << "no X server: " << server.unavailable;
  ASSERT_FALSE(server.display.empty()) << "the Xvfb fixture wrote no display";
  Connect(server.display);
}

void DisplayTestBase::TearDown() {
  // This also runs after a skipped or failed SetUp, when there may be no connection.
  if (peer_ != nullptr) XCloseDisplay(peer_);
  peer_ = nullptr;
  g_steps.clear();
}

void DisplayTestBase::Connect(const std::string& display) {
  // Set before the desktop display is requested, so the program under test finds this server.
  // peer_ is a second connection, with which the test watches and acts as another client.
  setenv("DISPLAY", display.c_str(), 1);
  peer_ = XOpenDisplay(display.c_str());
  ASSERT_NE(peer_, nullptr) << "cannot connect to " << display;
  RequestDesktopDisplay();
}

}  // namespace displaytest
