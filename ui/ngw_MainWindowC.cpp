// The main window: slots, layout, titles, the close box and log-off.
#include "ui/ngw_MainWindowC.h"

#include <algorithm>
#include <vector>

#include "foundation/context/WYContextC.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_TrayIconInteractionI.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "ui/ngw_ChildDialogI.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_MessagePump.h"

namespace {

constexpr char kClassName[] = "wendMoorMainWindow";

// Process-wide: the window's rectangle (its right and top edges are the
// anchor), the instance and whether the class is registered.
RECT g_mainRect;
// The screen's size the window was placed on.
int g_screenWidth = 0;
int g_screenHeight = 0;
HINSTANCE g_instance = nullptr;
bool g_registered = false;

bool RegisterMainClass() {
  if (g_registered) return true;
  // The screen is the desktop's, where the run shows its windows: the
  // display is opened first (when the run asked for one) so that its size
  // is known.
  EnsureDesktopDisplay();
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  g_mainRect = RECT{width / 2 + 244, height / 2 - 177, width / 2 + 244, height / 2 - 177};
  g_screenWidth = width;
  g_screenHeight = height;
  WNDCLASSA wc;
  wc.hInstance = g_instance;
  // The module's launcher icon, else the stock application icon.
  wc.hIcon = LoadIconA(g_instance, "wylaunch");
  if (wc.hIcon == nullptr) wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpfnWndProc = &ngw_SharedWindowProc;
  wc.lpszClassName = kClassName;
  g_registered = RegisterClassA(&wc) != 0;
  return g_registered;
}

// The ring of one pixel around r, light on the left and top, dark on the
// right and bottom.
void Ring(HDC dc, const RECT& r, int leftTop, int rightBottom) {
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(leftTop));
  HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(rightBottom));
  const HGDIOBJ old = SelectObject(dc, light);
  (void)MoveToEx(dc, r.left, r.bottom - 1, nullptr);
  (void)LineTo(dc, r.left, r.top);
  (void)LineTo(dc, r.right, r.top);
  (void)SelectObject(dc, dark);
  (void)MoveToEx(dc, r.right - 1, r.top + 1, nullptr);
  (void)LineTo(dc, r.right - 1, r.bottom - 1);
  (void)LineTo(dc, r.left - 1, r.bottom - 1);
  (void)SelectObject(dc, old);
  (void)DeleteObject(light);
  (void)DeleteObject(dark);
}

}  // namespace

ngw_MainWindowC::ngw_MainWindowC(ngw_GUIStateC* state, const char* title)
    : ngw_MSWindowBaseC(state) {
  g_instance = state->instance;
  brush_ = GetSysColorBrush(COLOR_BTNFACE);
  if (RegisterMainClass()) {
    window_ =
        CreateWindowExA(WS_EX_APPWINDOW, kClassName, title != nullptr ? title : "Tessvale",
                        WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, g_mainRect.left, g_mainRect.top,
                        g_mainRect.right - g_mainRect.left, g_mainRect.bottom - g_mainRect.top,
                        nullptr, nullptr, g_instance, nullptr);
    if (window_ != nullptr) Attach(window_);
  }
  ngw_PumpPendingMessages(nullptr);
  state->mainWindow = window_;
}

ngw_MainWindowC::~ngw_MainWindowC() {
  if (window_ != nullptr) {
    (void)ShowWindow(window_, SW_HIDE);
    Detach(window_);
    (void)DestroyWindow(window_);
    if (state_->mainWindow == window_) state_->mainWindow = nullptr;
    window_ = nullptr;
  }
  // The brush is the system's: nothing to release.
}

void ngw_MainWindowC::SetSlot(HWND child, uint32_t bits) {
  int slot = -1;
  for (int i = 0; i < kSlotCount; ++i) {
    if ((bits & (1u << i)) != 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return;
  if (slots_[slot].child != nullptr) {
    // Only the last child displaced is kept for restoring.
    savedSlot_ = slot;
    saved_ = slots_[slot];
    (void)ShowWindow(saved_.child, SW_HIDE);
  }
  slots_[slot].child = child;
  slots_[slot].frame = (bits & 0x100) != 0 ? 0x100 : (bits & 0x200) != 0 ? 0x200 : 0;
  Layout();
}

void ngw_MainWindowC::RemoveChild(HWND child) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (slots_[slot].child != child) continue;
    slots_[slot] = SlotT{};
    (void)ShowWindow(child, SW_HIDE);
    if (savedSlot_ == slot) {
      slots_[slot] = saved_;
      savedSlot_ = -1;
      saved_ = SlotT{};
      (void)ShowWindow(slots_[slot].child, SW_SHOW);
      (void)SetFocus(slots_[slot].child);
    }
    Layout();
    return;
  }
  // A displaced child that goes is not put back later.
  if (savedSlot_ >= 0 && saved_.child == child) {
    savedSlot_ = -1;
    saved_ = SlotT{};
  }
}

