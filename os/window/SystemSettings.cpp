// The window layer's system colours and metrics, stock cursors and icons,
// the canvas, the display backends and the desktop's state.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "os/errors/Win32Error.h"
#include "os/window/Bitmap.h"
#include "os/window/BuiltinFont.h"
#include "os/window/Gdi.h"
#include "os/window/Resources.h"
#include "os/window/Window.h"
#include "os/window/WindowCore.h"

using namespace window_internal;

namespace {

// The colours of a fresh process: the classic grey scheme.
void DefaultColours(std::array<COLORREF, kSysColorCount>& colours) {
  // The fill comes first so that an index without a line of its own below reads as the face grey,
  // not as black.
  colours.fill(RGB(212, 208, 200));
  colours[COLOR_SCROLLBAR] = RGB(212, 208, 200);
  colours[COLOR_BACKGROUND] = RGB(58, 110, 165);
  colours[COLOR_ACTIVECAPTION] = RGB(10, 36, 106);
  colours[COLOR_WINDOW] = RGB(255, 255, 255);
  colours[COLOR_WINDOWFRAME] = RGB(0, 0, 0);
  colours[COLOR_WINDOWTEXT] = RGB(0, 0, 0);
  colours[COLOR_CAPTIONTEXT] = RGB(255, 255, 255);
  colours[COLOR_HIGHLIGHT] = RGB(10, 36, 106);
  colours[COLOR_HIGHLIGHTTEXT] = RGB(255, 255, 255);
  colours[COLOR_BTNFACE] = RGB(212, 208, 200);
  colours[COLOR_BTNSHADOW] = RGB(128, 128, 128);
  colours[COLOR_GRAYTEXT] = RGB(128, 128, 128);
  colours[COLOR_BTNTEXT] = RGB(0, 0, 0);
  colours[COLOR_BTNHIGHLIGHT] = RGB(255, 255, 255);
  colours[COLOR_3DDKSHADOW] = RGB(64, 64, 64);
  colours[COLOR_3DLIGHT] = RGB(212, 208, 200);
  colours[COLOR_INFOTEXT] = RGB(0, 0, 0);
  colours[COLOR_INFOBK] = RGB(255, 255, 225);
  colours[COLOR_HOTLIGHT] = RGB(0, 0, 128);
}

void DefaultMetrics(std::array<int, kSystemMetricCount>& metrics) {
  // A metric not listed below reads 0, the same answer GetSystemMetrics gives for an index out of
  // range.
  metrics.fill(0);
  // These two also make up the single screen of WindowBackendI::Monitors and the area in which a
  // dialog without a visible owner is centred.
  metrics[SM_CXSCREEN] = 1024;
  metrics[SM_CYSCREEN] = 768;
  metrics[SM_CXVSCROLL] = 16;
  metrics[SM_CYHSCROLL] = 16;
  metrics[SM_CYCAPTION] = 18;
  metrics[SM_CXBORDER] = 1;
  metrics[SM_CYBORDER] = 1;
  metrics[SM_CXDLGFRAME] = 3;
  metrics[SM_CYDLGFRAME] = 3;
  metrics[SM_CXICON] = 32;
  metrics[SM_CYICON] = 32;
  metrics[SM_CXCURSOR] = 32;
  metrics[SM_CYCURSOR] = 32;
  metrics[SM_CXEDGE] = 2;
  metrics[SM_CYEDGE] = 2;
  metrics[SM_CXSMICON] = 16;
  metrics[SM_CYSMICON] = 16;
}

struct SettingsInitT {
  SettingsInitT() {
    StateT& state = State();
    DefaultColours(state.colours);
    DefaultMetrics(state.metrics);
  }
};

// The function-local static applies the defaults once, at the first use of a colour or metric.
// Running them again on a later call would undo what SetSysColors and SetSystemMetric stored.
void EnsureSettings() { static SettingsInitT once; }

// A stock icon: a shape and a sign of the built-in font, 32 x 32.
IconT* MakeStockIcon(intptr_t id) {
  auto* icon = new (std::nothrow) IconT();
  if (icon == nullptr) return nullptr;
  icon->id = id;
  icon->image.Resize(32, 32);
  // The mask has one entry per pixel, row by row: put sets 1 where the icon paints, and entries
  // left at 0 lie outside its shape.
  icon->mask.assign(32 * 32, 0);
  auto put = [icon](int x, int y, COLORREF colour) {
    if (x < 0 || y < 0 || x >= 32 || y >= 32) return;
    icon->image.SetPixel(x, y, colour);
    icon->mask[static_cast<size_t>(y * 32 + x)] = 1;
  };
  // The values for an id that no branch below names, IDI_ASTERISK among them: a white 'i' on a
  // blue disc.
  COLORREF shape = RGB(0, 64, 192);
  COLORREF sign = RGB(255, 255, 255);
  char character = 'i';
  bool triangle = false;
  bool shield = false;
  if (id == reinterpret_cast<intptr_t>(IDI_HAND)) {
    shape = RGB(200, 0, 0);
    character = 'X';
  } else if (id == reinterpret_cast<intptr_t>(IDI_EXCLAMATION)) {
    shape = RGB(250, 210, 0);
    sign = RGB(0, 0, 0);
    character = '!';
    triangle = true;
  } else if (id == reinterpret_cast<intptr_t>(IDI_QUESTION)) {
    character = '?';
  } else if (id == reinterpret_cast<intptr_t>(IDI_SHIELD)) {
    shape = RGB(0, 96, 160);
    sign = RGB(255, 220, 0);
    character = '*';
    shield = true;
  } else if (id == reinterpret_cast<intptr_t>(IDI_APPLICATION)) {
    shape = RGB(255, 255, 255);
    sign = RGB(10, 36, 106);
    character = '#';
  }
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      bool inside;
      if (triangle) {
        // Apex at (15.5, 1), base along y = 30.
        const double half = (y - 1) * 15.0 / 29.0;
        // At y = 30 half is 15, so x from 1 to 30 is inside. At y = 1 half is 0 and no pixel
        // matches, as x is at least 0.5 away from 15.5; the visible tip is x 15 and 16 at y = 2.
        inside = y >= 1 && y <= 30 && std::fabs(x - 15.5) <= half;
      } else if (shield) {
        // Straight sides down to y = 16, then narrowing to a point at 30.
        const double half = y <= 16 ? 13.0 : 13.0 * (30 - y) / 14.0;
        // Down to y = 16 the row spans x 3 to 28. At y = 23 half is 13 * 7 / 14 = 6.5, which
        // leaves x 9 to 22, and y = 29 still has x 15 and 16.
        inside = y >= 2 && y <= 30 && std::fabs(x - 15.5) <= half;
      } else {
        // The centre lies between pixels 15 and 16, which keeps the disc symmetric; with radius 15
        // the outermost rows and columns stay empty.
        const double dx = x - 15.5, dy = y - 15.5;
        inside = dx * dx + dy * dy <= 15.0 * 15.0;
      }
      if (inside) put(x, y, shape);
    }
  }
  // The sign: the glyph three times its size, centred.
  const int scale = 3;
  // The triangle's sign sits two pixels lower, where the shape is wider.
  const int top = triangle ? 8 : 6;
  DrawBuiltinGlyph(character, 16 - (kGlyphWidth * scale) / 2, top, scale, scale,
                   [&](int x, int y) { put(x, y, sign); });
  return icon;
}

