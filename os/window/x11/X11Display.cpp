// libwyx11.so: the window layer's desktop display over Xlib.
//
// Every top-level window of the layer gets an X window of its client
// area's size, whose background is a picture kept on the server (a
// pixmap): after each paint only the pixels that changed are put there,
// as far as the link takes them without a wait, and the server shows the
// picture again by itself where the window is exposed; the display draws
// nothing itself (SendPictures). Keys (through the
// keyboard mapping), buttons and pointer motion, the close box
// (WM_DELETE_WINDOW) and iconifying come back as the layer's input,
// queued on the GUI thread. The connection is an input source of the GUI
// thread's message queue, so every wait of the thread reads the display;
// events are read only while XPending says so, never waiting in Xlib.
// Xlib is used from one thread at a time: the opening may run on a thread
// of its own (the run going on meanwhile), the rest on the GUI thread.
//
// The display opens only once its server has answered a connection
// set-up of the probe's within a few seconds (DisplayProbe.h): Xlib itself
// would wait for that answer without a limit. Xlib's own opening runs on a
// thread of its own, awaited while the server answers (DisplayOpening.h);
// once open, every call into Xlib (its writes as its reads) runs under a
// watch (ServerWatch.h): one exchange left unanswered past the same bound,
// or a stop of the run while Xlib waits on it, has the watch shut the
// connection's reading side, so Xlib's wait ends with a lost connection,
// which its I/O error handler (not fatal here) reports. A display lost so
// is a session that ended: its connection is closed at once (the server
// drops the windows and any grab), the windows go on headless, the log
// saying once why.
//
// The headless backend keeps every window's canvas as well, so a lost
// display (the X server ended) hands the windows to it unchanged.
//
// Icons of the notification area are windows of ours that the tray
// manager embeds, named by their tips and of the program's class as its
// other windows are; the pointer resting on one shows its tip in the layer's
// own tool tip, a top-level window shown here like any other. A tray that
// goes away (the manager's window destroyed, or the icon let go) is told
// to the icon's owner (NIN_TRAYGONE); the icon docks again when its owner
// adds it at the next "TaskbarCreated".
//
// The layer's screen is the primary monitor's, as a desktop's is: its
// origin (0, 0) is that monitor's top-left corner on the root window, and
// SM_CXSCREEN and SM_CYSCREEN are its size. The primary monitor is the one
// RandR names; without one, the monitor that holds the pointer when the
// display opens.
//
// Popups without a caption (the menus, the tool tips) are not the window
// manager's: they are mapped where the layer puts them, above the panels,
// and a popup that takes the capture grabs the pointer and the keyboard.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/msgqueue/MessageQueueI.h"
#include "os/msgqueue/RegisteredMessages.h"
#include "os/process/ProcessStop.h"
#include "os/status/IgnoreStatus.h"
#include "os/window/CanvasChanges.h"
#include "os/window/Controls.h"
#include "os/window/NotifyIcon.h"
#include "os/window/Resources.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
// The icon's picture and mask.
#include "os/window/WindowCore.h"
#include "os/window/X11Replies.h"
#include "os/window/x11/DisplayOpening.h"
#include "os/window/x11/DisplayProbe.h"
#include "os/window/x11/PendingReplies.h"
#include "os/window/x11/ServerWatch.h"

// Xlib's headers come last: their macros (None, Bool, Status) must not
// reach ours.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace {

// The buttons held, as mouse messages carry them.
constexpr WPARAM kLeftButton = 0x0001;
constexpr WPARAM kRightButton = 0x0002;
// The side of an icon's window in the notification area, where the tray
// does not say which it wants, and the sides taken from a tray that does.
constexpr int32_t kTraySize = 24;
constexpr int32_t kTraySizeMin = 16;
constexpr int32_t kTraySizeMax = 128;
// Two presses this close (milliseconds) make a double click.
constexpr ::Time kDoubleClickMs = 500;
// A grab refused (another client's grab still held a moment after the
// click that opened the popup) is asked for again this often, this long.
constexpr int kGrabTries = 25;
constexpr int kGrabRetryMs = 20;

// A monitor on the root window.
struct RootMonitorT {
  RECT area;
  bool primary = false;
};

// The pointer's events a grab takes.
constexpr uint16_t kGrabbedEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

// What a top-level window is to the window manager.
enum class PopupE { kNone, kMenu, kToolTip };

PopupE PopupOf(HWND window) {
  char name[64] = {};
  (void)GetClassNameA(window, name, sizeof name);
  if (std::strcmp(name, TOOLTIPS_CLASSA) == 0) return PopupE::kToolTip;
  const auto style = static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE));
  if ((style & WS_POPUP) != 0 && (style & WS_CAPTION) != WS_CAPTION) return PopupE::kMenu;
  return PopupE::kNone;
}

// The virtual-key code of a key symbol; 0 for a key the layer has none for.
uint16_t VirtualKeyOf(KeySym symbol) {
  if (symbol >= XK_a && symbol <= XK_z) return static_cast<uint16_t>('A' + (symbol - XK_a));
  if (symbol >= XK_A && symbol <= XK_Z) return static_cast<uint16_t>('A' + (symbol - XK_A));
  if (symbol >= XK_0 && symbol <= XK_9) return static_cast<uint16_t>('0' + (symbol - XK_0));
  if (symbol >= XK_F1 && symbol <= XK_F12) return static_cast<uint16_t>(VK_F1 + (symbol - XK_F1));
  switch (symbol) {
    case XK_BackSpace:
      return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return VK_TAB;
    case XK_Return:
    case XK_KP_Enter:
      return VK_RETURN;
    case XK_Shift_L:
    case XK_Shift_R:
      return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
      return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
      return VK_MENU;
    case XK_Escape:
      return VK_ESCAPE;
    case XK_space:
      return VK_SPACE;
    case XK_Prior:
      return VK_PRIOR;
    case XK_Next:
      return VK_NEXT;
    case XK_End:
      return VK_END;
    case XK_Home:
      return VK_HOME;
    case XK_Left:
      return VK_LEFT;
    case XK_Up:
      return VK_UP;
    case XK_Right:
      return VK_RIGHT;
    case XK_Down:
      return VK_DOWN;
    case XK_Insert:
      return VK_INSERT;
    case XK_Delete:
      return VK_DELETE;
    case XK_semicolon:
      return VK_OEM_1;
    case XK_equal:
      return VK_OEM_PLUS;
    case XK_comma:
      return VK_OEM_COMMA;
    case XK_minus:
      return VK_OEM_MINUS;
    case XK_period:
      return VK_OEM_PERIOD;
    case XK_slash:
      return VK_OEM_2;
    case XK_backslash:
      return VK_OEM_5;
    default:
      return 0;
  }
}

// A colour channel of the screen's visual: where its bits lie in a pixel,
// and how many there are (5 or 6 at depth 16, 8 at 24 and 32, 10 at 30).
struct ChannelT {
  int shift = 0;
  int bits = 8;
};

ChannelT ChannelOf(unsigned long mask) {
  ChannelT channel;
  channel.shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++channel.shift;
  }
  channel.bits = 0;
  while ((mask & 1) != 0) {
    mask >>= 1;
    ++channel.bits;
  }
  return channel;
}

// An 8-bit value of a channel in the channel's bits: the high bits of a
// narrower one, the value repeated into a wider one (255 is all ones).
uint32_t InChannel(uint8_t value, const ChannelT& channel) {
  uint32_t scaled = value;
  if (channel.bits < 8) {
    scaled = value >> (8 - channel.bits);
  } else if (channel.bits > 8 && channel.bits <= 16) {
    scaled = (uint32_t{value} << (channel.bits - 8)) | (uint32_t{value} >> (16 - channel.bits));
  }
  return scaled << channel.shift;
}

class X11DisplayC;
// The display in use; those lost before it (closed, their objects kept,
// as the layer may still hold them) stay here for the rest of the process.
X11DisplayC* g_display = nullptr;
std::vector<X11DisplayC*>* g_lostDisplays = nullptr;

class X11DisplayC final : public WindowBackendI {
 public:
  // The watch is the connection's (borrowed: it lives as long as the
  // display), and watches this constructor's calls too.
  X11DisplayC(Display* display, ServerWatchC* watch);

  void WindowCreated(HWND window) override { HeadlessBackend().WindowCreated(window); }
  void WindowDestroyed(HWND window) override;
  void WindowShown(HWND window, bool shown) override;
  void CaptureChanged(HWND window) override;
  void WindowTitled(HWND window, const std::string& title) override;
  void Present(HWND window, const CanvasT& canvas) override;
  void PresentArea(HWND window, const CanvasT& canvas, const RECT& area) override;
  bool ShowsWindowsToUser() const override { return !lost_; }
  bool NotifyIcon(uint32_t message, uint32_t flags, const TrayIconT& icon) override;
  std::vector<MonitorT> Monitors() const override;

  // Makes the thread's message queue read the display's events and the
  // display's screen the layer's; false when the queue cannot take it (out
  // of memory): a display that never hears of a click or a close is not
  // one to show windows on. The display is made on any thread, and listens
  // on the thread that shows its windows.
  bool Listen();
  // Xlib's fatal error: the connection is gone. Xlib is not called again.
  void ConnectionLost() { lost_ = true; }
  void SetLost() { lost_ = true; }
  bool Lost() const { return lost_; }
  // The connection and its watch (the display's own until it goes).
  Display* XDisplay() const { return display_; }
  ServerWatchC* Watch() const { return watch_; }
  // Before a display that is not kept is closed: what Xlib holds of the
  // display's own graphics context (the request to free it on the server
  // is never sent: the connection closes first, and the server frees it),
  // and the handlers of replies still awaited, which live in the display
  // and go with it.
  void ReleaseBeforeClose() {
    if (fillGc_ != nullptr) XFreeGC(display_, fillGc_);
    fillGc_ = nullptr;
    replies_.Abandon();
  }

 private:
  struct SurfaceT {
    ::Window xwindow = 0;
    PopupE popup = PopupE::kNone;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool mapped = false;
    // Shown by the layer, mapped with its first canvas after that.
    bool mapPending = false;
    int ownUnmaps = 0;  // unmaps we asked for, still to come as events
    bool iconic = false;
    // The window's picture, kept on the server as the window's background:
    // the server shows it again wherever the window is exposed, and takes
    // only the pixels that changed. 0 where the server would not keep one
    // (the pixels then go to the window, and again where it is exposed).
    Pixmap picture = 0;
    unsigned long pictureRequest = 0;  // the request that made it
    // The picture as it was given to the server (RGB rows); where the
    // canvas differs from it is still to be sent.
    std::vector<uint8_t> sent;
    // Where the canvas may differ from what was sent (empty: nowhere).
    RECT dirty{};
    // Where the picture holds pixels the window does not show yet: a
    // change is shown once all of it is there, as one picture.
    RECT unshown{};
    // When its canvas last changed (the display's count of changes).
    uint64_t changed = 0;
  };
  // A mark in the requests: the server has taken every byte sent before
  // it once its event comes back.
  struct FenceT {
    uint32_t serial = 0;
    uint64_t sentBefore = 0;  // picture bytes sent before it
    ServerWatchC::Clock::time_point at;
  };

