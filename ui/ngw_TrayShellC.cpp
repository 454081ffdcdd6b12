// The tracker's tray shell and its menu.
#include "ui/ngw_TrayShellC.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/text/System8ViewC.h"
#include "os/process/ProcessStop.h"
#include "os/window/Gdi.h"
#include "os/window/NotifyIcon.h"
#include "os/window/Resources.h"
#include "os/window/Window.h"

namespace {

constexpr int32_t kItemHeight = 18;
constexpr int32_t kMenuWidth = 96;

struct MenuItemT {
  const char* text;
  uint32_t command;
};
constexpr MenuItemT kItems[] = {{"&Show", TrkTrackerGUIC::kMenuShow},
                                {"&Hide", TrkTrackerGUIC::kMenuHide}};
constexpr int kItemCount = 2;

struct MenuT {
  uint32_t greyed = 0;
  int selected = -1;
  bool done = false;
  uint32_t chosen = 0;
};

MenuT* MenuOf(HWND window) {
  return reinterpret_cast<MenuT*>(GetWindowLongA(window, GWL_USERDATA));
}

void Choose(MenuT* menu, int item) {
  if (item < 0 || item >= kItemCount || kItems[item].command == menu->greyed) return;
  menu->chosen = kItems[item].command;
  menu->done = true;
}

// The next item that is not greyed, from the selected one in a direction.
void Move(HWND window, MenuT* menu, int step) {
  for (int i = 1; i <= kItemCount; ++i) {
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
    text.left += 8;
    (void)DrawTextA(dc, kItems[i].text, -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  (void)EndPaint(window, &paint);
}

LRESULT MenuProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  MenuT* menu = MenuOf(window);
  if (menu == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      Paint(window, *menu);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (wParam == VK_UP) Move(window, menu, -1);
      if (wParam == VK_DOWN) Move(window, menu, 1);
      if (wParam == VK_RETURN) Choose(menu, menu->selected);
      if (wParam == VK_ESCAPE) menu->done = true;
      return 0;
    case WM_CHAR:
    case WM_SYSCHAR:
      for (int i = 0; i < kItemCount; ++i) {
        const char* mnemonic = std::strchr(kItems[i].text, '&');
        if (mnemonic != nullptr && std::toupper(static_cast<unsigned char>(mnemonic[1])) ==
                                       std::toupper(static_cast<int>(wParam & 0xFF))) {
          Choose(menu, i);
        }
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      // A press outside the menu (it has the capture) closes it unchosen.
      RECT client;
      (void)GetClientRect(window, &client);
      const POINT at{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                     static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))};
      if (at.x < 0 || at.y < 0 || at.x >= client.right || at.y >= client.bottom) {
        menu->done = true;
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      const int16_t x = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
      const int16_t y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
      if (x >= 0 && y >= 0 && x < kMenuWidth) Choose(menu, y / kItemHeight);
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

uint32_t ngw_TrackTrayMenu(HWND owner, uint32_t defaultItem, uint32_t greyedItem) {
  WNDCLASSA wc;
  if (GetClassInfoA(nullptr, kNgwTrayMenuClass, &wc) == 0) {
    wc = WNDCLASSA();
    wc.lpfnWndProc = &MenuProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kNgwTrayMenuClass;
    if (RegisterClassA(&wc) == 0) return 0;
  }
  MenuT menu;
  menu.greyed = greyedItem;
  for (int i = 0; i < kItemCount; ++i) {
    if (kItems[i].command == defaultItem && defaultItem != greyedItem) menu.selected = i;
  }
  if (menu.selected < 0) Move(nullptr, &menu, 1);
  POINT at;
  (void)GetCursorPos(&at);
  RECT frame{0, 0, kMenuWidth, kItemHeight * kItemCount};
  (void)AdjustWindowRectEx(&frame, WS_POPUP | WS_BORDER, 0, 0);
  const int32_t width = frame.right - frame.left;
  const int32_t height = frame.bottom - frame.top;
  // At the cursor, its bottom there (the tray is mostly at the bottom of
  // the screen), kept on the screen.
  const int32_t left =
      std::clamp<int32_t>(at.x, 0, std::max<int32_t>(GetSystemMetrics(SM_CXSCREEN) - width, 0));
  const int32_t top = at.y - height >= 0 ? at.y - height : at.y;
  HWND window = CreateWindowExA(0, kNgwTrayMenuClass, "TRAYMENU", WS_POPUP | WS_BORDER, left, top,
                                width, height, owner, nullptr, nullptr, nullptr);
  if (window == nullptr) return 0;
  (void)SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&menu));
  (void)ShowWindow(window, SW_SHOWNORMAL);
  (void)SetFocus(window);
  (void)SetCapture(window);
  MSG msg;
  // A process told to stop closes the menu unchosen.
  while (!menu.done && !ProcessStopRequested()) {
    const int result = GetMessageA(&msg, nullptr, 0, 0);
    if (result == 0) {
      // The quit is for the loop outside.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (result == -1) break;
    (void)TranslateMessage(&msg);
    (void)DispatchMessageA(&msg);
  }
  (void)ReleaseCapture();
  (void)SetWindowLongA(window, GWL_USERDATA, 0);
  (void)DestroyWindow(window);
  return menu.done ? menu.chosen : 0;
}

bool ngw_TrayShellC::NotifyIcon(bool add, void* window, uintptr_t id, uint32_t callbackMessage,
                                const StringC& tip) {
  NOTIFYICONDATAA data;
  data.cbSize = 504;
  data.hWnd = static_cast<HWND>(window);
  data.uID = static_cast<uint32_t>(id);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = callbackMessage;
  data.hIcon = LoadIconA(GetModuleHandleA(nullptr), "TRAY");
  const System8ViewC text(tip);
  const size_t length = strnlen(text.Bytes(), TrkTrackerGUIC::kTipLength);
  std::memcpy(data.szTip, text.Bytes(), length);
  data.szTip[length] = '\0';
  return Shell_NotifyIconA(add ? NIM_ADD : NIM_DELETE, &data) != 0;
}

TrkWindowProcT ngw_TrayShellC::ReplaceWindowProc(void* window, TrkWindowProcT procedure) {
  return reinterpret_cast<TrkWindowProcT>(SetWindowLongA(static_cast<HWND>(window), GWL_WNDPROC,
                                                         reinterpret_cast<LONG_PTR>(procedure)));
}

intptr_t ngw_TrayShellC::DefaultWindowProc(void* window, uint32_t message, uintptr_t wParam,
                                           intptr_t lParam) {
  return DefWindowProcA(static_cast<HWND>(window), message, wParam, lParam);
}

void ngw_TrayShellC::SetForegroundWindow(void* window) {
  (void)::SetForegroundWindow(static_cast<HWND>(window));
}

uint32_t ngw_TrayShellC::TrackTrayMenu(void* window, uint32_t defaultItem, uint32_t greyedItem) {
  return ngw_TrackTrayMenu(static_cast<HWND>(window), defaultItem, greyedItem);
}