// Returns one shared object per id and kind. The kind is part of the match because icons and
// cursors are kept in the same list and their ids may coincide.
HICON StockIcon(intptr_t id, bool cursor) {
  static std::vector<IconT*>* stock = new std::vector<IconT*>();
  for (IconT* icon : *stock) {
    if (icon->id == id && icon->cursor == cursor) return icon;
  }
  IconT* icon = nullptr;
  if (cursor) {
    icon = new (std::nothrow) IconT();
    // A stock cursor gets no drawn image here; its id is what tells it apart.
    if (icon != nullptr) icon->id = id;
  } else {
    icon = MakeStockIcon(id);
  }
  if (icon == nullptr) return nullptr;
  // Must be set before the object is handed out, as the search above matches on it.
  icon->cursor = cursor;
  stock->push_back(icon);
  AddObject(icon);
  return icon;
}

bool IsStockName(const char* name, std::initializer_list<const char*> names) {
  // Compares the pointers, not the text: a stock name is a number in place of a name, and reading
  // it as a string would touch an invalid address.
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Null stands for the headless backend.
WindowBackendI* g_backend = nullptr;

}  // namespace

COLORREF GetSysColor(int index) {
  EnsureSettings();
  // An index out of range gives 0 without an error, which a caller cannot tell from black.
  if (index < 0 || index >= kSysColorCount) return 0;
  return State().colours[static_cast<size_t>(index)];
}