  // An icon of the notification area: a window of ours that the tray
  // manager embeds (XEmbed). Its tip is a tool tip of the layer whose tool
  // is a hidden window of the layer at the icon's place and size; both are
  // made when the pointer first rests on the icon, the tool tip again
  // after the tip changed.
  struct TrayT {
    HWND owner = nullptr;
    uint32_t id = 0;
    ::Window xwindow = 0;  // 0 while it waits to dock (for the side)
    ::Window manager = 0;  // the tray manager that docked it
    // The size the manager gave the window.
    int32_t width = kTraySize;
    int32_t height = kTraySize;
    HWND anchor = nullptr;
    HWND tip = nullptr;
  };
  // Where the pointer last went over or left an icon, acted on once the
  // events read are handled (showing a window reads the display again).
  struct TipMoveT {
    ::Window xwindow = 0;
    bool inside = false;
    int x = 0;
    int y = 0;
    // The icon's top-left corner on the root window, as the pointer's
    // event tells it (where the pointer is inside).
    int iconX = 0;
    int iconY = 0;
  };

  static void OnInput(int fd, short revents, void* context);
  static bool Buffered(void* context);
  // The tray manager is this one (0: none) from now on: its window's end
  // and its icon size's changes are listened to, the side it wants asked,
  // and whether it still owns the selection (it may have gone before it
  // was listened to).
  void TrayManagerIs(::Window manager);
  // Asks the side of the square the manager wants its icons to have; the
  // icons that wait for it dock once it comes.
  void AskTraySide(::Window manager);
  // Asks who owns the notification area's selection: where it is no
  // longer expected (its window's number taken by a manager that came
  // since counts as kept), that one's icons lost their tray and the owner
  // is the manager now.
  void AskTrayOwner(::Window expected);
  // A window the manager embeds (tray->manager, at the side it wants),
  // named by the icon's tip, and the request to dock it.
  void Dock(TrayT* tray, const std::string& tip);
  // Docks the icons that wait for the manager's side.
  void DockWaiting();
  // The tray that showed the icon went away: its window goes (a tray that
  // ends hands its icons back to the root window) and the owner is told.
  void TrayGone(TrayT* tray);
  void PaintTray(const TrayT& tray);
  void TrayButton(const TrayT& tray, const XButtonEvent& button, bool down);
  // Shows the icon's tip beside the pointer, or hides it.
  void MoveOverTray(const TipMoveT& move);
  static void DropTrayTip(TrayT* tray);
  // A tray manager took the selection: every top-level window hears
  // "TaskbarCreated", as after a restart of the shell.
  void TaskbarCreated();
  // Reads and handles every event Xlib has; then sends the pictures that
  // wait and, when the connection went, hands over to headless.
  void Drain();
  void Handle(const XEvent& event);
  void HandleKey(const XKeyEvent& key, bool down);
  void HandleButton(HWND window, const XButtonEvent& button, bool down);
  // A press of the left button soon after the one before on the same X
  // window: the second half of a double click.
  bool SecondPress(const XButtonEvent& button);
  HWND WindowOf(::Window xwindow) const;
  SurfaceT* SurfaceOf(HWND window, bool make);
  // Present and PresentArea: the canvas kept, area (null: all of it)
  // marked as changed, and what the link takes of the changes sent.
  void Show(HWND window, const CanvasT& canvas, const RECT* area);
  // A picture of the window's size on the server, filled with the button
  // face (what most of a window is), set as its background; sent says so.
  void NewPicture(SurfaceT* surface);
  void SetSurfaceSize(SurfaceT* surface, int32_t width, int32_t height);
  // The server's pixel of a colour, in the screen's visual.
  unsigned long PixelOf(COLORREF colour) const {
    return RgbPixel(GetRValue(colour), GetGValue(colour), GetBValue(colour));
  }
  uint32_t RgbPixel(uint8_t red, uint8_t green, uint8_t blue) const {
    return InChannel(red, red_) | InChannel(green, green_) | InChannel(blue, blue_);
  }
  // An image of the pixels (the server's values, row by row) laid out as
  // the screen's format has them: the pixels themselves where that is 32
  // bits a pixel, else storage; null when Xlib cannot make one. Its data
  // is ours (set to null before the image is destroyed).
  XImage* ImageOf(std::vector<uint32_t>* pixels, unsigned width, unsigned height,
                  std::vector<char>* storage) const;
  // Sends the changed pixels of every window, as far as the link takes
  // them now: no more than kInFlight bytes the server has not taken yet,
  // and never more than the socket takes without a wait, so the run never
  // waits on its windows; the rest goes when the server has taken what
  // went before (its fence comes back), changes made meanwhile with it.
  void SendPictures();
  // False when the link takes no more now.
  bool SendPicture(HWND window, SurfaceT* surface);
  // Whether bytes more may go now.
  bool LinkTakes(size_t bytes) const;
  void PutStrip(SurfaceT* surface, const CanvasT& canvas, const RECT& strip);
  void SendFence();
  void FenceReturned(uint32_t serial);
  // A picture the server refused to keep: the window takes its pixels
  // itself from now on.
  void PictureRefused(SurfaceT* surface);
  void SetIcon(::Window xwindow);
  // Names the X window as window managers, panels and trays read it: the
  // text (UTF-8) in WM_NAME typed as its letters are (STRING, which is
  // Latin-1, where that holds them all, else UTF8_STRING) and in
  // _NET_WM_NAME as UTF-8.
  void SetName(::Window xwindow, const std::string& text);
  // The program's class ("wytrack"), as its windows list under.
  void SetClass(::Window xwindow);
  // Tells the window manager that the window keeps the size it has and
  // which of a frame's parts and actions its style has (the layer's
  // windows have no sizing border and no maximise box).
  void SetSizeHints(const SurfaceT& surface);
  void SetFrameHints(::Window xwindow, uint32_t style);
  void HandOver();
  // The monitors on the root window (RandR's, else Xinerama's heads, else
  // the whole root), and the work area of one: the part of it inside the
  // desktop's work area. Both as the server last told them: read when the
  // display opens and again when it says they changed (AskMonitors,
  // AskWorkArea), never asked for by the run's own thread meanwhile.
  std::vector<RootMonitorT> RootMonitors() const;
  RECT WorkArea(const RECT& monitor) const;
  void AskMonitors();
  void AskWorkArea();
  // Grabs the pointer, and for a popup the keyboard, for the X window;
  // asked again for a moment while another client holds a grab. The
  // grab's answer is taken as it comes (AskGrab).
  void Grab(::Window xwindow, bool keyboard);
  void AskGrab();
  void GrabAnswered();
  static void RetryGrab(HWND window, uint32_t message, uintptr_t id, uint32_t time);

  Display* display_;
  ServerWatchC* watch_;
  int screen_;
  Visual* visual_;
  int depth_;
  GC gc_;
  Atom protocols_;
  Atom deleteWindow_;
  Atom netWmName_;
  Atom netWmIcon_;
  Atom utf8_;
  Atom traySelection_;
  Atom trayOpcode_;
  Atom manager_;
  Atom xembedInfo_;
  Atom trayIconSize_;
  Atom motifHints_;
  Atom windowType_;
  Atom typeMenu_;
  Atom typeToolTip_;
  Atom workArea_;
  Atom activeWindow_;
  ChannelT red_;
  ChannelT green_;
  ChannelT blue_;
  bool lost_ = false;
  bool handedOver_ = false;
  // The layer's screen origin on the root window: the primary monitor's.
  int32_t originX_ = 0;
  // The screen's size (the primary monitor's), the layer's screen once the
  // display listens.
  int32_t screenWidth_ = 0;
  int32_t screenHeight_ = 0;
  int32_t originY_ = 0;
  ::Window grabbed_ = 0;
  bool keyboardGrabbed_ = false;
  bool loggedStray_ = false;
  ::Time lastPress_ = 0;
  ::Window lastPressWindow_ = 0;
  std::map<HWND, SurfaceT> surfaces_;
  std::vector<TrayT> trays_;
  // The owner of the notification area's selection (0: none), read as the
  // display opens and kept current by its MANAGER messages and the end of
  // its window, and the side it wants its icons to have (0: not told yet).
  // An icon added asks the server nothing.
  ::Window trayManager_ = 0;
  int32_t traySide_ = 0;
  std::optional<TipMoveT> tipMove_;
  bool movingOverTray_ = false;
  // The pictures' flow: a hidden window whose client messages to itself
  // are the fences, the bytes sent and those the server has taken.
  ::Window fenceWindow_ = 0;
  Atom fenceAtom_ = 0;
  GC fillGc_ = nullptr;
  uint64_t sentBytes_ = 0;
  uint64_t takenBytes_ = 0;
  uint64_t changes_ = 0;
  uint32_t fenceSerial_ = 0;
  std::deque<FenceT> fences_;
  bool sendingPictures_ = false;
  // Questions whose answers are taken as they come.
  PendingRepliesC replies_;
  // The extensions' opcodes and RandR's first event (0: not asked).
  int randrMajor_ = 0;
  int randrEvent_ = 0;
  int xineramaMajor_ = 0;
  // What the server last said of the monitors, the heads and the work
  // area; a question on its way, and one more to ask once it is answered
  // (a change told meanwhile).
  std::vector<RootRectT> randrMonitors_;
  std::vector<RootRectT> xineramaHeads_;
  std::vector<uint32_t> workAreaTold_;
  int monitorsAsked_ = 0;
  bool monitorsStale_ = false;
  bool workAreaAsked_ = false;
  bool workAreaStale_ = false;
  // The grab asked for: its window's keyboard too, the answers still to
  // come, tries so far, and its generation (answers to an older one, or
  // to one given up, change nothing).
  bool grabKeyboard_ = false;
  bool pointerGrabbed_ = false;
  int grabAnswers_ = 0;
  int grabTries_ = 0;
  uint32_t grabGeneration_ = 0;
  uintptr_t grabTimer_ = 0;
};

// The picture bytes on their way to the server at most (a fence's worth
// of a slow link's time; what a round trip may wait behind), and the
// largest piece of a picture sent in one request.
constexpr uint64_t kInFlight = 256 * 1024;
constexpr size_t kStripBytes = 64 * 1024;
// What a write of ours always leaves of the socket's room for the other
// requests (a title, a map, a grab), so that they never wait either.
constexpr size_t kRoomLeft = 8 * 1024;
// A request's own bytes beside its pixels.
constexpr size_t kRequestBytes = 48;

// The core protocol's CreatePixmap request (Xproto.h's X_CreatePixmap,
// whose header clashes with the layer's types).
constexpr unsigned char kCreatePixmapRequest = 53;
// The requests whose pictures the server refused to keep (their
// serials), told by the error handler.
std::set<unsigned long>* g_refusedPictures = nullptr;

void OnIoErrorExit(Display* /*display*/, void* context) {
  static_cast<X11DisplayC*>(context)->ConnectionLost();
}

