// The window layer's messages: sending, posting, taking and dispatching,
// the default window procedure, and the paint cycle of the renderer.
#include <algorithm>
#include <cstring>

#include "os/errors/Win32Error.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "os/window/WindowCore.h"

namespace window_internal {

namespace {

// The windows of a tree in painting order (a parent before its children,
// a child before the children after it), hidden ones and theirs left out
// of shown; every one in all.
void CollectTree(HWND window, std::vector<HWND>* shown, std::vector<WindowT*>* all,
                 bool visible = true) {
  WindowT* record = Peek(window);
  if (record == nullptr) return;
  visible = visible && (record->style & WS_VISIBLE) != 0;
  if (visible) shown->push_back(window);
  all->push_back(record);
  for (HWND child : record->children) CollectTree(child, shown, all, visible);
}

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

RECT Intersection(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

RECT Union(const RECT& a, const RECT& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

RECT Offset(const RECT& r, int32_t dx, int32_t dy) {
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// A ring one pixel wide around r, one colour on the left and top, another
// on the right and bottom.
void Ring(HDC dc, const RECT& r, COLORREF leftTop, COLORREF rightBottom) {
  FillCanvasRect(dc, RECT{r.left, r.top, r.right, r.top + 1}, leftTop);
  FillCanvasRect(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, leftTop);
  FillCanvasRect(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, rightBottom);
  FillCanvasRect(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, rightBottom);
}

// The non-client frame of a child, drawn after its own paint within area
// (canvas coordinates): the one-pixel border, then the sunken client edge
// inside it.
void PaintBorder(WindowT* record, const RECT& area) {
  const bool border = (record->style & WS_BORDER) != 0;
  const bool edge = (record->exStyle & WS_EX_CLIENTEDGE) != 0;
  if (record->parent == nullptr || (!border && !edge)) return;
  WindowT* parent = Peek(record->parent);
  if (parent == nullptr) return;
  HDC dc = MakeWindowDC(parent->hwnd);
  if (dc == nullptr) return;
  dc->clip = Intersection(dc->clip, area);
  RECT r = record->rect;
  if (border) {
    const COLORREF colour = GetSysColor(COLOR_WINDOWFRAME);
    Ring(dc, r, colour, colour);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  if (edge) {
    Ring(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    Ring(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_3DDKSHADOW),
         GetSysColor(COLOR_3DLIGHT));
  }
  FreeDC(dc);
}

}  // namespace

void RouteKeyMessage(MSG* msg) {
  if (msg->window != nullptr || msg->message < WM_KEYDOWN || msg->message > WM_SYSCHAR) return;
  HWND focus = GetFocus();
  msg->window = focus != nullptr ? focus : GetForegroundWindow();
}

void RouteMouseMessage(MSG* msg) {
  if (msg->message < WM_MOUSEMOVE || msg->message > WM_RBUTTONDBLCLK) return;
  const WindowT* record = Peek(msg->window);
  if (record == nullptr) return;
  POINT point{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(msg->lParam))),
              static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(msg->lParam)))};
  // The capture takes the message at the same point of the screen.
  const HWND capture = GetCapture();
  if (capture != nullptr && capture != msg->window) {
    (void)ClientToScreen(msg->window, &point);
    (void)ScreenToClient(capture, &point);
    msg->window = capture;
    msg->lParam = MAKELPARAM(static_cast<uint16_t>(point.x), static_cast<uint16_t>(point.y));
    return;
  }
  if (capture != nullptr || record->parent != nullptr) return;
  const HWND target = ChildAt(msg->window, &point);
  if (target == msg->window) return;
  msg->window = target;
  msg->lParam = MAKELPARAM(static_cast<uint16_t>(point.x), static_cast<uint16_t>(point.y));
}

LRESULT Deliver(WindowT* window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT && window->parent == nullptr) {
    PaintTree(window);
    return 0;
  }
  return window->proc(window->hwnd, message, wParam, lParam);
}