void ngw_MainWindowC::Layout() {
  if (window_ == nullptr) return;
  SIZE size[kSlotCount];
  SIZE extent[kSlotCount];
  bool any = false;
  for (int i = 0; i < kSlotCount; ++i) {
    size[i] = SIZE{};
    extent[i] = SIZE{};
    if (slots_[i].child == nullptr) continue;
    any = true;
    RECT client;
    if (GetClientRect(slots_[i].child, &client)) size[i] = SIZE{client.right, client.bottom};
    (void)SendMessageA(slots_[i].child, kNgwPreferredSize, 0, reinterpret_cast<LPARAM>(&size[i]));
    if (slots_[i].frame != 0) {
      size[i].cx += 4;
      size[i].cy += 4;
    }
    extent[i] = SIZE{size[i].cx + 5, size[i].cy + 5};
  }
  if (!any) {
    (void)ShowWindow(window_, SW_HIDE);
    return;
  }
  const int32_t width =
      std::max(extent[0].cx + extent[1].cx + extent[2].cx, extent[0].cx + extent[3].cx) + 5;
  int32_t height = std::max(extent[0].cy, std::max(extent[1].cy, extent[2].cy) + extent[3].cy) + 5;
  RECT r[kSlotCount];
  auto inset = [this, &r](int i) {
    if (slots_[i].frame != 0) {
      r[i].left += 2;
      r[i].top += 2;
      r[i].right -= 2;
      r[i].bottom -= 2;
    }
  };
  r[0] = RECT{5, 5, 5 + size[0].cx, 5 + size[0].cy};
  inset(0);
  r[1] = RECT{extent[0].cx + 5, 5, extent[0].cx + 5 + size[1].cx, 5 + size[1].cy};
  inset(1);
  r[2] = RECT{width - 5 - size[2].cx, 5, width - 5, 5 + size[2].cy};
  inset(2);
  const int32_t lineHeight = state_->normalLineHeight;
  r[3].right = width - 5;
  r[3].left = r[3].right - size[3].cx;
  r[3].top = std::max(extent[1].cy, extent[2].cy) + 5;
  r[3].bottom = r[0].bottom - 2 * lineHeight - 3;
  // Sized by the picture in slot 0; without one the dialog keeps at least
  // its own height instead of ending above its top.
  if (slots_[3].child != nullptr) r[3].bottom = std::max(r[3].bottom, r[3].top + size[3].cy);
  inset(3);
  r[4].right = width - 5;
  r[4].left = r[4].right - size[4].cx - 4;
  r[4].top = r[3].bottom + 6;
  r[4].bottom = r[0].bottom + 2;
  // The bar sits below the dialog; where that leaves it no height, it
  // keeps its own.
  if (slots_[4].child != nullptr && r[4].bottom <= r[4].top) r[4].bottom = r[4].top + size[4].cy;
  inset(4);
  // Whatever the floors moved down stays inside the window.
  for (int i = 3; i < kSlotCount; ++i) {
    if (slots_[i].child != nullptr)
      height = std::max(height, r[i].bottom + (slots_[i].frame ? 2 : 0) + 5);
  }
  for (int i = 0; i < kSlotCount; ++i) {
    slotRects_[i] = r[i];
    if (slots_[i].child == nullptr) continue;
    (void)MoveWindow(slots_[i].child, r[i].left, r[i].top, r[i].right - r[i].left,
                     r[i].bottom - r[i].top, 0);
    (void)ShowWindow(slots_[i].child, SW_SHOWNA);
  }
  RECT outer;
  outer.right = g_mainRect.right;
  outer.top = g_mainRect.top;
  outer.left = outer.right - width - 2 * GetSystemMetrics(SM_CXDLGFRAME);
  outer.bottom =
      outer.top + height + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
  if (outer.left != g_mainRect.left || outer.bottom != g_mainRect.bottom) {
    (void)MoveWindow(window_, outer.left, outer.top, outer.right - outer.left,
                     outer.bottom - outer.top, 1);
  }
  g_mainRect = outer;
}