// A request on a window the server no longer knows (a race with its
// destruction) is no reason to stop. A picture the server would not keep
// (no room for it) is told to its window.
int OnError(Display* /*display*/, XErrorEvent* error) {
  if (error->error_code == BadAlloc && error->request_code == kCreatePixmapRequest) {
    if (g_refusedPictures == nullptr) g_refusedPictures = new std::set<unsigned long>();
    g_refusedPictures->insert(error->serial);
  }
  return 0;
}

X11DisplayC::X11DisplayC(Display* display, ServerWatchC* watch)
    : display_(display),
      watch_(watch),
      screen_(DefaultScreen(display)),
      visual_(DefaultVisual(display, DefaultScreen(display))),
      depth_(DefaultDepth(display, DefaultScreen(display))),
      gc_(DefaultGC(display, DefaultScreen(display))),
      red_(ChannelOf(visual_->red_mask)),
      green_(ChannelOf(visual_->green_mask)),
      blue_(ChannelOf(visual_->blue_mask)),
      replies_(display) {
  XSetIOErrorExitHandler(display_, &OnIoErrorExit, this);
  // The opening's questions go out together and their answers are read
  // as they come: over a link of a second, one after another they would
  // be ten seconds. First the atoms, the extensions, the pointer and the
  // work area; then what the extensions tell.
  const std::string tray = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
  struct {
    const char* name;
    Atom* atom;
  } const wanted[] = {
      {"WM_PROTOCOLS", &protocols_},
      {"WM_DELETE_WINDOW", &deleteWindow_},
      {"_NET_WM_NAME", &netWmName_},
      {"_NET_WM_ICON", &netWmIcon_},
      {"UTF8_STRING", &utf8_},
      {tray.c_str(), &traySelection_},
      {"_NET_SYSTEM_TRAY_OPCODE", &trayOpcode_},
      {"MANAGER", &manager_},
      {"_XEMBED_INFO", &xembedInfo_},
      {"_NET_SYSTEM_TRAY_ICON_SIZE", &trayIconSize_},
      {"_MOTIF_WM_HINTS", &motifHints_},
      {"_NET_WM_WINDOW_TYPE", &windowType_},
      {"_NET_WM_WINDOW_TYPE_POPUP_MENU", &typeMenu_},
      {"_NET_WM_WINDOW_TYPE_TOOLTIP", &typeToolTip_},
      {"_NET_WORKAREA", &workArea_},
      {"_NET_ACTIVE_WINDOW", &activeWindow_},
      {"WYTRACK_PICTURE_TAKEN", &fenceAtom_},
  };
  for (const auto& w : wanted) {
    Atom* atom = w.atom;
    *atom = 0;
    replies_.Ask(xrequest::InternAtom(w.name), [atom](const std::string* reply) {
      if (reply != nullptr) *atom = ParseInternAtomReply(*reply);
    });
  }
  const auto root = static_cast<uint32_t>(RootWindow(display_, screen_));
  X11ExtensionT randr;
  replies_.Ask(xrequest::QueryExtension("RANDR"), [&randr](const std::string* reply) {
    if (reply != nullptr) randr = ParseQueryExtensionReply(*reply);
  });
  X11ExtensionT xinerama;
  replies_.Ask(xrequest::QueryExtension("XINERAMA"), [&xinerama](const std::string* reply) {
    if (reply != nullptr) xinerama = ParseQueryExtensionReply(*reply);
  });
  std::optional<POINT> pointer;
  replies_.Ask(xrequest::QueryPointer(root), [&pointer](const std::string* reply) {
    POINT at{0, 0};
    if (reply != nullptr && ParseQueryPointerReply(*reply, &at.x, &at.y)) pointer = at;
  });
  // A tray manager announces itself to the root window's listeners; a
  // change of the work area is a change of its property.
  XSelectInput(display_, RootWindow(display_, screen_), StructureNotifyMask | PropertyChangeMask);
  XSync(display_, False);
  replies_.RunArrived();
  // The work area's atom is known now.
  AskWorkArea();
  // RandR tells a change of the monitors; its monitors come with version
  // 1.5 (an older server refuses the question).
  int version = 0;
  if (randr.major != 0) {
    randrMajor_ = randr.major;
    randrEvent_ = randr.firstEvent;
    PendingRepliesC::ListenForRandr(display_, randrEvent_);
    replies_.Ask(xrequest::RandrQueryVersion(randrMajor_), [&version](const std::string* reply) {
      if (reply != nullptr) version = ParseRandrVersionReply(*reply);
    });
    replies_.Send(xrequest::RandrSelectInput(
        randrMajor_, root,
        RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask));
  }
  xineramaMajor_ = xinerama.major;
  AskMonitors();
  // The tray manager there is now; a later one says so (MANAGER).
  replies_.Ask(xrequest::GetSelectionOwner(static_cast<uint32_t>(traySelection_)),
               [this](const std::string* reply) {
                 const ::Window owner = reply != nullptr ? ParseSelectionOwnerReply(*reply) : 0;
                 if (owner != 0) TrayManagerIs(owner);
               });
  // The fences go to a window of ours that nobody sees, and come back.
  fenceWindow_ = XCreateWindow(display_, RootWindow(display_, screen_), -10, -10, 1, 1, 0,
                               CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
  fillGc_ = XCreateGC(display_, RootWindow(display_, screen_), 0, nullptr);
  XSync(display_, False);
  replies_.RunArrived();
  if (version < 105) {
    randrMajor_ = 0;
    randrMonitors_.clear();
  }
  // The screen is the primary monitor (or the pointer's): windows are
  // placed on it, as on a desktop of several monitors.
  const std::vector<RootMonitorT> monitors = RootMonitors();
  const RootMonitorT* screen = &monitors.front();
  if (!screen->primary && pointer) {
    for (const RootMonitorT& monitor : monitors) {
      if (pointer->x >= monitor.area.left && pointer->x < monitor.area.right &&
          pointer->y >= monitor.area.top && pointer->y < monitor.area.bottom) {
        screen = &monitor;
        break;
      }
    }
  }
  originX_ = screen->area.left;
  originY_ = screen->area.top;
  screenWidth_ = screen->area.right - screen->area.left;
  screenHeight_ = screen->area.bottom - screen->area.top;
}

bool X11DisplayC::Listen() {
  (void)SetSystemMetric(SM_CXSCREEN, screenWidth_);
  (void)SetSystemMetric(SM_CYSCREEN, screenHeight_);
  MessageQueueI& queue = ThreadMessageQueue();
  if (!queue.AddInputSource(ConnectionNumber(display_), POLLIN, &OnInput, this)) return false;
  // Events Xlib read meanwhile (a round trip, a flush that had to wait)
  // sit in its queue and no longer show on the connection.
  IgnoreStatus(queue.SetInputBuffered(ConnectionNumber(display_), &Buffered),
               "the source was added just above");
  return true;
}

bool X11DisplayC::Buffered(void* context) {
  auto* self = static_cast<X11DisplayC*>(context);
  return !self->lost_ && !self->handedOver_ &&
         (XEventsQueued(self->display_, QueuedAlready) > 0 || self->replies_.Arrived());
}

void X11DisplayC::OnInput(int /*fd*/, short /*revents*/, void* context) {
  static_cast<X11DisplayC*>(context)->Drain();
}

void X11DisplayC::Drain() {
  if (handedOver_) return;
  const WatchedT watched(watch_, "its events");
  while (!lost_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (!lost_) Handle(event);
  }
  // The answers read meanwhile.
  if (!lost_) replies_.RunArrived();
  // What the fences that came back let go, and what exposed windows
  // without a picture of their own need again.
  if (!lost_) SendPictures();
  // Showing the tip reads the display again: what comes meanwhile waits
  // for the next round.
  if (!lost_ && tipMove_ && !movingOverTray_) {
    const TipMoveT move = *tipMove_;
    tipMove_.reset();
    movingOverTray_ = true;
    MoveOverTray(move);
    movingOverTray_ = false;
  }
  if (lost_) HandOver();
}

void X11DisplayC::HandOver() {
  if (handedOver_) return;
  handedOver_ = true;
  lost_ = true;
  IgnoreStatus(ThreadMessageQueue().RemoveInputSource(ConnectionNumber(display_)),
               "a source removed already leaves nothing more to read");
  // The connection is closed now, not at the end of the run: the server
  // drops the windows, the icon and any grab of the pointer and keyboard
  // at once. Xlib holds the descriptor still; what it holds is released
  // without a round trip (its connection counts as lost).
  const std::string why = watch_->Why();
  const bool givenUp = watch_->Stopped();
  watch_->Retire();
  replies_.Abandon();
  (void)CloseHeldConnection(ConnectionNumber(display_));
  XCloseDisplay(display_);
  display_ = nullptr;
  DesktopDisplayLost(why, givenUp);
}

HWND X11DisplayC::WindowOf(::Window xwindow) const {
  for (const auto& [window, surface] : surfaces_) {
    if (surface.xwindow == xwindow) return window;
  }
  return nullptr;
}

void X11DisplayC::Handle(const XEvent& event) {
  if (event.type == ClientMessage && event.xclient.window == fenceWindow_ &&
      event.xclient.message_type == fenceAtom_) {
    FenceReturned(static_cast<uint32_t>(event.xclient.data.l[0]));
    return;
  }
  if (event.xany.window == RootWindow(display_, screen_)) {
    if (event.type == ClientMessage && event.xclient.message_type == manager_ &&
        static_cast<Atom>(event.xclient.data.l[1]) == traySelection_) {
      TrayManagerIs(static_cast<::Window>(event.xclient.data.l[2]));
      XFlush(display_);
      TaskbarCreated();
    }
    if (randrEvent_ != 0 && (event.type == randrEvent_ + RRScreenChangeNotify ||
                             event.type == randrEvent_ + RRNotify)) {
      AskMonitors();
      XFlush(display_);
    }
    if (event.type == PropertyNotify && event.xproperty.atom == workArea_) {
      AskWorkArea();
      XFlush(display_);
    }
    return;
  }
  if (event.type == DestroyNotify) {
    // A tray manager's window (whose structure we follow from the dock)
    // or an icon's went: the tray is gone for the icons it showed. A
    // manager that came since may have the same window number (a new
    // client gets the numbers of one that ended): while one owns the
    // selection under that number, it is not the one that went, which
    // the selection's owner, asked, tells.
    const ::Window gone = event.xdestroywindow.window;
    bool managerGone = gone == trayManager_;
    for (TrayT& tray : trays_) {
      if (tray.manager != 0 && tray.xwindow == gone) {
        tray.xwindow = 0;
        TrayGone(&tray);
      } else if (tray.manager != 0 && tray.manager == gone) {
        managerGone = true;
      }
    }
    if (managerGone) {
      AskTrayOwner(gone);
      XFlush(display_);
    }
  }
  // The manager's own window tells a new icon size; its other events are
  // none of ours.
  if (trayManager_ != 0 && event.xany.window == trayManager_ && event.type != DestroyNotify) {
    if (event.type == PropertyNotify && event.xproperty.atom == trayIconSize_) {
      AskTraySide(trayManager_);
      XFlush(display_);
    }
    return;
  }
  for (TrayT& tray : trays_) {
    if (tray.xwindow == 0 || tray.xwindow != event.xany.window) continue;
    // A tray that ends hands its icons back to the root window.
    if (event.type == ReparentNotify && event.xreparent.window == tray.xwindow &&
        event.xreparent.parent == RootWindow(display_, screen_) && tray.manager != 0) {
      TrayGone(&tray);
      return;
    }
    // The picture goes wherever the manager shows the window, at the size
    // it gives.
    if (event.type == ConfigureNotify) {
      tray.width = event.xconfigure.width;
      tray.height = event.xconfigure.height;
      PaintTray(tray);
    }
    if (event.type == MapNotify || (event.type == Expose && event.xexpose.count == 0)) {
      PaintTray(tray);
    }
    if (event.type == ButtonPress || event.type == ButtonRelease) {
      TrayButton(tray, event.xbutton, event.type == ButtonPress);
      // A click hides the tip.
      tipMove_ = TipMoveT{tray.xwindow, false, 0, 0, 0, 0};
    }
    if (event.type == MotionNotify) {
      const XMotionEvent& motion = event.xmotion;
      tipMove_ = TipMoveT{tray.xwindow,
                          true,
                          motion.x,
                          motion.y,
                          motion.x_root - motion.x,
                          motion.y_root - motion.y};
    }
    if (event.type == EnterNotify || event.type == LeaveNotify) {
      const XCrossingEvent& crossing = event.xcrossing;
      tipMove_ = TipMoveT{tray.xwindow, event.type == EnterNotify,    crossing.x,
                          crossing.y,   crossing.x_root - crossing.x, crossing.y_root - crossing.y};
    }
    return;
  }
  HWND window = WindowOf(event.xany.window);
  if (window == nullptr && event.type == DestroyNotify) return;
  if (window == nullptr && event.type != MappingNotify) {
    if (!loggedStray_) {
      loggedStray_ = true;
      OsDiagnostic(OsDiagnosticE::kTrace, "the display sent an event for a window it has not");
    }
    return;
  }
  SurfaceT* surface = window != nullptr ? &surfaces_[window] : nullptr;
  switch (event.type) {
    case Expose:
      // A window with a picture on the server shows it again by itself;
      // one without needs its pixels sent again.
      if (surface->picture == 0) {
        surface->sent.clear();
        surface->dirty = RECT{0, 0, surface->width, surface->height};
      }
      break;
    case KeyPress:
    case KeyRelease:
      HandleKey(event.xkey, event.type == KeyPress);
      break;
    case ButtonPress:
    case ButtonRelease:
      HandleButton(window, event.xbutton, event.type == ButtonPress);
      break;
    case MotionNotify: {
      WPARAM buttons = 0;
      if ((event.xmotion.state & Button1Mask) != 0) buttons |= kLeftButton;
      if ((event.xmotion.state & Button3Mask) != 0) buttons |= kRightButton;
      HeadlessBackend().Mouse(window, event.xmotion.x, event.xmotion.y, WM_MOUSEMOVE, buttons);
      break;
    }
    case ClientMessage:
      if (event.xclient.message_type == protocols_ &&
          static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) {
        HeadlessBackend().CloseBox(window);
      }
      break;
    case UnmapNotify:
      if (surface->ownUnmaps > 0) {
        --surface->ownUnmaps;
      } else if (surface->mapped && !surface->iconic) {
        // The window manager iconified it.
        surface->iconic = true;
        HeadlessBackend().Minimise(window);
      }
      break;
    case MapNotify:
      if (surface->iconic) {
        surface->iconic = false;
        HeadlessBackend().Restore(window);
      }
      break;
    case MappingNotify: {
      XMappingEvent mapping = event.xmapping;
      XRefreshKeyboardMapping(&mapping);
      break;
    }
    default:
      break;
  }
}

void X11DisplayC::HandleKey(const XKeyEvent& key, bool down) {
  XKeyEvent copy = key;
  const uint16_t virtualKey = VirtualKeyOf(XLookupKeysym(&copy, 0));
  if (virtualKey == 0) return;
  if (down) {
    HeadlessBackend().KeyDown(virtualKey);
  } else {
    HeadlessBackend().KeyUp(virtualKey);
  }
}

bool X11DisplayC::SecondPress(const XButtonEvent& button) {
  if (button.window == lastPressWindow_ && button.time - lastPress_ <= kDoubleClickMs) {
    lastPressWindow_ = 0;
    return true;
  }
  lastPressWindow_ = button.window;
  lastPress_ = button.time;
  return false;
}

void X11DisplayC::HandleButton(HWND window, const XButtonEvent& button, bool down) {
  uint32_t message = 0;
  WPARAM buttons = 0;
  if (button.button == Button1) {
    message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    buttons = down ? kLeftButton : 0;
    if (down && SecondPress(button)) message = WM_LBUTTONDBLCLK;
  } else if (button.button == Button3) {
    message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    buttons = down ? kRightButton : 0;
  } else {
    return;
  }
  HeadlessBackend().Mouse(window, button.x, button.y, message, buttons);
}

std::vector<RootMonitorT> X11DisplayC::RootMonitors() const {
  std::vector<RootMonitorT> found;
  for (const RootRectT& m : randrMonitors_) {
    if (m.width <= 0 || m.height <= 0) continue;
    found.push_back(RootMonitorT{RECT{m.x, m.y, m.x + m.width, m.y + m.height}, m.primary});
  }
  // Heads that Xinerama joins into one screen are not RandR's monitors:
  // where it knows more of them, its heads are the monitors.
  if (xineramaHeads_.size() > found.size()) {
    found.clear();
    for (const RootRectT& h : xineramaHeads_) {
      if (h.width <= 0 || h.height <= 0) continue;
      found.push_back(RootMonitorT{RECT{h.x, h.y, h.x + h.width, h.y + h.height}, false});
    }
  }
  if (found.empty()) {
    found.push_back(RootMonitorT{
        RECT{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)}, false});
  }
  // The primary one first.
  std::stable_partition(found.begin(), found.end(),
                        [](const RootMonitorT& monitor) { return monitor.primary; });
  return found;
}