void InvalidateArea(WindowT* window, const RECT* area, bool erase) {
  POINT origin;
  RECT clip;
  WindowT* top = nullptr;
  if (!ClientOnCanvas(*window, &origin, &clip, &top) || top == nullptr) return;
  const RECT wanted =
      area != nullptr ? Intersection(Offset(*area, origin.x, origin.y), clip) : clip;
  // A top-level window without a client area is presented all the same
  // (the display shows its frame).
  if (IsEmpty(wanted) && !(window == top && area == nullptr)) return;
  top->invalid = Union(top->invalid, wanted);
  window->invalidated = true;
  window->eraseWanted = window->eraseWanted || erase;
  if (top->dirty) return;
  top->dirty = true;
  (void)ThreadMessageQueue().InvalidateWindow(top->hwnd);
}

void InvalidatePlace(WindowT* window) {
  WindowT* parent = window->parent != nullptr ? Peek(window->parent) : nullptr;
  if (parent == nullptr) {
    if (window->parent == nullptr) InvalidateArea(window, nullptr, true);
    return;
  }
  InvalidateArea(parent, &window->rect, true);
}

void PaintTree(WindowT* top) {
  if (!top->dirty) return;
  top->dirty = false;
  const HWND topWindow = top->hwnd;
  std::vector<HWND> order;
  std::vector<WindowT*> all;
  CollectTree(topWindow, &order, &all);
  // What this paint covers is taken now: what the procedures invalidate
  // while they paint waits for the next one.
  RECT invalid = top->invalid;
  top->invalid = RECT{};
  std::vector<std::pair<HWND, bool>> invalidated;
  for (WindowT* record : all) {
    if (record->invalidated) invalidated.emplace_back(record->hwnd, record->eraseWanted);
    record->invalidated = false;
    record->eraseWanted = false;
  }
  // Painted when shown: showing or restoring it invalidates it again.
  if ((top->style & WS_VISIBLE) == 0 || top->minimised) return;
  RECT client;
  (void)GetClientRect(topWindow, &client);
  CanvasT& canvas = *top->canvas;
  const bool resized = canvas.width != client.right || canvas.height != client.bottom;
  if (resized) {
    canvas.Resize(client.right, client.bottom);
    // A new canvas has nothing of the old: all of it is painted.
    invalid = client;
    invalidated.assign(1, {topWindow, true});
  }
  if (invalidated.empty()) return;
  if (IsEmpty(client)) {
    CurrentWindowBackend().Present(topWindow, canvas);
    return;
  }
  invalid = Intersection(invalid, client);
  if (IsEmpty(invalid)) return;
  StateT& state = State();
  // Painting starts at the first window invalidated: what comes before it
  // lies under it and keeps its pixels.
  bool started = false;
  std::vector<RECT> painted;
  for (HWND hwnd : order) {
    WindowT* record = Peek(hwnd);
    if (record == nullptr || !IsShownWithParents(record)) continue;
    auto own = std::find_if(invalidated.begin(), invalidated.end(),
                            [hwnd](const auto& entry) { return entry.first == hwnd; });
    started = started || own != invalidated.end();
    if (!started) continue;
    POINT origin;
    RECT clip;
    if (!ClientOnCanvas(*record, &origin, &clip, nullptr)) continue;
    const RECT area = Intersection(invalid, clip);
    if (!IsEmpty(area)) {
      // A window invalidated without erasing paints all of its area
      // itself, unless a window painted before it here has painted over
      // it: then it is a window under which something else was painted,
      // and its background comes first, as it comes in a whole paint.
      bool erase = own == invalidated.end() || own->second;
      for (const RECT& before : painted) erase = erase || !IsEmpty(Intersection(before, area));
      painted.push_back(area);
      const HWND previous = state.painting;
      const RECT previousArea = state.paintArea;
      const bool previousErase = state.paintErase;
      state.painting = hwnd;
      state.paintArea = area;
      state.paintErase = erase;
      record->proc(hwnd, WM_PAINT, 0, 0);
      state.painting = previous;
      state.paintArea = previousArea;
      state.paintErase = previousErase;
    }
    // The frame lies on the parent's client area, where the parent may
    // have painted.
    if (WindowT* again = Peek(hwnd)) PaintBorder(again, invalid);
  }
  // The procedures may have destroyed the window meanwhile.
  if (WindowT* again = Peek(topWindow)) {
    if (resized || (invalid.left == 0 && invalid.top == 0 && invalid.right == client.right &&
                    invalid.bottom == client.bottom)) {
      CurrentWindowBackend().Present(topWindow, *again->canvas);
    } else {
      CurrentWindowBackend().PresentArea(topWindow, *again->canvas, invalid);
    }
  }
}

}  // namespace window_internal

