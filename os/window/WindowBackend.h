// Display backends of the window layer, and the canvas they show.
//
// The layer's core draws everything (one renderer, os/window/Gdi.h); a
// backend is only a surface for the finished canvases of top-level windows
// and a source of input, which it queues on the GUI thread's message queue
// with PostInputMessage. The headless backend (the default) keeps the
// canvases in memory and takes input from its API; tests read its
// canvases. A display backend for a desktop plugs in through
// SetWindowBackend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os/window/WindowTypes.h"

// An RGB picture, row by row from the top, 3 bytes a pixel.
struct CanvasT {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;

  void Resize(int32_t w, int32_t h);
  COLORREF Pixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, COLORREF colour);
  bool operator==(const CanvasT& other) const = default;
};

// An icon of the notification area, as its owner last set it.
struct TrayIconT {
  HWND owner = nullptr;
  uint32_t id = 0;
  uint32_t callbackMessage = 0;
  HICON icon = nullptr;
  std::string tip;
};

// A monitor of the desktop (screen coordinates): its rectangle and its
// work area (the rectangle less the panels and docks along its edges).
struct MonitorT {
  RECT area;
  RECT work;
  bool primary = false;
};

class WindowBackendI {
 public:
  virtual ~WindowBackendI() = default;
  // A top-level window was created, destroyed, shown or hidden, retitled.
  virtual void WindowCreated(HWND window) = 0;
  virtual void WindowDestroyed(HWND window) = 0;
  virtual void WindowShown(HWND window, bool shown) = 0;
  virtual void WindowTitled(HWND window, const std::string& title) = 0;
  // The window's canvas after a paint of its tree.
  virtual void Present(HWND window, const CanvasT& canvas) = 0;
  // The canvas after a paint outside the renderer's cycle that changed
  // only area (canvas coordinates). By default the whole canvas is
  // presented.
  virtual void PresentArea(HWND window, const CanvasT& canvas, const RECT& area);
  // True when windows are shown to a user (IsInputDesktopCurrent).
  virtual bool ShowsWindowsToUser() const = 0;
  // Adds, changes (the fields flags name: NIF_MESSAGE, NIF_ICON, NIF_TIP)
  // or deletes an icon of the notification area; false when the display
  // refuses. By default the headless backend's records keep it.
  virtual bool NotifyIcon(uint32_t message, uint32_t flags, const TrayIconT& icon);
  // The window that takes every press and release of the pointer, wherever
  // it is (null: none). By default nothing more happens.
  virtual void CaptureChanged(HWND window);
  // The monitors, the primary one first. By default one: the screen of
  // SM_CXSCREEN x SM_CYSCREEN, whole.
  virtual std::vector<MonitorT> Monitors() const;
};

// The backend of the process (never null: the headless one by default).
WindowBackendI& CurrentWindowBackend();
// Installs a backend (borrowed; null: the headless one again). Returns the
// previous one (null when it was the default).
WindowBackendI* SetWindowBackend(WindowBackendI* backend);

// The headless backend: canvases in memory, input through its calls (each
// queued on the calling thread, which must own the windows).
class HeadlessBackendC final : public WindowBackendI {
 public:
  void WindowCreated(HWND window) override;
  void WindowDestroyed(HWND window) override;
  void WindowShown(HWND window, bool shown) override;
  void WindowTitled(HWND window, const std::string& title) override;
  void Present(HWND window, const CanvasT& canvas) override;
  bool ShowsWindowsToUser() const override { return false; }
  // Adding an icon that is there, or changing or deleting one that is
  // not, is refused.
  bool NotifyIcon(uint32_t message, uint32_t flags, const TrayIconT& icon) override;

  // The icons of the notification area, in order of adding.
  const std::vector<TrayIconT>& TrayIcons() const { return trayIcons_; }
  // Forgets every icon (a notification area that went away).
  void ClearTrayIcons() { trayIcons_.clear(); }

  // The last canvas presented for a top-level window (null: none yet).
  const CanvasT* Canvas(HWND window) const;
  int Presents(HWND window) const;
  const std::string& Title(HWND window) const;