void X11DisplayC::AskMonitors() {
  if (monitorsAsked_ > 0) {
    monitorsStale_ = true;
    return;
  }
  const auto answered = [this] {
    if (--monitorsAsked_ > 0 || !monitorsStale_ || lost_) return;
    monitorsStale_ = false;
    AskMonitors();
    XFlush(display_);
  };
  if (randrMajor_ != 0) {
    ++monitorsAsked_;
    replies_.Ask(xrequest::RandrGetMonitors(randrMajor_,
                                            static_cast<uint32_t>(RootWindow(display_, screen_))),
                 [this, answered](const std::string* reply) {
                   if (reply != nullptr) randrMonitors_ = ParseMonitorsReply(*reply);
                   answered();
                 });
  }
  if (xineramaMajor_ != 0) {
    ++monitorsAsked_;
    replies_.Ask(xrequest::XineramaQueryScreens(xineramaMajor_),
                 [this, answered](const std::string* reply) {
                   xineramaHeads_.clear();
                   if (reply != nullptr) xineramaHeads_ = ParseScreensReply(*reply);
                   answered();
                 });
  }
}

void X11DisplayC::AskWorkArea() {
  if (workAreaAsked_) {
    workAreaStale_ = true;
    return;
  }
  workAreaAsked_ = true;
  replies_.Ask(xrequest::GetProperty(static_cast<uint32_t>(RootWindow(display_, screen_)),
                                     static_cast<uint32_t>(workArea_), XA_CARDINAL, 4),
               [this](const std::string* reply) {
                 workAreaTold_.clear();
                 if (reply != nullptr) workAreaTold_ = ParsePropertyReply(*reply, XA_CARDINAL);
                 workAreaAsked_ = false;
                 if (workAreaStale_ && !lost_) {
                   workAreaStale_ = false;
                   AskWorkArea();
                   XFlush(display_);
                 }
               });
}

RECT X11DisplayC::WorkArea(const RECT& monitor) const {
  RECT work = monitor;
  // The desktop's work area, where its window manager says one (the first
  // desktop's).
  const std::vector<uint32_t>& desktop = workAreaTold_;
  if (desktop.size() >= 4 && desktop[2] > 0 && desktop[3] > 0) {
    const auto left = static_cast<int32_t>(desktop[0]);
    const auto top = static_cast<int32_t>(desktop[1]);
    work.left = std::max<int32_t>(work.left, left);
    work.top = std::max<int32_t>(work.top, top);
    work.right = std::min<int32_t>(work.right, left + static_cast<int32_t>(desktop[2]));
    work.bottom = std::min<int32_t>(work.bottom, top + static_cast<int32_t>(desktop[3]));
  }
  // A work area the panels would leave empty is the monitor's.
  if (work.left >= work.right || work.top >= work.bottom) work = monitor;
  return work;
}

std::vector<MonitorT> X11DisplayC::Monitors() const {
  if (lost_) return WindowBackendI::Monitors();
  std::vector<MonitorT> monitors;
  bool primaryFound = false;
  for (const RootMonitorT& root : RootMonitors()) {
    const RECT work = WorkArea(root.area);
    MonitorT monitor;
    monitor.area = RECT{root.area.left - originX_, root.area.top - originY_,
                        root.area.right - originX_, root.area.bottom - originY_};
    monitor.work = RECT{work.left - originX_, work.top - originY_, work.right - originX_,
                        work.bottom - originY_};
    // The layer's screen is the primary one.
    monitor.primary = !primaryFound && root.area.left == originX_ && root.area.top == originY_;
    primaryFound = primaryFound || monitor.primary;
    monitors.push_back(monitor);
  }
  std::stable_partition(monitors.begin(), monitors.end(),
                        [](const MonitorT& monitor) { return monitor.primary; });
  return monitors;
}

void X11DisplayC::TrayManagerIs(::Window manager) {
  trayManager_ = manager;
  traySide_ = 0;
  if (manager == 0) return;
  // The manager's window going is the tray going.
  XSelectInput(display_, manager, StructureNotifyMask | PropertyChangeMask);
  AskTraySide(manager);
  AskTrayOwner(manager);
}

void X11DisplayC::AskTraySide(::Window manager) {
  replies_.Ask(xrequest::GetProperty(static_cast<uint32_t>(manager),
                                     static_cast<uint32_t>(trayIconSize_), XA_CARDINAL, 1),
               [this, manager](const std::string* reply) {
                 if (manager != trayManager_ || lost_) return;
                 const std::vector<uint32_t> wanted = reply != nullptr
                                                          ? ParsePropertyReply(*reply, XA_CARDINAL)
                                                          : std::vector<uint32_t>();
                 traySide_ = wanted.size() == 1 && wanted[0] != 0
                                 ? static_cast<int32_t>(std::clamp<uint32_t>(
                                       wanted[0], static_cast<uint32_t>(kTraySizeMin),
                                       static_cast<uint32_t>(kTraySizeMax)))
                                 : kTraySize;
                 DockWaiting();
               });
}