using namespace window_internal;

LRESULT SendMessageA(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  MessageQueueI& queue = ThreadMessageQueue();
  // Another thread's window: the queue carries the message to it.
  if (record->thread != queue.ThreadId()) return queue.SendMessage(window, message, wParam, lParam);
  return Deliver(record, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return ThreadMessageQueue().PostMessage(window, message, wParam, lParam) ? 1 : 0;
}

void PostQuitMessage(int exitCode) { ThreadMessageQueue().PostQuitMessage(exitCode); }

int GetMessageA(MSG* msg, HWND window, uint32_t first, uint32_t last) {
  if (msg == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return -1;
  }
  const int32_t result = ThreadMessageQueue().GetMessage(msg, window, first, last);
  if (result > 0) {
    RouteKeyMessage(msg);
    RouteMouseMessage(msg);
    TrackInputMessage(*msg);
  }
  return result;
}

BOOL PeekMessageA(MSG* msg, HWND window, uint32_t first, uint32_t last, uint32_t remove) {
  if (msg == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  if (!ThreadMessageQueue().PeekMessage(msg, window, first, last, remove)) return 0;
  RouteKeyMessage(msg);
  RouteMouseMessage(msg);
  if ((remove & PM_REMOVE) != 0) TrackInputMessage(*msg);
  return 1;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr) return 0;
  WindowT* record = Peek(msg->window);
  // Timer procedures, thread messages and queue windows of other layers
  // are the queue's.
  if (record == nullptr || (msg->message == WM_TIMER && msg->lParam != 0)) {
    return ThreadMessageQueue().DispatchMessage(*msg);
  }
  return Deliver(record, msg->message, msg->wParam, msg->lParam);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (proc == nullptr) return 0;
  return proc(window, message, wParam, lParam);
}

uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t elapseMs, TIMERPROC proc) {
  return ThreadMessageQueue().SetTimer(window, id, elapseMs, proc);
}

BOOL KillTimer(HWND window, uintptr_t id) {
  return ThreadMessageQueue().KillTimer(window, id) ? 1 : 0;
}

LRESULT DefWindowProcA(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  WindowT* record = Peek(window);
  if (record == nullptr) return 0;
  switch (message) {
    case WM_NCCREATE:
      return 1;
    case WM_CLOSE:
      (void)DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      if (BeginPaint(window, &paint) != nullptr) (void)EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = record->cls->wc.hbrBackground;
      if (brush == nullptr) return 0;
      RECT client;
      (void)GetClientRect(window, &client);
      return FillRect(reinterpret_cast<HDC>(wParam), &client, brush) != 0 ? 1 : 0;
    }
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      record->text = text != nullptr ? text : "";
      if (record->parent == nullptr) CurrentWindowBackend().WindowTitled(window, record->text);
      InvalidateArea(record, nullptr, true);
      return 1;
    }
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lParam);
      if (buffer == nullptr || wParam == 0) return 0;
      const size_t length = std::min(record->text.size(), static_cast<size_t>(wParam - 1));
      std::memcpy(buffer, record->text.data(), length);
      buffer[length] = '\0';
      return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(record->text.size());
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          return SendMessageA(window, WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
          (void)ShowWindow(window, SW_MINIMIZE);
          return 0;
        case SC_RESTORE:
          (void)ShowWindow(window, SW_RESTORE);
          return 0;
        default:
          return 0;
      }
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & (1 << 29)) != 0) {
        WindowT* top = TopLevelOf(record);
        if (top != nullptr && top->closeState == MF_ENABLED) {
          return SendMessageA(top->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
      }
      return 0;
    case WM_QUERYENDSESSION:
      return 1;
    default:
      return 0;
  }
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  if (window == nullptr) {
    std::vector<WindowT*> tops;
    {
      StateT& state = State();
      std::lock_guard<std::mutex> guard(state.mutex);
      for (auto& entry : state.windows) {
        if (entry.second->parent == nullptr) tops.push_back(entry.second.get());
      }
    }
    for (WindowT* top : tops) InvalidateArea(top, nullptr, erase != 0);
    return 1;
  }
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  InvalidateArea(record, rect, erase != 0);
  return 1;
}

BOOL UpdateWindow(HWND window) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  if (WindowT* top = TopLevelOf(record)) PaintTree(top);
  return 1;
}