BOOL SetSysColors(int count, const int* indexes, const COLORREF* colours) {
  EnsureSettings();
  // A count of 0 is valid even with null arrays; it changes no colour and still succeeds.
  if (count < 0 || (count > 0 && (indexes == nullptr || colours == nullptr))) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    // An unknown index is skipped while the other pairs are applied, and the call still returns 1.
    if (indexes[i] >= 0 && indexes[i] < kSysColorCount) {
      State().colours[static_cast<size_t>(indexes[i])] = colours[i];
    }
  }
  (void)InvalidateRect(nullptr, nullptr, 1);
  return 1;
}

int GetSystemMetrics(int index) {
  EnsureSettings();
  if (index < 0 || index >= kSystemMetricCount) return 0;
  return State().metrics[static_cast<size_t>(index)];
}

// Icons already loaded are not resized. After a change of SM_CXICON, LoadIconA looks for the new
// size and caches a second copy beside the old one.
bool SetSystemMetric(int index, int value) {
  EnsureSettings();
  if (index < 0 || index >= kSystemMetricCount) return false;
  State().metrics[static_cast<size_t>(index)] = value;
  return true;
}

void ResetSystemSettings() {
  EnsureSettings();
  DefaultColours(State().colours);
  DefaultMetrics(State().metrics);
  // Without clearing the keys, an Alt left down by an earlier KeyDown would turn later keys into
  // system keys in PostKey. The current cursor and the backend are not reset.
  State().keys.fill(0);
  State().asyncKeys.fill(0);
}

int16_t GetAsyncKeyState(int virtualKey) {
  // The mask keeps any virtualKey, negative ones included, within 0 to 255. Bit 0x80 is the one
  // PostKey sets while a key is down.
  const uint8_t state = State().asyncKeys[static_cast<size_t>(virtualKey) & 0xFF];
  // A key that is down gives -32768 as an int16_t, so testing the sign or the 0x8000 bit both
  // work. The low bit is never set.
  return static_cast<int16_t>((state & 0x80) != 0 ? 0x8000 : 0);
}

// An icon or cursor of a module: the file "<name>.ico" or "<name>.cur" of
// its resource folder, the image closest to size. Loaded once per module,
// name and size and shared, as the system shares the icons it loads.
HICON window_internal::LoadModuleIcon(HINSTANCE instance, const char* name, bool cursor,
                                      int32_t size) {
  uint32_t error = 0;
  const std::string file = ModuleResourceFile(instance, name, cursor ? "cur" : "ico", &error);
  if (file.empty()) {
    SetLastError(error);
    return nullptr;
  }
  static auto* loaded = new std::map<std::string, IconT*>();
  // The file name carries the module path and the extension, so equal names of two modules, or an
  // icon and a cursor of one name, stay apart. A key ends like "logo.ico#32".
  const std::string key = file + "#" + std::to_string(size);
  if (auto found = loaded->find(key); found != loaded->end()) return found->second;
  IconImageT decoded;
  std::string why;
  // A file that cannot be decoded is not remembered, so the next call reads it again. The
  // decoder's reason is dropped and the caller sees just kErrorInvalidData.
  if (!ReadIconFile(file, cursor, size, &decoded, &why)) {
    SetLastError(kErrorInvalidData);
    return nullptr;
  }
  auto* icon = new (std::nothrow) IconT();
  if (icon == nullptr) return nullptr;
  icon->cursor = cursor;
  icon->image = std::move(decoded.image);
  icon->mask = std::move(decoded.mask);
  icon->hotX = decoded.hotX;
  icon->hotY = decoded.hotY;
  AddObject(icon);
  (*loaded)[key] = icon;
  return icon;
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
  // A stock name counts only with a null instance. Given with a module it goes to
  // ModuleResourceFile, which refuses numbers in place of names.
  if (instance == nullptr && IsStockName(name, {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_HAND})) {
    return StockIcon(reinterpret_cast<intptr_t>(name), true);
  }
  if (instance != nullptr) {
    // The width metric alone sets the size asked for; the height metric is not consulted.
    return LoadModuleIcon(instance, name, true, GetSystemMetrics(SM_CXCURSOR));
  }
  SetLastError(kErrorResourceNameNotFound);
  return nullptr;
}