void X11DisplayC::AskTrayOwner(::Window expected) {
  replies_.Ask(xrequest::GetSelectionOwner(static_cast<uint32_t>(traySelection_)),
               [this, expected](const std::string* reply) {
                 const ::Window owner = reply != nullptr ? ParseSelectionOwnerReply(*reply) : 0;
                 if (owner == expected || lost_) return;
                 for (TrayT& tray : trays_) {
                   if (tray.manager != 0 && tray.manager == expected) TrayGone(&tray);
                 }
                 if (trayManager_ == expected) TrayManagerIs(owner);
                 XFlush(display_);
               });
}

void X11DisplayC::DockWaiting() {
  if (traySide_ == 0) return;
  for (TrayT& tray : trays_) {
    if (tray.manager == 0 || tray.manager != trayManager_ || tray.xwindow != 0) continue;
    for (const TrayIconT& icon : HeadlessBackend().TrayIcons()) {
      if (icon.owner == tray.owner && icon.id == tray.id) Dock(&tray, icon.tip);
    }
  }
  XFlush(display_);
}

void X11DisplayC::Dock(TrayT* tray, const std::string& tip) {
  XSetWindowAttributes attributes;
  // Around the icon's picture the tray's own background shows.
  attributes.background_pixmap = ParentRelative;
  attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                          PointerMotionMask | EnterWindowMask | LeaveWindowMask;
  // A square of the side the tray asks for (its icon size, where it
  // states one), said in the size hints too: a tray that sizes its icons
  // from their hints, as an embedding socket of a toolkit does, gives a
  // window without them a single pixel. A tray's orientation changes
  // nothing for a square.
  const int32_t side = traySide_;
  tray->width = side;
  tray->height = side;
  tray->xwindow = XCreateWindow(display_, RootWindow(display_, screen_), 0, 0,
                                static_cast<unsigned>(side), static_cast<unsigned>(side), 0, depth_,
                                InputOutput, visual_, CWBackPixmap | CWEventMask, &attributes);
  // Trays list their icons by these (to hide or order them).
  SetName(tray->xwindow, tip);
  SetClass(tray->xwindow);
  if (XSizeHints* hints = XAllocSizeHints()) {
    hints->flags = PSize | PMinSize | PBaseSize;
    hints->width = hints->min_width = hints->base_width = side;
    hints->height = hints->min_height = hints->base_height = side;
    XSetWMNormalHints(display_, tray->xwindow, hints);
    XFree(hints);
  }
  // XEmbed version 0, to be mapped by the embedder.
  const unsigned long info[] = {0, 1};
  XChangeProperty(display_, tray->xwindow, xembedInfo_, xembedInfo_, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = tray->manager;
  request.xclient.message_type = trayOpcode_;
  request.xclient.format = 32;
  request.xclient.data.l[0] = CurrentTime;
  request.xclient.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
  request.xclient.data.l[2] = static_cast<long>(tray->xwindow);
  // To a manager that went meanwhile it goes nowhere: its window's end
  // (listened to since the manager came) tells the icon's owner.
  XSendEvent(display_, tray->manager, False, NoEventMask, &request);
  XFlush(display_);
}

void X11DisplayC::TrayGone(TrayT* tray) {
  if (tray->manager == 0) return;
  tray->manager = 0;
  DropTrayTip(tray);
  if (tray->xwindow != 0) XDestroyWindow(display_, tray->xwindow);
  tray->xwindow = 0;
  XFlush(display_);
  for (const TrayIconT& icon : HeadlessBackend().TrayIcons()) {
    if (icon.owner == tray->owner && icon.id == tray->id && icon.callbackMessage != 0) {
      (void)PostMessageA(tray->owner, icon.callbackMessage, tray->id, NIN_TRAYGONE);
    }
  }
}

void X11DisplayC::PaintTray(const TrayT& tray) {
  if (tray.xwindow == 0) return;
  // The background first (the tray's, through ParentRelative).
  XClearWindow(display_, tray.xwindow);
  for (const TrayIconT& icon : HeadlessBackend().TrayIcons()) {
    if (icon.owner != tray.owner || icon.id != tray.id || icon.icon == nullptr) continue;
    const CanvasT& image = icon.icon->image;
    const std::vector<uint8_t>& mask = icon.icon->mask;
    const int32_t side = std::min(tray.width, tray.height);
    if (image.width <= 0 || image.height <= 0 || side <= 0) return;
    // The picture scaled (nearest pixel) to the largest square the window
    // holds, in its middle; the mask's clear pixels are left out.
    const int left = (tray.width - side) / 2;
    const int top = (tray.height - side) / 2;
    const size_t rowBytes = (static_cast<size_t>(side) + 7) / 8;
    std::vector<uint32_t> pixels;
    std::vector<char> bits(rowBytes * static_cast<size_t>(side), 0);
    pixels.reserve(static_cast<size_t>(side) * static_cast<size_t>(side));
    for (int32_t y = 0; y < side; ++y) {
      const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * image.height / side);
      for (int32_t x = 0; x < side; ++x) {
        const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * image.width / side);
        const COLORREF colour = image.Pixel(sx, sy);
        pixels.push_back(RgbPixel(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
        const size_t at =
            static_cast<size_t>(sy) * static_cast<size_t>(image.width) + static_cast<size_t>(sx);
        if (at >= mask.size() || mask[at] != 0) {
          bits[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8] |=
              static_cast<char>(1 << (x % 8));
        }
      }
    }
    std::vector<char> storage;
    XImage* picture =
        ImageOf(&pixels, static_cast<unsigned>(side), static_cast<unsigned>(side), &storage);
    if (picture == nullptr) return;
    const Pixmap clip =
        XCreateBitmapFromData(display_, tray.xwindow, bits.data(), static_cast<unsigned>(side),
                              static_cast<unsigned>(side));
    GC gc = XCreateGC(display_, tray.xwindow, 0, nullptr);
    XSetClipMask(display_, gc, clip);
    XSetClipOrigin(display_, gc, left, top);
    XPutImage(display_, tray.xwindow, gc, picture, 0, 0, left, top, static_cast<unsigned>(side),
              static_cast<unsigned>(side));
    XFreeGC(display_, gc);
    XFreePixmap(display_, clip);
    picture->data = nullptr;
    XDestroyImage(picture);
    return;
  }
}

void X11DisplayC::TrayButton(const TrayT& tray, const XButtonEvent& button, bool down) {
  uint32_t mouse = 0;
  if (button.button == Button1) mouse = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  // The icon's owner hears a double click as the shell tells it one.
  if (mouse == WM_LBUTTONDOWN && SecondPress(button)) mouse = WM_LBUTTONDBLCLK;
  if (button.button == Button3) mouse = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  if (mouse == 0) return;
  // The icon's owner asks where the cursor is (a menu opens there): at
  // the press, on the screen; no window of the layer saw it pass.
  (void)SetCursorPos(button.x_root - originX_, button.y_root - originY_);
  for (const TrayIconT& icon : HeadlessBackend().TrayIcons()) {
    if (icon.owner == tray.owner && icon.id == tray.id && icon.callbackMessage != 0) {
      (void)PostMessageA(tray.owner, icon.callbackMessage, tray.id, mouse);
    }
  }
}

void X11DisplayC::MoveOverTray(const TipMoveT& move) {
  auto it = std::find_if(trays_.begin(), trays_.end(),
                         [&move](const TrayT& tray) { return tray.xwindow == move.xwindow; });
  if (it == trays_.end() || (!move.inside && it->tip == nullptr)) return;
  if (it->tip == nullptr) {
    std::string text;
    for (const TrayIconT& icon : HeadlessBackend().TrayIcons()) {
      if (icon.owner == it->owner && icon.id == it->id) text = icon.tip;
    }
    if (text.empty()) return;
    if (it->anchor == nullptr) {
      it->anchor = CreateWindowExA(0, "static", "", WS_POPUP, 0, 0, it->width, it->height, nullptr,
                                   nullptr, nullptr, nullptr);
    }
    it->tip = it->anchor != nullptr ? CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, TTS_ALWAYSTIP, 0,
                                                      0, 0, 0, nullptr, nullptr, nullptr, nullptr)
                                    : nullptr;
    if (it->tip == nullptr) return;
    TOOLINFOA info;
    info.hwnd = it->anchor;
    info.rect = RECT{0, 0, it->width, it->height};
    info.lpszText = text.data();
    if (SendMessageA(it->tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)) == 0) {
      (void)DestroyWindow(it->tip);
      it->tip = nullptr;
      return;
    }
  }
  const HWND anchor = it->anchor;
  const HWND tip = it->tip;
  if (move.inside && IsWindowVisible(tip) == 0) {
    // The tool goes where the manager put the icon.
    (void)SetWindowPos(anchor, nullptr, move.iconX - originX_, move.iconY - originY_, it->width,
                       it->height, SWP_NOACTIVATE | SWP_NOZORDER);
  }
  // A move outside the tool hides the tip.
  MSG relayed;
  relayed.window = anchor;
  relayed.message = WM_MOUSEMOVE;
  relayed.lParam = move.inside
                       ? MAKELPARAM(static_cast<uint16_t>(move.x), static_cast<uint16_t>(move.y))
                       : MAKELPARAM(static_cast<uint16_t>(-1), static_cast<uint16_t>(-1));
  (void)SendMessageA(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

void X11DisplayC::DropTrayTip(TrayT* tray) {
  if (tray->tip != nullptr) (void)DestroyWindow(tray->tip);
  tray->tip = nullptr;
}

void X11DisplayC::TaskbarCreated() {
  PostToTopLevelWindows(RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
}

bool X11DisplayC::NotifyIcon(uint32_t message, uint32_t flags, const TrayIconT& icon) {
  if (lost_) return HeadlessBackend().NotifyIcon(message, flags, icon);
  const WatchedT watched(watch_, "an icon of the notification area");
  auto it = std::find_if(trays_.begin(), trays_.end(), [&icon](const TrayT& tray) {
    return tray.owner == icon.owner && tray.id == icon.id;
  });
  switch (message) {
    case NIM_ADD: {
      // What the server told already is heard first (a tray that just
      // came announced itself, one that went ended); then, without a
      // notification area, there is nowhere to put it.
      Drain();
      if (lost_) return HeadlessBackend().NotifyIcon(message, flags, icon);
      const ::Window manager = trayManager_;
      if (manager == 0) return false;
      if (it != trays_.end()) {
        // With the manager that docked it, the icon is there already.
        if (it->manager == manager) return false;
        // A new manager took over and the owner, told "TaskbarCreated",
        // adds its icon again: it docks with the new one (its window
        // there went with the old one's, or goes now).
        DropTrayTip(&*it);
        if (it->xwindow != 0) XDestroyWindow(display_, it->xwindow);
        it->xwindow = 0;
        it->manager = manager;
        (void)HeadlessBackend().NotifyIcon(NIM_MODIFY, flags, icon);
      } else {
        TrayT tray;
        tray.owner = icon.owner;
        tray.id = icon.id;
        tray.manager = manager;
        // An icon no tray showed yet (there was none when the display
        // came) is held for the next one: the tray that comes now takes
        // it.
        const bool kept = HeadlessBackend().NotifyIcon(NIM_MODIFY, flags, icon);
        if (!kept && !HeadlessBackend().NotifyIcon(message, flags, icon)) return false;
        trays_.push_back(tray);
      }
      // It docks now, or once the manager's side is told.
      DockWaiting();
      Drain();
      return true;
    }
    case NIM_MODIFY:
      if (it == trays_.end()) return false;
      if (!HeadlessBackend().NotifyIcon(message, flags, icon)) return false;
      if ((flags & NIF_ICON) != 0) PaintTray(*it);
      // The next rest of the pointer shows the new tip.
      if ((flags & NIF_TIP) != 0) {
        DropTrayTip(&*it);
        if (it->xwindow != 0) SetName(it->xwindow, icon.tip);
      }
      XFlush(display_);
      return true;
    case NIM_DELETE:
      if (it == trays_.end()) return false;
      (void)HeadlessBackend().NotifyIcon(message, flags, icon);
      DropTrayTip(&*it);
      if (it->anchor != nullptr) (void)DestroyWindow(it->anchor);
      if (it->xwindow != 0) XDestroyWindow(display_, it->xwindow);
      XFlush(display_);
      trays_.erase(it);
      return true;
    default:
      return false;
  }
}

X11DisplayC::SurfaceT* X11DisplayC::SurfaceOf(HWND window, bool make) {
  auto it = surfaces_.find(window);
  if (it != surfaces_.end()) return &it->second;
  if (!make || lost_) return nullptr;
  RECT client;
  if (GetClientRect(window, &client) == 0) return nullptr;
  POINT origin{0, 0};
  (void)ClientToScreen(window, &origin);
  SurfaceT surface;
  surface.width = std::max<int32_t>(1, client.right);
  surface.height = std::max<int32_t>(1, client.bottom);
  surface.popup = PopupOf(window);
  XSetWindowAttributes attributes;
  attributes.background_pixel = PixelOf(GetSysColor(COLOR_BTNFACE));
  attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                          ButtonReleaseMask | PointerMotionMask | StructureNotifyMask |
                          FocusChangeMask;
  // A popup is mapped where it is put, above everything, and is no task
  // of the desktop's.
  attributes.override_redirect = surface.popup != PopupE::kNone ? True : False;
  // Windows stay where the layer placed them, at the size it gave them.
  surface.x = origin.x + originX_;
  surface.y = origin.y + originY_;
  surface.xwindow = XCreateWindow(
      display_, RootWindow(display_, screen_), surface.x, surface.y,
      static_cast<unsigned>(surface.width), static_cast<unsigned>(surface.height), 0, depth_,
      InputOutput, visual_, CWBackPixel | CWEventMask | CWOverrideRedirect, &attributes);
  // WM_PROTOCOLS set as XSetWMProtocols would, without its look-up of
  // the atom (a round trip).
  const Atom protocols[] = {deleteWindow_};
  XChangeProperty(display_, surface.xwindow, protocols_, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(protocols), 1);
  if (surface.popup != PopupE::kNone) {
    const Atom type = surface.popup == PopupE::kToolTip ? typeToolTip_ : typeMenu_;
    XChangeProperty(display_, surface.xwindow, windowType_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
  }
  SetSizeHints(surface);
  SetFrameHints(surface.xwindow, static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE)));
  SetClass(surface.xwindow);
  SetIcon(surface.xwindow);
  NewPicture(&surface);
  char title[512] = {};
  (void)GetWindowTextA(window, title, sizeof title);
  auto [made, added] = surfaces_.emplace(window, std::move(surface));
  (void)added;
  WindowTitled(window, title);
  return &made->second;
}

void X11DisplayC::SetSizeHints(const SurfaceT& surface) {
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  hints->flags = USPosition | PPosition | PMinSize | PMaxSize;
  hints->x = surface.x;
  hints->y = surface.y;
  hints->min_width = hints->max_width = surface.width;
  hints->min_height = hints->max_height = surface.height;
  XSetWMNormalHints(display_, surface.xwindow, hints);
  XFree(hints);
}

void X11DisplayC::SetFrameHints(::Window xwindow, uint32_t style) {
  // The frame hints window managers read (flags, functions, decorations,
  // input mode, status): a caption with the system menu and, where the
  // style has it, the minimise box; never a sizing border or maximise.
  constexpr unsigned long kFunctions = 1;
  constexpr unsigned long kDecorations = 2;
  constexpr unsigned long kMove = 4;
  constexpr unsigned long kMinimise = 8;
  constexpr unsigned long kClose = 32;
  constexpr unsigned long kBorder = 2;
  constexpr unsigned long kTitle = 8;
  constexpr unsigned long kMenu = 16;
  constexpr unsigned long kMinimiseBox = 32;
  const bool caption = (style & WS_CAPTION) == WS_CAPTION;
  const bool popup = (style & WS_POPUP) != 0;
  unsigned long functions = 0;
  unsigned long decorations = 0;
  if (caption) {
    functions |= kMove;
    decorations |= kBorder | kTitle;
  } else if ((style & WS_BORDER) != 0 && !popup) {
    decorations |= kBorder;
  }
  if ((style & WS_SYSMENU) != 0) {
    functions |= kClose;
    if (caption) decorations |= kMenu;
  }
  // WS_MINIMIZEBOX shares its bit with WS_GROUP, which only a child has.
  if (caption && (style & WS_MINIMIZEBOX) != 0) {
    functions |= kMinimise;
    decorations |= kMinimiseBox;
  }
  const unsigned long hints[5] = {kFunctions | kDecorations, functions, decorations, 0, 0};
  XChangeProperty(display_, xwindow, motifHints_, motifHints_, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

void X11DisplayC::SetName(::Window xwindow, const std::string& text) {
  // STRING holds Latin-1: the text's letters converted where every one is
  // Latin-1. Xlib's own conversions follow the locale (C here), which
  // drops the letters it has no set for.
  std::string latin1;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      latin1.push_back(static_cast<char>(byte));
      continue;
    }
    const bool twoBytes = (byte == 0xC2 || byte == 0xC3) && at + 1 < text.size() &&
                          (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80;
    if (!twoBytes) {
      latin1.clear();
      break;
    }
    latin1.push_back(static_cast<char>(((byte & 0x03) << 6) | (text[++at] & 0x3F)));
  }
  const bool inLatin1 = !latin1.empty() || text.empty();
  const std::string& bytes = inLatin1 ? latin1 : text;
  XTextProperty property{};
  property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  property.encoding = inLatin1 ? XA_STRING : utf8_;
  property.format = 8;
  property.nitems = bytes.size();
  XSetWMName(display_, xwindow, &property);
  XChangeProperty(display_, xwindow, netWmName_, utf8_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
}

void X11DisplayC::SetClass(::Window xwindow) {
  char name[] = "wytrack";
  XClassHint classHint{name, name};
  XSetClassHint(display_, xwindow, &classHint);
}

void X11DisplayC::SetIcon(::Window xwindow) {
  HICON icon = LoadIconA(GetModuleHandleA(nullptr), "wylaunch");
  if (icon == nullptr || icon->image.width <= 0 || icon->image.height <= 0) return;
  const CanvasT* image = &icon->image;
  // Width, height, then ARGB pixels row by row.
  std::vector<unsigned long> data;
  data.push_back(static_cast<unsigned long>(image->width));
  data.push_back(static_cast<unsigned long>(image->height));
  const std::vector<uint8_t>* mask = &icon->mask;
  for (int32_t y = 0; y < image->height; ++y) {
    for (int32_t x = 0; x < image->width; ++x) {
      const COLORREF colour = image->Pixel(x, y);
      const size_t at =
          static_cast<size_t>(y) * static_cast<size_t>(image->width) + static_cast<size_t>(x);
      const bool drawn = mask == nullptr || at >= mask->size() || (*mask)[at] != 0;
      data.push_back((drawn ? 0xFF000000ul : 0ul) |
                     (static_cast<unsigned long>(GetRValue(colour)) << 16) |
                     (static_cast<unsigned long>(GetGValue(colour)) << 8) | GetBValue(colour));
    }
  }
  XChangeProperty(display_, xwindow, netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()),
                  static_cast<int>(data.size()));
}

void X11DisplayC::WindowDestroyed(HWND window) {
  const WatchedT watched(watch_, "a window destroyed");
  HeadlessBackend().WindowDestroyed(window);
  auto it = surfaces_.find(window);
  if (it == surfaces_.end()) return;
  if (!lost_) {
    XDestroyWindow(display_, it->second.xwindow);
    if (it->second.picture != 0) XFreePixmap(display_, it->second.picture);
    XFlush(display_);
  }
  surfaces_.erase(it);
}

// The pointer is grabbed for the capture's top-level window: presses
// anywhere on the screen come to it, at points of that window; a popup's
// capture takes the keyboard too (Escape reaches the menu wherever the
// window manager put the focus).
void X11DisplayC::CaptureChanged(HWND window) {
  if (lost_) return;
  const WatchedT watched(watch_, "a grab of the pointer");
  if (window == nullptr) {
    // A grab still asked for is let go with the rest: its answers, and
    // its retries, change nothing more.
    ++grabGeneration_;
    if (grabTimer_ != 0) (void)KillTimer(nullptr, grabTimer_);
    grabTimer_ = 0;
    (void)XUngrabPointer(display_, CurrentTime);
    if (keyboardGrabbed_ || grabKeyboard_) (void)XUngrabKeyboard(display_, CurrentTime);
    grabbed_ = 0;
    keyboardGrabbed_ = false;
    grabKeyboard_ = false;
    pointerGrabbed_ = false;
  } else {
    HWND top = window;
    while ((GetWindowLongA(top, GWL_STYLE) & WS_CHILD) != 0 && GetParent(top) != nullptr) {
      top = GetParent(top);
    }
    SurfaceT* surface = SurfaceOf(top, false);
    if (surface == nullptr || surface->xwindow == 0) return;
    Grab(surface->xwindow, surface->popup == PopupE::kMenu);
  }
  (void)XFlush(display_);
}

void X11DisplayC::Grab(::Window xwindow, bool keyboard) {
  if (keyboardGrabbed_ && grabbed_ != xwindow) {
    (void)XUngrabKeyboard(display_, CurrentTime);
    keyboardGrabbed_ = false;
  }
  if (grabbed_ != xwindow) pointerGrabbed_ = false;
  grabbed_ = xwindow;
  grabKeyboard_ = keyboard;
  grabTries_ = 0;
  ++grabGeneration_;
  if (grabTimer_ != 0) (void)KillTimer(nullptr, grabTimer_);
  grabTimer_ = 0;
  grabAnswers_ = 0;
  AskGrab();
}

void X11DisplayC::AskGrab() {
  if (lost_ || grabbed_ == 0) return;
  ++grabTries_;
  const uint32_t generation = grabGeneration_;
  const auto xwindow = static_cast<uint32_t>(grabbed_);
  if (!pointerGrabbed_) {
    ++grabAnswers_;
    replies_.Ask(xrequest::GrabPointer(xwindow, kGrabbedEvents),
                 [this, generation](const std::string* reply) {
                   if (generation != grabGeneration_) return;
                   pointerGrabbed_ = reply != nullptr && ParseGrabReply(*reply) == GrabSuccess;
                   GrabAnswered();
                 });
  }
  if (grabKeyboard_ && !keyboardGrabbed_) {
    ++grabAnswers_;
    replies_.Ask(xrequest::GrabKeyboard(xwindow), [this, generation](const std::string* reply) {
      if (generation != grabGeneration_) return;
      keyboardGrabbed_ = reply != nullptr && ParseGrabReply(*reply) == GrabSuccess;
      GrabAnswered();
    });
  }
}

void X11DisplayC::GrabAnswered() {
  if (--grabAnswers_ > 0 || lost_) return;
  if (pointerGrabbed_ && (!grabKeyboard_ || keyboardGrabbed_)) return;
  if (grabTries_ >= kGrabTries) {
    OsDiagnostic(OsDiagnosticE::kTrace, "the display refused a grab of the pointer or keyboard");
    return;
  }
  // Another client's grab (the window manager's, the tray's) may hold a
  // moment longer: asked again once the thread's timer says so.
  grabTimer_ = SetTimer(nullptr, 0, kGrabRetryMs, &RetryGrab);
}

void X11DisplayC::RetryGrab(HWND /*window*/, uint32_t /*message*/, uintptr_t id,
                            uint32_t /*time*/) {
  (void)KillTimer(nullptr, id);
  X11DisplayC* self = g_display;
  if (self == nullptr || self->grabTimer_ != id || self->lost_) return;
  self->grabTimer_ = 0;
  const WatchedT watched(self->watch_, "a grab of the pointer");
  self->AskGrab();
  (void)XFlush(self->display_);
}

void X11DisplayC::WindowShown(HWND window, bool shown) {
  const WatchedT watched(watch_, "a window shown or hidden");
  HeadlessBackend().WindowShown(window, shown);
  SurfaceT* surface = SurfaceOf(window, shown);
  if (surface == nullptr || lost_) return;
  if (shown && surface->iconic && IsIconic(window) == 0) {
    // The layer restored a window the window manager iconified: mapped
    // again, it comes back, and is made the active one.
    surface->iconic = false;
    XMapWindow(display_, surface->xwindow);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = surface->xwindow;
    event.xclient.message_type = activeWindow_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // from an application
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, RootWindow(display_, screen_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
    return;
  }
  if (shown && surface->popup != PopupE::kNone && !surface->mapped) {
    // A popup shows where the layer put it this time.
    POINT origin{0, 0};
    (void)ClientToScreen(window, &origin);
    if (origin.x + originX_ != surface->x || origin.y + originY_ != surface->y) {
      surface->x = origin.x + originX_;
      surface->y = origin.y + originY_;
      XMoveWindow(display_, surface->xwindow, surface->x, surface->y);
    }
  }
  if (surface->mapped == shown) return;
  surface->mapped = shown;
  if (shown && surface->popup == PopupE::kNone && IsIconic(window) == 0) {
    // A window shows at the size its contents give it: it is mapped with
    // the canvas its next paint presents (a dialog lays itself out first).
    surface->mapPending = true;
    return;
  }
  if (!shown && surface->mapPending) {
    surface->mapPending = false;
    return;
  }
  if (shown) {
    XMapWindow(display_, surface->xwindow);
  } else {
    ++surface->ownUnmaps;
    XUnmapWindow(display_, surface->xwindow);
  }
  XFlush(display_);
  Drain();
}

void X11DisplayC::WindowTitled(HWND window, const std::string& title) {
  const WatchedT watched(watch_, "a window's title");
  HeadlessBackend().WindowTitled(window, title);
  SurfaceT* surface = SurfaceOf(window, false);
  if (surface == nullptr || lost_) return;
  SetName(surface->xwindow, title);
  // The window manager shows the new title now, not at the next paint.
  XFlush(display_);
}

void X11DisplayC::Present(HWND window, const CanvasT& canvas) { Show(window, canvas, nullptr); }

void X11DisplayC::PresentArea(HWND window, const CanvasT& canvas, const RECT& area) {
  Show(window, canvas, &area);
}

void X11DisplayC::Show(HWND window, const CanvasT& canvas, const RECT* area) {
  const WatchedT watched(watch_, "a window's picture");
  HeadlessBackend().Present(window, canvas);
  SurfaceT* surface = SurfaceOf(window, IsWindowVisible(window) != 0);
  if (surface == nullptr || lost_) return;
  // An empty canvas has nothing to send; its window is mapped all the same.
  if (canvas.width > 0 && canvas.height > 0) {
    if (canvas.width != surface->width || canvas.height != surface->height) {
      SetSurfaceSize(surface, canvas.width, canvas.height);
    }
    const RECT changed = area != nullptr ? *area : RECT{0, 0, canvas.width, canvas.height};
    surface->changed = ++changes_;
    RECT& dirty = surface->dirty;
    if (dirty.left >= dirty.right || dirty.top >= dirty.bottom) {
      dirty = changed;
    } else {
      dirty = RECT{std::min(dirty.left, changed.left), std::min(dirty.top, changed.top),
                   std::max(dirty.right, changed.right), std::max(dirty.bottom, changed.bottom)};
    }
    SendPictures();
  }
  if (surface->mapPending && !lost_) {
    // Sized by this canvas, and shown with what of it went: the server
    // shows the rest as it comes.
    surface->mapPending = false;
    XMapWindow(display_, surface->xwindow);
    if (surface->picture == 0) {
      // An X window without a picture keeps nothing put while unmapped.
      surface->sent.clear();
      surface->dirty = RECT{0, 0, surface->width, surface->height};
      SendPictures();
    }
    XFlush(display_);
  }
  if (lost_) HandOver();
}

void X11DisplayC::NewPicture(SurfaceT* surface) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  surface->pictureRequest = NextRequest(display_);
  surface->picture =
      XCreatePixmap(display_, surface->xwindow, static_cast<unsigned>(surface->width),
                    static_cast<unsigned>(surface->height), static_cast<unsigned>(depth_));
  XSetForeground(display_, fillGc_, PixelOf(face));
  XFillRectangle(display_, surface->picture, fillGc_, 0, 0, static_cast<unsigned>(surface->width),
                 static_cast<unsigned>(surface->height));
  XSetWindowBackgroundPixmap(display_, surface->xwindow, surface->picture);
  surface->sent.resize(static_cast<size_t>(surface->width) * static_cast<size_t>(surface->height) *
                       3);
  for (size_t at = 0; at < surface->sent.size(); at += 3) {
    surface->sent[at] = GetRValue(face);
    surface->sent[at + 1] = GetGValue(face);
    surface->sent[at + 2] = GetBValue(face);
  }
  surface->dirty = RECT{0, 0, surface->width, surface->height};
  surface->unshown = RECT{};
}

void X11DisplayC::SetSurfaceSize(SurfaceT* surface, int32_t width, int32_t height) {
  surface->width = width;
  surface->height = height;
  SetSizeHints(*surface);
  XResizeWindow(display_, surface->xwindow, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  if (surface->picture == 0) {
    surface->sent.clear();
    surface->dirty = RECT{0, 0, width, height};
    return;
  }
  // The server frees the old picture once the window no longer uses it.
  XFreePixmap(display_, surface->picture);
  NewPicture(surface);
}

void X11DisplayC::PictureRefused(SurfaceT* surface) {
  surface->picture = 0;
  XSetWindowBackground(display_, surface->xwindow, PixelOf(GetSysColor(COLOR_BTNFACE)));
  surface->sent.clear();
  surface->dirty = RECT{0, 0, surface->width, surface->height};
  XClearArea(display_, surface->xwindow, 0, 0, 0, 0, False);
}

bool X11DisplayC::LinkTakes(size_t bytes) const {
  const uint64_t inFlight = sentBytes_ - takenBytes_;
  // One piece always goes while nothing else is on its way.
  if (inFlight > 0 && inFlight + bytes > kInFlight) return false;
  const std::optional<size_t> room = SendRoom(ConnectionNumber(display_));
  return !room || inFlight == 0 || *room >= bytes + kRoomLeft;
}

void X11DisplayC::SendPictures() {
  // A fence that comes back while pictures go (their writes read events)
  // sends nothing of its own: this loop goes on with what it lets go.
  if (lost_ || sendingPictures_) return;
  // Fences already come back, though the thread has not read its events
  // since (it was busy elsewhere), let more go now.
  XEvent fence;
  while (XCheckTypedWindowEvent(display_, fenceWindow_, ClientMessage, &fence) != 0) {
    if (fence.xclient.message_type == fenceAtom_) {
      FenceReturned(static_cast<uint32_t>(fence.xclient.data.l[0]));
    }
  }
  if (lost_) return;
  // Nothing goes while pictures sent before are on their way: the changes
  // made meanwhile wait, together, for the fence that lets them go, and go
  // as the newest canvas has them (a change a newer one covers is never
  // sent).
  if (sentBytes_ != takenBytes_) return;
  sendingPictures_ = true;
  const uint64_t before = sentBytes_;
  // The window changed last goes first: what the user looks at now (a
  // final message) does not wait behind an older window's picture.
  std::vector<std::pair<HWND, SurfaceT*>> order;
  for (auto& [window, surface] : surfaces_) order.emplace_back(window, &surface);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.second->changed > b.second->changed;
  });
  for (auto& [window, surface] : order) {
    if (g_refusedPictures != nullptr && surface->picture != 0 &&
        g_refusedPictures->erase(surface->pictureRequest) > 0) {
      PictureRefused(surface);
    }
    const RECT& dirty = surface->dirty;
    if (dirty.left < dirty.right && dirty.top < dirty.bottom && !SendPicture(window, surface)) {
      break;
    }
    if (lost_) break;
  }
  if (!lost_ && sentBytes_ != before) SendFence();
  if (!lost_) XFlush(display_);
  sendingPictures_ = false;
}

bool X11DisplayC::SendPicture(HWND window, SurfaceT* surface) {
  const CanvasT* canvas = HeadlessBackend().Canvas(window);
  if (canvas == nullptr || canvas->width != surface->width || canvas->height != surface->height) {
    // Its next canvas is of its size.
    return true;
  }
  for (const RECT& area : ChangedAreas(*canvas, surface->sent, surface->dirty)) {
    const auto width = static_cast<size_t>(area.right - area.left);
    const auto rowsMost = static_cast<int32_t>(std::max<size_t>(1, kStripBytes / (width * 4)));
    for (int32_t top = area.top; top < area.bottom;) {
      int32_t rows = std::min(rowsMost, area.bottom - top);
      // As many rows as the socket takes now, one at the least.
      if (!LinkTakes(width * 4 * static_cast<size_t>(rows) + kRequestBytes)) {
        rows = 1;
        if (!LinkTakes(width * 4 + kRequestBytes)) return false;
      }
      const RECT strip{area.left, top, area.right, top + rows};
      PutStrip(surface, *canvas, strip);
      if (lost_) return false;
      top += rows;
    }
  }
  if (surface->sent.empty()) {
    // Put on the window itself, and all of it.
    surface->sent = canvas->rgb;
  }
  surface->dirty = RECT{};
  // The whole change is on the server now: the window shows it at once.
  RECT& unshown = surface->unshown;
  if (surface->picture != 0 && unshown.left < unshown.right && unshown.top < unshown.bottom) {
    XClearArea(display_, surface->xwindow, unshown.left, unshown.top,
               static_cast<unsigned>(unshown.right - unshown.left),
               static_cast<unsigned>(unshown.bottom - unshown.top), False);
  }
  unshown = RECT{};
  return true;
}

void X11DisplayC::PutStrip(SurfaceT* surface, const CanvasT& canvas, const RECT& strip) {
  const auto width = static_cast<size_t>(strip.right - strip.left);
  const auto height = static_cast<size_t>(strip.bottom - strip.top);
  std::vector<uint32_t> pixels(width * height);
  const size_t stride = static_cast<size_t>(canvas.width) * 3;
  const bool whole = surface->sent.size() == canvas.rgb.size();
  for (size_t y = 0; y < height; ++y) {
    const size_t row =
        (static_cast<size_t>(strip.top) + y) * stride + static_cast<size_t>(strip.left) * 3;
    const uint8_t* rgb = canvas.rgb.data() + row;
    for (size_t x = 0; x < width; ++x, rgb += 3) {
      pixels[y * width + x] = RgbPixel(rgb[0], rgb[1], rgb[2]);
    }
    if (whole) std::memcpy(surface->sent.data() + row, canvas.rgb.data() + row, width * 3);
  }
  std::vector<char> storage;
  XImage* image =
      ImageOf(&pixels, static_cast<unsigned>(width), static_cast<unsigned>(height), &storage);
  if (image == nullptr) return;
  const Drawable target = surface->picture != 0 ? surface->picture : surface->xwindow;
  XPutImage(display_, target, gc_, image, 0, 0, strip.left, strip.top, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
  // The pixels are ours.
  image->data = nullptr;
  XDestroyImage(image);
  // The window shows the part of its picture that changed once the whole
  // change is there (SendPicture).
  RECT& unshown = surface->unshown;
  if (unshown.left >= unshown.right || unshown.top >= unshown.bottom) {
    unshown = strip;
  } else {
    unshown = RECT{std::min(unshown.left, strip.left), std::min(unshown.top, strip.top),
                   std::max(unshown.right, strip.right), std::max(unshown.bottom, strip.bottom)};
  }
  sentBytes_ += width * height * 4 + kRequestBytes;
}

XImage* X11DisplayC::ImageOf(std::vector<uint32_t>* pixels, unsigned width, unsigned height,
                             std::vector<char>* storage) const {
  XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                               nullptr, width, height, 32, 0);
  if (image == nullptr) return nullptr;
  if (image->bits_per_pixel == 32 && static_cast<size_t>(image->bytes_per_line) == width * 4) {
    image->data = reinterpret_cast<char*>(pixels->data());
    return image;
  }
  // 16 bits a pixel (depths 15 and 16), or another layout: each pixel put
  // as the format has it.
  storage->assign(static_cast<size_t>(image->bytes_per_line) * height, 0);
  image->data = storage->data();
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      XPutPixel(image, static_cast<int>(x), static_cast<int>(y),
                (*pixels)[static_cast<size_t>(y) * width + x]);
    }
  }
  return image;
}

