// The tracker's tray shell and its menu.
#include "ui/ngw_TrayShellC.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "os/window/Gdi.h"
#include "os/window/NotifyIcon.h"
#include "os/window/Resources.h"
#include "os/window/Window.h"
#include "ui/ngw_TrayIconInteractionC.h"

namespace {

// Painting, hit testing and the window's size all use these two values: two rows of 18 make a
// client area of 96 by 36.
constexpr int32_t kItemHeight = 18;
constexpr int32_t kMenuWidth = 96;

// The letter after "&" serves twice: DrawTextA underlines it, and the WM_CHAR handling matches it
// against the key typed.
struct MenuItemT {
  const char* text;
  uint32_t command;
};
constexpr MenuItemT kItems[] = {{"&Show", TrkTrackerGUIC::kMenuShow},
                                {"&Hide", TrkTrackerGUIC::kMenuHide}};
// Must equal the number of entries in kItems, since every loop and the range check in Choose rely
// on it.
constexpr int kItemCount = 2;

// The state of one open menu. ngw_OpenTrayMenu allocates it and hangs it on the window's user
// data; from then on the window owns it and WM_NCDESTROY deletes it. A selected of -1 means no
// item.
struct MenuT {
  HWND owner = nullptr;
  uint32_t greyed = 0;
  int selected = -1;
};

// Null until ngw_OpenTrayMenu has attached the state, and again once WM_NCDESTROY has cleared it;
// MenuProc then leaves messages to the default procedure.
MenuT* MenuOf(HWND window) {
  return reinterpret_cast<MenuT*>(GetWindowLongA(window, GWL_USERDATA));
}

// Closes the menu; a command chosen (0: none) goes to its owner after.
void Close(HWND window, uint32_t command) {
  MenuT* menu = MenuOf(window);
  // The owner is read first because DestroyWindow sends WM_NCDESTROY before it returns, and that
  // deletes menu.
  const HWND owner = menu != nullptr ? menu->owner : nullptr;
  if (GetCapture() == window) (void)ReleaseCapture();
  (void)DestroyWindow(window);
  // The command is posted, not sent, so the owner handles it from its message loop after this call
  // chain has unwound.
  if (command != 0 && owner != nullptr) {
    (void)PostMessageA(owner, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(command), 0), 0);
  }
}

void Choose(HWND window, const MenuT& menu, int item) {
  // A greyed or missing item leaves the menu open. After Close the menu reference is dead, so
  // nothing may use it below.
  if (item < 0 || item >= kItemCount || kItems[item].command == menu.greyed) return;
  Close(window, kItems[item].command);
}

// The next item that is not greyed, from the selected one in a direction.
void Move(HWND window, MenuT* menu, int step) {
  for (int i = 1; i <= kItemCount; ++i) {
    // The second remainder brings negative values back into range: from item 0 with step -1, -1 %
    // 2 is -1, plus 2 is 1, so Up wraps to the last item. The last round comes back to the
    // selected item, and if all are greyed nothing changes.
    const int item = ((menu->selected + step * i) % kItemCount + kItemCount) % kItemCount;
    if (kItems[item].command != menu->greyed) {
      menu->selected = item;
      (void)InvalidateRect(window, nullptr, 1);
      return;
    }
  }
}