void ngw_MainWindowC::SetTitles(const char* const* pair) {
  if (pair != nullptr && pair[1] != nullptr) {
    keptTitle_ = pair[1];
    hasKeptTitle_ = true;
  }
  std::vector<char> current(static_cast<size_t>(GetWindowTextLengthA(window_)) + 1, '\0');
  (void)GetWindowTextA(window_, current.data(), static_cast<int>(current.size()));
  const std::string text(current.data());
  if (minimised_) {
    if (pair != nullptr && pair[0] != nullptr && text != pair[0]) {
      (void)SetWindowTextA(window_, pair[0]);
    }
  } else if (hasKeptTitle_ && !keptTitle_.empty() && text != keptTitle_) {
    (void)SetWindowTextA(window_, keptTitle_.c_str());
  }
}

void ngw_MainWindowC::Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  for (int i = 0; i < kSlotCount; ++i) {
    if (slots_[i].child == nullptr || slots_[i].frame == 0) continue;
    const RECT& c = slotRects_[i];
    const RECT outer{c.left - 2, c.top - 2, c.right + 2, c.bottom + 2};
    const RECT inner{c.left - 1, c.top - 1, c.right + 1, c.bottom + 1};
    if (slots_[i].frame == 0x100) {
      Ring(dc, outer, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
      Ring(dc, inner, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
    } else {
      Ring(dc, outer, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
      Ring(dc, inner, COLOR_3DLIGHT, COLOR_BTNSHADOW);
    }
  }
  (void)EndPaint(window, &paint);
}

LRESULT ngw_MainWindowC::WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_MOVE:
      (void)GetWindowRect(window, &g_mainRect);
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_DISPLAYCHANGE: {
      // The screen changed size (the desktop came up after the window was
      // placed): the window keeps its place to the screen's middle.
      const int width = LOWORD(static_cast<uintptr_t>(lParam));
      const int height = HIWORD(static_cast<uintptr_t>(lParam));
      RECT placed;
      if (GetWindowRect(window, &placed) != 0) {
        const int dx = width / 2 - g_screenWidth / 2;
        const int dy = height / 2 - g_screenHeight / 2;
        (void)MoveWindow(window, placed.left + dx, placed.top + dy, placed.right - placed.left,
                         placed.bottom - placed.top, 1);
      }
      g_screenWidth = width;
      g_screenHeight = height;
      return 0;
    }
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        minimised_ = true;
      } else if (wParam == SIZE_RESTORED) {
        if (hasKeptTitle_) (void)SetWindowTextA(window, keptTitle_.c_str());
        minimised_ = false;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_SETFOCUS:
      if (slots_[3].child != nullptr) (void)SetFocus(slots_[3].child);
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
      if ((lParam & ENDSESSION_LOGOFF) != 0) {
        WYContextC* context = WYContextC::GetCurrent();
        ngi_InteractionManagerI* manager =
            context != nullptr ? context->GetInteractionManager() : nullptr;
        if (auto* tray = ngi_GetInteractionOf<ngi_TrayIconInteractionI>(manager, kNgiTrayIcon)) {
          (void)tray->RemoveIcon();
          manager->ReleaseInteraction(tray);
        }
      }
      // The display went away under a dialog waiting for its user: it
      // answers as a dialog shown without a user does, a second later, and
      // so does every dialog after it. The dialog that waits is the one in
      // its modal loop (the holder learns of a dialog only once answered).
      if (message == WM_ENDSESSION && !IsInputDesktopCurrent() && state_->autoAnswerSeconds != 1) {
        state_->autoAnswerSeconds = 1;
        HWND dialog = state_->modalActive != 0 ? state_->currentDialog : nullptr;
        if (dialog != nullptr && IsWindow(dialog) != 0) {
          (void)SetTimer(dialog, kNgwAutoAnswerTimer, 1000, nullptr);
        }
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        // The close box acts as the Escape key of the focused window.
        HWND target = GetFocus();
        if (target == nullptr) target = window;
        (void)PostMessageA(target, WM_KEYDOWN, VK_ESCAPE, 0);
        (void)PostMessageA(target, WM_KEYUP, VK_ESCAPE, 0xC001);
        return 0;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_MOUSEMOVE:
      (void)SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      return DefWindowProcA(window, message, wParam, lParam);
    case kNgwSetSlot:
      SetSlot(reinterpret_cast<HWND>(wParam), static_cast<uint32_t>(lParam));
      return 0;
    case kNgwRemoveChild:
      RemoveChild(reinterpret_cast<HWND>(wParam));
      return 0;
    case kNgwDialogShown:
      dialogShown_ = wParam != 0;
      return 0;
    case kNgwSetTitles:
      SetTitles(reinterpret_cast<const char* const*>(lParam));
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}
