// The records of the window layer that its source files share (internal
// to the os library): classes, windows, the process-wide user-interface
// state (focus, foreground, key state, cursor, system colours and metrics)
// and the device contexts and drawing objects.
//
// The tables of handles are guarded by one mutex, so a handle from any
// thread can be checked; the records themselves belong to the thread that
// made the windows (the GUI thread) and are used there without locks.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "os/window/WindowBackend.h"
#include "os/window/WindowTypes.h"

namespace window_internal {

struct ClassT {
  std::string name;
  WNDCLASSA wc;
  ATOM atom = 0;
};

struct WindowT {
  HWND hwnd = nullptr;
  uint32_t thread = 0;  // the thread whose queue holds it
  std::shared_ptr<ClassT> cls;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;  // null for a top-level window
  std::vector<HWND> children;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  intptr_t id = 0;
  HINSTANCE instance = nullptr;
  intptr_t userData = 0;
  std::vector<uint8_t> extra;  // the class's window extra bytes
  RECT rect;                   // parent's client coordinates (screen for top-level)
  std::string text;
  bool destroying = false;
  bool minimised = false;
  // Top-level windows: the system menu's Close entry (MF_ flags).
  uint32_t closeState = MF_ENABLED;
  // Top-level windows: the canvas of the client area, whether the tree
  // needs painting, and where (canvas coordinates).
  std::unique_ptr<CanvasT> canvas;
  bool dirty = false;
  RECT invalid{0, 0, 0, 0};
  // Invalidated itself since its tree was last painted (the paint starts
  // at the first such window in painting order), and whether its
  // background is to be erased then.
  bool invalidated = false;
  bool eraseWanted = false;
};

struct StateT {
  std::mutex mutex;  // guards the tables below
  std::unordered_map<HWND, std::unique_ptr<WindowT>> windows;
  std::vector<std::shared_ptr<ClassT>> classes;
  ATOM nextAtom = 0xC000;
  std::unordered_set<const void*> objects;  // live GDI objects, contexts, icons, tables