void X11DisplayC::SendFence() {
  XEvent fence{};
  fence.xclient.type = ClientMessage;
  fence.xclient.window = fenceWindow_;
  fence.xclient.message_type = fenceAtom_;
  fence.xclient.format = 32;
  fence.xclient.data.l[0] = static_cast<long>(++fenceSerial_);
  // No event mask: the event goes to the window's own client, us.
  XSendEvent(display_, fenceWindow_, False, NoEventMask, &fence);
  const auto now = ServerWatchC::Clock::now();
  if (fences_.empty()) watch_->Await(now, "a window's picture taken");
  fences_.push_back(FenceT{fenceSerial_, sentBytes_, now});
}

void X11DisplayC::FenceReturned(uint32_t serial) {
  while (!fences_.empty() && static_cast<int32_t>(serial - fences_.front().serial) >= 0) {
    takenBytes_ = fences_.front().sentBefore;
    fences_.pop_front();
  }
  if (fences_.empty()) {
    watch_->AwaitNone();
  } else {
    watch_->Await(fences_.front().at, "a window's picture taken");
  }
}

void SayWhy(const std::string& text, char* why, size_t size) {
  if (why == nullptr || size == 0) return;
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(why, text.data(), length);
  why[length] = '\0';
}

// Closes a display that will not be used: its connection first (the
// server drops the client at once), then what Xlib holds, freed without a
// round trip.
void CloseUnused(Display* display) {
  (void)CloseHeldConnection(ConnectionNumber(display));
  XCloseDisplay(display);
}

}  // namespace