HICON LoadIconA(HINSTANCE instance, const char* name) {
  // Follows the same rules as LoadCursorA, with the icon names and the icon size.
  if (instance == nullptr && IsStockName(name, {IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION,
                                                IDI_ASTERISK, IDI_APPLICATION, IDI_SHIELD})) {
    return StockIcon(reinterpret_cast<intptr_t>(name), false);
  }
  if (instance != nullptr) {
    return LoadModuleIcon(instance, name, false, GetSystemMetrics(SM_CXICON));
  }
  SetLastError(kErrorResourceNameNotFound);
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  StateT& state = State();
  HCURSOR previous = state.cursor;
  // A dead handle leaves the current cursor in place and returns it, so only the last error tells
  // this from success. Null is accepted and stored as no cursor.
  if (cursor != nullptr && !IsLiveObject(cursor)) {
    SetLastError(kErrorInvalidCursorHandle);
    return previous;
  }
  state.cursor = cursor;
  return previous;
}

HCURSOR GetCursor() { return State().cursor; }

// Asks the backend on each call, so the answer can change when SetWindowBackend installs another
// one. OwnDialogC::Run uses it to decide whether to arm its no-user timer.
bool IsInputDesktopCurrent() { return CurrentWindowBackend().ShowsWindowsToUser(); }

// ---- canvas

void CanvasT::Resize(int32_t w, int32_t h) {
  // Negative sizes become 0, which gives an empty canvas on which each pixel access counts as
  // outside.
  width = std::clamp(w, 0, 32767);
  height = std::clamp(h, 0, 32767);
  // Drops the old pixels and leaves all black. The product is taken in size_t because the largest
  // canvas needs 32767 * 32767 * 3 = 3221028867 bytes, more than an int32_t holds.
  rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
}