  // GUI thread only.
  HWND desktop = nullptr;
  HWND focus = nullptr;
  HWND foreground = nullptr;
  HWND capture = nullptr;  // takes the pointer's messages (SetCapture)
  HCURSOR cursor = nullptr;
  POINT cursorPos;                  // screen coordinates
  std::array<uint8_t, 256> keys{};  // as the messages taken out left it: bit 7 down, bit 0 toggled
  std::array<uint8_t, 256> asyncKeys{};  // as the display delivers them
  std::array<COLORREF, kSysColorCount> colours{};
  std::array<int, kSystemMetricCount> metrics{};
  // The window whose WM_PAINT the renderer is delivering, the canvas area
  // it paints (BeginPaint clips to it) and whether BeginPaint erases its
  // background there first.
  HWND painting = nullptr;
  RECT paintArea{0, 0, 0, 0};
  bool paintErase = false;
};

StateT& State();

// The record of a live window of the layer, or null with
// ERROR_INVALID_WINDOW_HANDLE.
WindowT* Find(HWND window);
// The same without touching the last error.
WindowT* Peek(HWND window);
bool IsLiveObject(const void* object);
void AddObject(const void* object);
void RemoveObject(const void* object);

// Non-client insets of a style: left, top, right, bottom (the caption and
// frame of a top-level window, a child's border, the sunken client edge).
RECT NonClientInsets(uint32_t style, uint32_t exStyle, bool topLevel);
// The window's client area within its top-level window's canvas; the
// clip is the client area cut by every parent's.
bool ClientOnCanvas(const WindowT& window, POINT* origin, RECT* clip, WindowT** top);
WindowT* TopLevelOf(WindowT* window);
// Visible in itself and in every parent.
bool IsShownWithParents(const WindowT* window);

// Delivers a message to a window's procedure (WM_PAINT of a top-level
// window paints what is invalid in its tree).
LRESULT Deliver(WindowT* window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Invalidates part of the window's client area (client coordinates; null:
// all of it), its background erased first when erase is set. At the
// top-level window's next WM_PAINT the window paints there again, and so
// does every window painted after it (its children, the windows above
// it), each window clipped to the invalid area; the windows painted
// before it keep their pixels. A window invalidated without erasing paints
// all of its area itself.
void InvalidateArea(WindowT* window, const RECT* area, bool erase);
// Invalidates the place the window takes in its parent, its frame
// included, which the parent paints again (a top-level window: its whole
// client area).
void InvalidatePlace(WindowT* window);
// Paints what is invalid in the tree now.
void PaintTree(WindowT* top);

// A key message of the keyboard (queued without a window) goes to the
// focus as it is when the message is taken out, else to the foreground
// window.
void RouteKeyMessage(MSG* msg);
// A mouse message of the pointer (queued for its top-level window, at a
// point of its client area) goes to the deepest shown, enabled child
// under that point as the windows are when the message is taken out.
void RouteMouseMessage(MSG* msg);
// The deepest shown, enabled child of window at a point of its client
// area (window itself when none); the point becomes that child's.
HWND ChildAt(HWND window, POINT* point);
// Key state and the cursor's place from an input message taken out of the
// queue.
void TrackInputMessage(const MSG& msg);
// The focus leaves a window that is disabled, hidden or destroyed (or one
// inside it).
void DropFocusWithin(HWND window);

// The icons and cursors: a picture with its mask (true where drawn).
}  // namespace window_internal

struct IconT {
  bool cursor = false;
  intptr_t id = 0;  // the stock number, 0 for a loaded one
  CanvasT image;
  std::vector<uint8_t> mask;
  int32_t hotX = 0;  // a cursor's hot spot
  int32_t hotY = 0;
};

namespace window_internal {
// A module's icon or cursor ("<name>.ico" or "<name>.cur" of its resource
// folder), the image closest to size, shared; null with the error.
HICON LoadModuleIcon(HINSTANCE instance, const char* name, bool cursor, int32_t size);
}  // namespace window_internal

// ---- drawing records
enum class ObjectKind { kPen, kBrush, kFont, kBitmap };

struct FontT {
  std::string face;
  int32_t height = 13;  // the cell
  int32_t width = 6;    // every character's advance
  int32_t weight = FW_NORMAL;
  int32_t externalLeading = 0;
  bool italic = false;
  bool underline = false;
  // The face is a family of the system font provider, not of the
  // built-in font.
  bool system = false;
};

struct GdiObjectT {
  ObjectKind kind = ObjectKind::kPen;
  bool stock = false;
  int selected = 0;  // contexts that have it selected
  COLORREF colour = 0;
  int penStyle = PS_SOLID;
  int penWidth = 1;
  int sysColour = -1;  // a system-colour brush
  bool null = false;   // NULL_PEN, NULL_BRUSH
  FontT font;
  CanvasT bitmap;
};

struct DeviceContextT {
  CanvasT* canvas = nullptr;  // null: measures only
  POINT origin;               // the context's (0, 0) on the canvas
  RECT clip;                  // canvas coordinates
  HWND window = nullptr;
  bool memory = false;
  bool screen = false;  // GetDC(null): the machine's display connector
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  int32_t screenBits = 0;
  GdiObjectT* font = nullptr;
  GdiObjectT* pen = nullptr;
  GdiObjectT* brush = nullptr;
  GdiObjectT* bitmap = nullptr;
  COLORREF textColour = 0;
  COLORREF bkColour = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  POINT position;
  // The canvas pixels drawn through the context (canvas coordinates;
  // empty: none): what a paint outside the renderer's cycle shows.
  RECT damage{0, 0, 0, 0};
};

namespace window_internal {

using ::FontT;
using ::ObjectKind;

// A context on a window's client area (null window: the desktop screen).
HDC MakeWindowDC(HWND window);
void FreeDC(HDC dc);
COLORREF BrushColour(const GdiObjectT* brush);
GdiObjectT* StockObject(int index);
void FillCanvasRect(DeviceContextT* dc, const RECT& rect, COLORREF colour);
// Widens the context's damage by the canvas pixels (left, top) .. (right,
// bottom), exclusive.
void NoteDamage(DeviceContextT* dc, int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace window_internal