namespace {

// A display opened as far as it can be on any thread (its probe, Xlib's
// opening and the display's own questions), not yet listening: null when
// it does not open or has no true-colour visual (of 15, 16, 24, 30 or 32
// bits), with why in why. A server that does not answer within a few
// seconds is not waited for longer.
X11DisplayC* OpenDisplay(const char* name, char* why, size_t size) {
  const char* chosen = name != nullptr ? name : std::getenv("DISPLAY");
  const DisplayProbeT probe = ProbeDisplay(chosen != nullptr ? chosen : "", kServerAnswerMs);
  if (probe.kind == DisplayProbeT::KindE::kSilent || probe.kind == DisplayProbeT::KindE::kStopped ||
      probe.kind == DisplayProbeT::KindE::kNotX ||
      probe.kind == DisplayProbeT::KindE::kBadAuthority) {
    SayWhy(probe.why, why, size);
    return nullptr;
  }
  // The display's connection sends the cookie the probe sent, and the X
  // client library reads no authority file of its own.
  if (!probe.authName.empty() && !probe.authData.empty()) {
    std::string authName = probe.authName;
    std::string authData = probe.authData;
    XSetAuthorization(authName.data(), static_cast<int>(authName.size()), authData.data(),
                      static_cast<int>(authData.size()));
  }
  // A connection lost is reported, never fatal, from the opening on.
  (void)XSetIOErrorHandler(&XlibConnectionLost);
  (void)XSetErrorHandler(&OnError);
  std::string failed;
  Display* display = OpenDisplayWithin(name, probe.where, probe.held, &failed);
  if (display == nullptr) {
    SayWhy(!probe.why.empty() && failed == "the X client library could not open it" ? probe.why
                                                                                    : failed,
           why, size);
    return nullptr;
  }
  bool lostEarly = false;
  XSetIOErrorExitHandler(
      display, [](Display*, void* context) { *static_cast<bool*>(context) = true; }, &lostEarly);
  const std::string where = probe.where.empty() ? DisplayString(display) : probe.where;
  auto* watch = new ServerWatchC(ConnectionNumber(display), where, OpeningGiveUpFd());
  auto* opened = [&]() -> X11DisplayC* {
    const WatchedT watched(watch, "the display's screen");
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    const int depth = DefaultDepth(display, DefaultScreen(display));
    if (depth < 15 || visual->c_class != TrueColor) {
      SayWhy("its screen has no true-colour visual of 15 bits or more", why, size);
      return nullptr;
    }
    auto* made = new X11DisplayC(display, watch);
    if (lostEarly) made->SetLost();
    return made;
  }();
  if (opened == nullptr || opened->Lost()) {
    if (opened != nullptr) {
      const std::string lost = watch->Why();
      SayWhy(lost.empty() ? "its connection was lost while it opened" : lost, why, size);
    }
    watch->Retire();
    if (opened != nullptr) opened->ReleaseBeforeClose();
    // Closed before the display goes: the display's own handler of the
    // lost connection names it.
    CloseUnused(display);
    delete opened;
    delete watch;
    return nullptr;
  }
  watch->Opened();
  return opened;
}

// The opened display listening on the calling thread, the process's
// display from now on; null (the display closed) when it cannot listen or
// was lost meanwhile, with why.
WindowBackendI* AttachDisplay(X11DisplayC* opened, char* why, size_t size) {
  if (opened->Lost() || !opened->Listen()) {
    const std::string lost = opened->Watch()->Why();
    SayWhy(opened->Lost() ? (lost.empty() ? "its connection was lost while it opened" : lost)
                          : "its events cannot be read (out of memory)",
           why, size);
    ServerWatchC* watch = opened->Watch();
    Display* display = opened->XDisplay();
    watch->Retire();
    opened->ReleaseBeforeClose();
    CloseUnused(display);
    delete opened;
    delete watch;
    return nullptr;
  }
  if (g_display != nullptr) {
    if (g_lostDisplays == nullptr) g_lostDisplays = new std::vector<X11DisplayC*>();
    g_lostDisplays->push_back(g_display);
  }
  g_display = opened;
  return g_display;
}

}  // namespace