COLORREF CanvasT::Pixel(int32_t x, int32_t y) const {
  // Outside the canvas reads as 0, the same value as a black pixel.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  // Rows follow each other without padding, three bytes a pixel: on a canvas 100 wide, (2, 1)
  // starts at (1 * 100 + 2) * 3 = 306.
  const size_t at =
      (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return RGB(rgb[at], rgb[at + 1], rgb[at + 2]);
}

void CanvasT::SetPixel(int32_t x, int32_t y, COLORREF colour) {
  // Points outside are ignored, so drawing code may run over the edges without clipping first.
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const size_t at =
      (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  // The bytes are stored red, green, blue; Pixel reads them back in that order.
  rgb[at] = GetRValue(colour);
  rgb[at + 1] = GetGValue(colour);
  rgb[at + 2] = GetBValue(colour);
}

// ---- backends

WindowBackendI& CurrentWindowBackend() {
  return g_backend != nullptr ? *g_backend : HeadlessBackend();
}

// Stores the pointer without taking ownership, so the backend must outlive its time here. Null
// goes back to the headless one, and the returned value lets the caller restore the former.
// Windows that already exist are not announced to the new backend.
WindowBackendI* SetWindowBackend(WindowBackendI* backend) {
  WindowBackendI* previous = g_backend;
  g_backend = backend;
  return previous;
}

HeadlessBackendC& HeadlessBackend() {
  // Never freed, so it remains usable while other static objects are destroyed at exit.
  static HeadlessBackendC* backend = new HeadlessBackendC();
  return *backend;
}

// Replaces any surface stored under the same handle, so a new window starts with no canvas, title
// or count left over.
void HeadlessBackendC::WindowCreated(HWND window) { surfaces_[window] = SurfaceT{}; }

void HeadlessBackendC::WindowDestroyed(HWND window) { surfaces_.erase(window); }

// The lookup makes a surface when the window has none, so a call after WindowDestroyed would bring
// an entry back; WindowTitled and Present do the same.
void HeadlessBackendC::WindowShown(HWND window, bool shown) { surfaces_[window].shown = shown; }

void HeadlessBackendC::WindowTitled(HWND window, const std::string& title) {
  surfaces_[window].title = title;
}

void WindowBackendI::CaptureChanged(HWND /*window*/) {}

// The answer for a backend that does not know its monitors: one primary screen of the metric size,
// whose work area is all of it.
std::vector<MonitorT> WindowBackendI::Monitors() const {
  MonitorT screen;
  screen.area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  screen.work = screen.area;
  screen.primary = true;
  return {screen};
}

namespace {

// A monitor's handle is its place in the backend's list, counted from 1.
HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(index + 1); }

int64_t DistanceSquared(const RECT& r, POINT p) {
  // The right and bottom edges are outside, hence the + 1: x = 1024 is 1 away from a screen of 0
  // to 1024. The point (1030, 770) on 1024 x 768 gives 7 and 3, so 49 + 9 = 58.
  const int64_t dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
  const int64_t dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
  return dx * dx + dy * dy;
}

}  // namespace

HMONITOR MonitorFromPoint(POINT point, uint32_t flags) {
  const std::vector<MonitorT> monitors = CurrentWindowBackend().Monitors();
  size_t nearest = 0;
  // -1 means that no monitor has been measured yet, as a real distance is at least 0.
  int64_t best = -1;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int64_t distance = DistanceSquared(monitors[i].area, point);
    // A point on a monitor returns it whatever the flags; they matter only for points outside them
    // all.
    if (distance == 0) return MonitorHandle(i);
    // On equal distances the monitor earlier in the list wins.
    if (best < 0 || distance < best) {
      best = distance;
      nearest = i;
    }
  }
  if (monitors.empty() || flags == MONITOR_DEFAULTTONULL) return nullptr;
  if (flags == MONITOR_DEFAULTTOPRIMARY) {
    for (size_t i = 0; i < monitors.size(); ++i) {
      if (monitors[i].primary) return MonitorHandle(i);
    }
    // No monitor is marked primary, so the first one stands in.
    return MonitorHandle(0);
  }
  return MonitorHandle(nearest);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  const std::vector<MonitorT> monitors = CurrentWindowBackend().Monitors();
  // The handle is a place in the list as it is now. One kept while the list changes may name
  // another monitor, or none, which fails here.
  const auto index = reinterpret_cast<uintptr_t>(monitor);
  if (info == nullptr || index == 0 || index > monitors.size()) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  const MonitorT& found = monitors[index - 1];
  info->rcMonitor = found.area;
  info->rcWork = found.work;
  info->dwFlags = found.primary ? MONITORINFOF_PRIMARY : 0;
  return 1;
}

// For backends that cannot update a part: the whole canvas is presented and the area ignored.
void WindowBackendI::PresentArea(HWND window, const CanvasT& canvas, const RECT& /*area*/) {
  Present(window, canvas);
}

void HeadlessBackendC::Present(HWND window, const CanvasT& canvas) {
  SurfaceT& surface = surfaces_[window];
  // Stores a copy, so what Canvas returns stays as presented while the window goes on drawing.
  surface.canvas = canvas;
  ++surface.presents;
}