void Paint(HWND window, const MenuT& menu) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  (void)SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  (void)SetBkMode(dc, TRANSPARENT);
  for (int i = 0; i < kItemCount; ++i) {
    RECT row{0, i * kItemHeight, kMenuWidth, (i + 1) * kItemHeight};
    const bool selected = i == menu.selected;
    (void)FillRect(dc, &row, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    const bool greyed = kItems[i].command == menu.greyed;
    (void)SetTextColor(dc, GetSysColor(greyed     ? COLOR_GRAYTEXT
                                       : selected ? COLOR_HIGHLIGHTTEXT
                                                  : COLOR_BTNTEXT));
    RECT text = row;
    // Only the text is indented; the highlight fills the whole row.
    text.left += 8;
    (void)DrawTextA(dc, kItems[i].text, -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  (void)EndPaint(window, &paint);
}

// Choose and Close can delete menu before they return, so each branch must leave it alone after
// calling them.
LRESULT MenuProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  MenuT* menu = MenuOf(window);
  if (menu == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      Paint(window, *menu);
      return 0;
    case WM_KEYDOWN:
    // Alt combinations are taken here as well and never reach the default procedure, so Alt+F4
    // does nothing.
    case WM_SYSKEYDOWN:
      if (wParam == VK_UP) Move(window, menu, -1);
      if (wParam == VK_DOWN) Move(window, menu, 1);
      if (wParam == VK_RETURN) Choose(window, *menu, menu->selected);
      if (wParam == VK_ESCAPE) Close(window, 0);
      return 0;
    case WM_CHAR:
    case WM_SYSCHAR:
      for (int i = 0; i < kItemCount; ++i) {
        const char* mnemonic = std::strchr(kItems[i].text, '&');
        if (mnemonic != nullptr && std::toupper(static_cast<unsigned char>(mnemonic[1])) ==
                                       std::toupper(static_cast<int>(wParam & 0xFF))) {
          // The search ends at the first match, even when that item is greyed and Choose ignores
          // it. Both cases of the letter match.
          Choose(window, *menu, i);
          return 0;
        }
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      // A press outside the menu (it has the capture) closes it unchosen.
      RECT client;
      (void)GetClientRect(window, &client);
      // With the capture, presses left of or above the menu arrive too, with negative coordinates.
      // The 16-bit cast restores the sign: 0xFFFB becomes -5, not 65531.
      const POINT at{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                     static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))};
      if (at.x < 0 || at.y < 0 || at.x >= client.right || at.y >= client.bottom) Close(window, 0);
      return 0;
    }
    case WM_LBUTTONUP: {
      const int16_t x = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
      const int16_t y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
      // y 20 gives item 1; y 40 gives 2, which Choose refuses. Negative y must be excluded first,
      // because -5 / 18 rounds to 0 and would choose the first item.
      if (x >= 0 && y >= 0 && x < kMenuWidth) Choose(window, *menu, y / kItemHeight);
      return 0;
    }
    // CloseTrayMenu sends this message to close the menu from outside.
    case WM_CANCELMODE:
      Close(window, 0);
      return 0;
    case WM_NCDESTROY:
      (void)SetWindowLongA(window, GWL_USERDATA, 0);
      delete menu;
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

HWND ngw_OpenTrayMenu(HWND owner, uint32_t defaultItem, uint32_t greyedItem) {
  WNDCLASSA wc;
  // The class is registered at the first opening only; later ones find it.
  if (GetClassInfoA(nullptr, kNgwTrayMenuClass, &wc) == 0) {
    wc = WNDCLASSA();
    wc.lpfnWndProc = &MenuProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kNgwTrayMenuClass;
    if (RegisterClassA(&wc) == 0) return nullptr;
  }
  auto* menu = new (std::nothrow) MenuT();
  if (menu == nullptr) return nullptr;
  menu->owner = owner;
  menu->greyed = greyedItem;
  for (int i = 0; i < kItemCount; ++i) {
    if (kItems[i].command == defaultItem && defaultItem != greyedItem) menu->selected = i;
  }
  // With no usable default, the search starts from -1 and so tries item 0 first, then item 1.
  if (menu->selected < 0) Move(nullptr, menu, 1);
  POINT at;
  (void)GetCursorPos(&at);
  // The frame starts as the client area and grows by the border on each side, so left and top turn
  // negative and the size must be taken as differences. A one-pixel border gives 98 by 38.
  RECT frame{0, 0, kMenuWidth, kItemHeight * kItemCount};
  (void)AdjustWindowRectEx(&frame, WS_POPUP | WS_BORDER, 0, 0);
  const int32_t width = frame.right - frame.left;
  const int32_t height = frame.bottom - frame.top;
  // At the cursor, its bottom there (the tray is mostly at the bottom of
  // the screen) where it has room above, else below; wholly in the work
  // area of the monitor there, off the panels.
  MONITORINFO monitor;
  // The primary screen's full size serves when the monitor cannot be queried.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoA(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &monitor) != 0) {
    work = monitor.rcWork;
  }
  // A cursor at x 1900 in a work area 0 to 1920 puts a menu 98 wide at 1822. The inner max keeps
  // the upper bound from falling below the lower, which std::clamp requires, when the work area is
  // narrower than the menu.
  const int32_t left =
      std::clamp<int32_t>(at.x, work.left, std::max<int32_t>(work.right - width, work.left));
  // With height 38 and work.top 0, a cursor at y 1060 gives 1022, while one at y 20 would give -18
  // and so opens downwards from 20.
  const int32_t wanted = at.y - height >= work.top ? at.y - height : at.y;
  const int32_t top =
      std::clamp<int32_t>(wanted, work.top, std::max<int32_t>(work.bottom - height, work.top));
  HWND window = CreateWindowExA(0, kNgwTrayMenuClass, "TRAYMENU", WS_POPUP | WS_BORDER, left, top,
                                width, height, owner, nullptr, nullptr, nullptr);
  // The state is not attached yet, so no message has freed it and it must be deleted here.
  if (window == nullptr) {
    delete menu;
    return nullptr;
  }
  (void)SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(menu));
  (void)ShowWindow(window, SW_SHOWNORMAL);
  (void)SetFocus(window);
  (void)SetCapture(window);
  return window;
}