  // ---- input
  // A key pressed and released: WM_KEYDOWN/WM_KEYUP (WM_SYSKEYDOWN and
  // WM_SYSKEYUP while Alt is held, or for Alt itself) to the focus window,
  // else the foreground window, as they are when the key is taken out of
  // the queue.
  void KeyDown(uint16_t virtualKey);
  void KeyUp(uint16_t virtualKey);
  // KeyDown and KeyUp, with the modifiers pressed around it.
  void PressKey(uint16_t virtualKey, bool shift = false, bool control = false, bool alt = false);
  // A left click at a point of a top-level window's client area: mouse
  // move, button down and up to the deepest visible, enabled child there
  // (coordinates in that child's client area).
  void Click(HWND topLevel, int32_t x, int32_t y);
  void MoveMouse(HWND topLevel, int32_t x, int32_t y);
  // Two left clicks in a row at a point: the second one's button down is
  // WM_LBUTTONDBLCLK.
  void DoubleClick(HWND topLevel, int32_t x, int32_t y);
  // One mouse message (WM_MOUSEMOVE, WM_LBUTTONDOWN, ...) with the buttons
  // held (MK_ bits), at a point of a top-level window's client area, to
  // the deepest visible, enabled child there.
  void Mouse(HWND topLevel, int32_t x, int32_t y, uint32_t message, WPARAM buttons);
  // A right click: WM_RBUTTONDOWN and WM_RBUTTONUP.
  void RightClick(HWND topLevel, int32_t x, int32_t y);
  // The close box of a top-level window: WM_SYSCOMMAND SC_CLOSE, nothing
  // while its system menu's Close entry is grayed.
  void CloseBox(HWND topLevel);
  // Minimising and restoring by the user: WM_SYSCOMMAND SC_MINIMIZE or
  // SC_RESTORE.
  void Minimise(HWND topLevel);
  void Restore(HWND topLevel);
  // A mouse message (WM_LBUTTONDOWN, WM_RBUTTONUP, ...) over an icon of
  // the notification area: its callback message is posted to its owner.
  void ClickTrayIcon(HWND owner, uint32_t id, uint32_t mouseMessage);

 private:
  struct SurfaceT {
    CanvasT canvas;
    std::string title;
    bool shown = false;
    int presents = 0;
  };
  std::map<HWND, SurfaceT> surfaces_;
  std::vector<TrayIconT> trayIcons_;
};

// The process's headless backend (the default one).
HeadlessBackendC& HeadlessBackend();

// The desktop display. A process whose user is to see its windows asks
// for it; the first top-level window shown afterwards loads the display
// library (libwyx11.so, beside the os library) and connects to the
// display DISPLAY names. Without the library, a DISPLAY (a Wayland
// session without Xwayland named as such) or a display that opens, the
// windows stay headless (logged once, with why). Asked for alongside, the
// display opens on a thread of its own and the run goes on at once, its
// windows headless until the display is up; the GUI thread's next wait
// then shows them there, as they are, with the notification area's icons.
void RequestDesktopDisplay(bool alongside = false);
// True once a desktop display was installed (it may have been lost since).
bool DesktopDisplayLoaded();
// The run's windows are done: a display still opening alongside is given
// up at once (its connection closed, its thread ended or left holding
// nothing), the log saying it was dropped; one that opened is closed
// unused. The run's end never waits on its display.
void SettleDesktopDisplay();
// Whether the process may end through its exit handlers: no thread of a
// display's opening is still inside the X client library (waited for a
// few seconds at most), whose own exit handler frees what such a thread
// would lock next. True where the display library was never loaded.
bool DesktopDisplayQuiet();

// The display library's entry: a backend on the display (null: the
// environment's DISPLAY), installed with SetWindowBackend; null when the
// display does not open, with why in words in why (size bytes, NUL
// ended). Opening waits a few seconds at most for the display's server.
using DesktopDisplayOpenT = WindowBackendI* (*)(const char* display, char* why, size_t size);
inline constexpr char kDesktopDisplayEntry[] = "WyOpenDesktopDisplay";
// The same in two steps: the opening, on any thread (an opaque display, or
// null with why), then on the thread that shows the windows the display
// listening there (discard: closed instead), or null with why. The opening
// is given up (its waits end, Xlib's included, and it comes back null)
// once giveUp, an event descriptor (-1: none), is written.
using DesktopDisplayOpenApartT = void* (*)(const char* display, int giveUp, char* why, size_t size);
inline constexpr char kDesktopDisplayOpenApartEntry[] = "WyOpenDesktopDisplayApart";
using DesktopDisplayAttachT = WindowBackendI* (*)(void* opened, bool discard, char* why,
                                                  size_t size);
inline constexpr char kDesktopDisplayAttachEntry[] = "WyAttachDesktopDisplay";
// Whether no thread of an opening is inside the X client library, waited
// for a few seconds at most.
using DesktopDisplayQuietT = bool (*)();
inline constexpr char kDesktopDisplayQuietEntry[] = "WyDesktopDisplayQuiet";

// Loads the display when it was asked for and not tried yet.
void EnsureDesktopDisplay();
// Posts a message to every top-level window of the layer (a broadcast such
// as "TaskbarCreated").
void PostToTopLevelWindows(uint32_t message, WPARAM wParam, LPARAM lParam);
// The display library lost its display (GUI thread): the windows go on
// headless with their canvases, nobody counts as a user any more (the
// layer's own dialogs answer their default a second later), and every
// top-level window gets the end of the session, as on a log-off
// (WM_QUERYENDSESSION and WM_ENDSESSION with ENDSESSION_LOGOFF, posted).
// why says what became of the display where the library knows more than
// that its connection ended ("its server ... did not answer within 5
// seconds"); empty otherwise. givenUp: the library let the display go
// itself (the run was told to stop while it waited on the server), which
// the log says as such, not as a loss.
void DesktopDisplayLost(const std::string& why = "", bool givenUp = false);