const CanvasT* HeadlessBackendC::Canvas(HWND window) const {
  auto it = surfaces_.find(window);
  // Null also for a window that exists but has presented nothing, so an empty canvas is not
  // mistaken for a drawn one.
  return it == surfaces_.end() || it->second.presents == 0 ? nullptr : &it->second.canvas;
}

int HeadlessBackendC::Presents(HWND window) const {
  auto it = surfaces_.find(window);
  return it == surfaces_.end() ? 0 : it->second.presents;
}

const std::string& HeadlessBackendC::Title(HWND window) const {
  // Gives the returned reference something lasting to point to when the window is unknown.
  static const std::string kNone;
  auto it = surfaces_.find(window);
  return it == surfaces_.end() ? kNone : it->second.title;
}

namespace {

void PostKey(uint16_t virtualKey, bool down) {
  uint8_t& state = State().asyncKeys[virtualKey & 0xFF];
  // Must be read before the next line overwrites the state; it tells a repeated press from a first
  // one.
  const bool wasDown = (state & 0x80) != 0;
  state = down ? static_cast<uint8_t>(state | 0x80) : static_cast<uint8_t>(state & ~0x80);
  const bool alt = (State().asyncKeys[VK_MENU] & 0x80) != 0 || (virtualKey == VK_MENU && down);
  const bool control = (State().asyncKeys[VK_CONTROL] & 0x80) != 0;
  // Alt without Ctrl makes the system keys, as Windows delivers them.
  const bool system = alt && !control;
  // Repeat count 1. Bit 29 says Alt was down, bit 30 that the key was down before, and a release
  // sets bits 30 and 31. A second press without a release gives 0x40000001.
  intptr_t lParam = 1;
  if (system) lParam |= 1 << 29;
  if (down && wasDown) lParam |= 1 << 30;
  if (!down) lParam |= static_cast<intptr_t>(0xC0000000u);
  uint32_t message = down ? WM_KEYDOWN : WM_KEYUP;
  // Alt itself always uses the system messages, even with Ctrl held or on its release, when its
  // state is already cleared. Alt+F4 thus gives F4 as WM_SYSKEYDOWN with lParam 0x20000001, while
  // Ctrl+Alt+F4 gives it as WM_KEYDOWN.
  if (system || virtualKey == VK_MENU) message = down ? WM_SYSKEYDOWN : WM_SYSKEYUP;
  // The window is chosen when the key is taken out of the queue, as the
  // focus then is (earlier keys may move it).
  (void)ThreadMessageQueue().PostInputMessage(nullptr, message, virtualKey, lParam);
}

}  // namespace

namespace window_internal {

// Finds the innermost child under the point. The point comes in relative to window's client area
// and is rewritten to be relative to that of the window returned.
HWND ChildAt(HWND window, POINT* point) {
  HWND children[256];
  // The cap keeps the loop within the array, should the count returned be larger than its room.
  const int count = std::min(GetChildWindows(window, children, 256), 256);
  // Later children lie above earlier ones.
  for (int i = count - 1; i >= 0; --i) {
    WindowT* child = Peek(children[i]);
    if (child == nullptr || (child->style & WS_VISIBLE) == 0) continue;
    // A disabled child is passed over like a hidden one, so the input goes to a sibling beneath it
    // or to the parent.
    if (!IsWindowEnabled(children[i])) continue;
    const RECT& r = child->rect;
    if (point->x >= r.left && point->x < r.right && point->y >= r.top && point->y < r.bottom) {
      const RECT insets = NonClientInsets(child->style, child->exStyle, false);
      // Moves from the parent's client area to the child's: with the child at left 10 and an inset
      // of 2, x = 15 becomes 3. On the child's border, x = 11 becomes -1.
      point->x -= r.left + insets.left;
      point->y -= r.top + insets.top;
      return ChildAt(children[i], point);
    }
  }
  return window;
}

}  // namespace window_internal

void HeadlessBackendC::KeyDown(uint16_t virtualKey) { PostKey(virtualKey, true); }