// Adding and deleting fill the same record; the window and id must match those of the add for the
// shell to find the icon again.
bool ngw_TrayShellC::NotifyIcon(bool add, void* window, uintptr_t id, uint32_t callbackMessage,
                                const StringC& tip) {
  NOTIFYICONDATAA data;
  data.cbSize = 504;
  data.hWnd = static_cast<HWND>(window);
  data.uID = static_cast<uint32_t>(id);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = callbackMessage;
  data.hIcon = LoadIconA(GetModuleHandleA(nullptr), "TRAY");
  ngw_CopyTip(tip, TrkTrackerGUIC::kTipLength, data.szTip, sizeof data.szTip);
  return Shell_NotifyIconA(add ? NIM_ADD : NIM_DELETE, &data) != 0;
}

// Returns the procedure that was in place before, which the caller needs in order to put it back.
TrkWindowProcT ngw_TrayShellC::ReplaceWindowProc(void* window, TrkWindowProcT procedure) {
  return reinterpret_cast<TrkWindowProcT>(SetWindowLongA(static_cast<HWND>(window), GWL_WNDPROC,
                                                         reinterpret_cast<LONG_PTR>(procedure)));
}

intptr_t ngw_TrayShellC::DefaultWindowProc(void* window, uint32_t message, uintptr_t wParam,
                                           intptr_t lParam) {
  return DefWindowProcA(static_cast<HWND>(window), message, wParam, lParam);
}

// The "::" below picks the system's function; without it the method would call itself.
void ngw_TrayShellC::SetForegroundWindow(void* window) {
  // A window minimised by its user comes back first.
  if (IsIconic(static_cast<HWND>(window)) != 0)
    (void)ShowWindow(static_cast<HWND>(window), SW_RESTORE);
  (void)::SetForegroundWindow(static_cast<HWND>(window));
}

void ngw_TrayShellC::OpenTrayMenu(void* window, uint32_t defaultItem, uint32_t greyedItem) {
  // At most one menu is open at a time: the old one is gone before the new one takes the capture
  // and the focus.
  CloseTrayMenu();
  menu_ = ngw_OpenTrayMenu(static_cast<HWND>(window), defaultItem, greyedItem);
}

void ngw_TrayShellC::CloseTrayMenu() {
  // A menu that closed itself leaves its old handle in menu_, hence the IsWindow test.
  // SendMessageA returns only after the menu is destroyed, and no command is posted.
  if (menu_ != nullptr && IsWindow(menu_) != 0) (void)SendMessageA(menu_, WM_CANCELMODE, 0, 0);
  menu_ = nullptr;
}