// A backend on the display (null: DISPLAY's), opened and listening on the
// calling thread; null when it does not open, with why in why.
extern "C" __attribute__((visibility("default"))) WindowBackendI* WyOpenDesktopDisplay(
    const char* name, char* why, size_t size) {
  SayWhy("", why, size);
  if (g_display != nullptr && !g_display->Lost()) return g_display;
  X11DisplayC* opened = OpenDisplay(name, why, size);
  return opened != nullptr ? AttachDisplay(opened, why, size) : nullptr;
}

// The same in two steps: the opening, on a thread of the caller's (the
// run goes on meanwhile), then the display's attaching on the thread that
// shows the windows. A display opened and never attached is given back
// to the second step with discard set, which closes it.
extern "C" __attribute__((visibility("default"))) void* WyOpenDesktopDisplayApart(const char* name,
                                                                                  int giveUp,
                                                                                  char* why,
                                                                                  size_t size) {
  SayWhy("", why, size);
  // The caller's thread may outlive the run's wait for it: the process
  // ends only once it is out of Xlib.
  const OpeningInXlibT inXlib;
  const OpeningGiveUpT givingUp(giveUp);
  X11DisplayC* opened = OpenDisplay(name, why, size);
  // Whatever wait the giving up ended, that is why.
  if (opened == nullptr && OpeningGivenUp()) SayWhy(kOpeningGivenUpWhy, why, size);
  return opened;
}

extern "C" __attribute__((visibility("default"))) WindowBackendI* WyAttachDesktopDisplay(
    void* opened, bool discard, char* why, size_t size) {
  SayWhy("", why, size);
  auto* display = static_cast<X11DisplayC*>(opened);
  if (display == nullptr) return nullptr;
  if (discard) display->SetLost();
  return AttachDisplay(display, why, size);
}

// Whether no thread of a display's opening is inside Xlib, waited for a
// few seconds at most (the connections of openings given up are shut, so
// their threads need only a moment): the process ends only then, or
// without its exit handlers.
extern "C" __attribute__((visibility("default"))) bool WyDesktopDisplayQuiet() {
  return WaitUntilOpeningsLeftXlib(kServerAnswerMs);
}