void HeadlessBackendC::KeyUp(uint16_t virtualKey) { PostKey(virtualKey, false); }

// Modifiers go down before the key and come up after it, in reverse order, because PostKey reads
// their state to choose the key's message.
void HeadlessBackendC::PressKey(uint16_t virtualKey, bool shift, bool control, bool alt) {
  if (shift) KeyDown(VK_SHIFT);
  if (control) KeyDown(VK_CONTROL);
  if (alt) KeyDown(VK_MENU);
  KeyDown(virtualKey);
  KeyUp(virtualKey);
  if (alt) KeyUp(VK_MENU);
  if (control) KeyUp(VK_CONTROL);
  if (shift) KeyUp(VK_SHIFT);
}

namespace {

// The buttons are those held once the message has happened, 1 for left and 2 for right, so a
// release carries 0.
struct MouseStepT {
  uint32_t message;
  WPARAM buttons;
};

// Mouse messages at a point of a top-level window, queued for it: the
// child under the point is chosen when each is taken out of the queue
// (RouteMouseMessage), as the input before it left the windows.
void PostMouse(HWND topLevel, int32_t x, int32_t y, std::initializer_list<MouseStepT> steps) {
  // Each coordinate is cut to 16 bits: -1 travels as 0xFFFF, and the receiver has to extend the
  // sign to get it back.
  const LPARAM where = MAKELPARAM(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  for (const MouseStepT& step : steps) {
    (void)ThreadMessageQueue().PostInputMessage(topLevel, step.message, step.buttons, where);
  }
}

}  // namespace

void HeadlessBackendC::MoveMouse(HWND topLevel, int32_t x, int32_t y) {
  PostMouse(topLevel, x, y, {{WM_MOUSEMOVE, 0}});
}

void HeadlessBackendC::Click(HWND topLevel, int32_t x, int32_t y) {
  // The move comes first, as a real pointer reaches the spot before it presses.
  PostMouse(topLevel, x, y, {{WM_MOUSEMOVE, 0}, {WM_LBUTTONDOWN, 1}, {WM_LBUTTONUP, 0}});
}

void HeadlessBackendC::DoubleClick(HWND topLevel, int32_t x, int32_t y) {
  // The second press arrives as WM_LBUTTONDBLCLK in place of another WM_LBUTTONDOWN, and still has
  // a release of its own.
  PostMouse(topLevel, x, y,
            {{WM_MOUSEMOVE, 0},
             {WM_LBUTTONDOWN, 1},
             {WM_LBUTTONUP, 0},
             {WM_LBUTTONDBLCLK, 1},
             {WM_LBUTTONUP, 0}});
}

void HeadlessBackendC::Mouse(HWND topLevel, int32_t x, int32_t y, uint32_t message,
                             WPARAM buttons) {
  // Sends the one message as given, with no move before it, so that a test can build its own
  // sequence such as a drag.
  PostMouse(topLevel, x, y, {{message, buttons}});
}

void HeadlessBackendC::RightClick(HWND topLevel, int32_t x, int32_t y) {
  PostMouse(topLevel, x, y, {{WM_MOUSEMOVE, 0}, {WM_RBUTTONDOWN, 2}, {WM_RBUTTONUP, 0}});
}

void HeadlessBackendC::CloseBox(HWND topLevel) {
  // A grayed Close entry makes the close box do nothing.
  const WindowT* record = Peek(topLevel);
  // A window without a record is not held back; its message is still posted.
  if (record != nullptr && record->closeState != MF_ENABLED) return;
  (void)ThreadMessageQueue().PostInputMessage(topLevel, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Posts the command that a caption button would give, so the window changes only once its thread
// handles the message. Unlike CloseBox, nothing is checked first.
void HeadlessBackendC::Minimise(HWND topLevel) {
  (void)ThreadMessageQueue().PostInputMessage(topLevel, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void HeadlessBackendC::Restore(HWND topLevel) {
  (void)ThreadMessageQueue().PostInputMessage(topLevel, WM_SYSCOMMAND, SC_RESTORE, 0);
}
