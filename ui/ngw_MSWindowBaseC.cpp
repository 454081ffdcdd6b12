// The window list of the GUI objects and the shared window procedure.
#include "ui/ngw_MSWindowBaseC.h"

#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_MainWindowC.h"

namespace {

constexpr uint32_t kEmSetSel = 0x00B1;
constexpr uint32_t kEmSetMargins = 0x00D3;
constexpr WPARAM kEcLeftMargin = 1;
constexpr WPARAM kEcRightMargin = 2;
constexpr WPARAM kEcUseFontInfo = 0xFFFF;

struct WindowNodeT {
  HWND window;
  ngw_MSWindowBaseC* owner;
  WindowNodeT* next;
};

WindowNodeT* g_windows = nullptr;
WNDPROC g_editProc = nullptr;

LRESULT SelectAllEditProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFOCUS) (void)SendMessageA(window, kEmSetSel, 0, -1);
  return CallWindowProcA(g_editProc, window, message, wParam, lParam);
}

}  // namespace

ngw_MSWindowBaseC::~ngw_MSWindowBaseC() {
  for (WindowNodeT** link = &g_windows; *link != nullptr;) {
    if ((*link)->owner == this) {
      WindowNodeT* gone = *link;
      *link = gone->next;
      delete gone;
    } else {
      link = &(*link)->next;
    }
  }
}

void ngw_MSWindowBaseC::Attach(HWND window) {
  g_windows = new WindowNodeT{window, this, g_windows};
}

void ngw_MSWindowBaseC::Detach(HWND window) {
  for (WindowNodeT** link = &g_windows; *link != nullptr; link = &(*link)->next) {
    if ((*link)->window == window) {
      WindowNodeT* gone = *link;
      *link = gone->next;
      delete gone;
      return;
    }
  }
}

HWND ngw_MSWindowBaseC::CreateChild(const char* className, uint32_t exStyle, const RECT& rect,
                                    HWND parent, uint32_t slotBits) {
  HWND window = CreateWindowExA(exStyle, className, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                state_->instance, nullptr);
  if (window == nullptr) return nullptr;
  // Attached first: placing the child lays the main window out, which asks
  // the child for its preferred size.
  Attach(window);
  if (slotBits != 0 && state_->mainWindow != nullptr) {
    (void)SendMessageA(state_->mainWindow, kNgwSetSlot, reinterpret_cast<WPARAM>(window),
                       static_cast<LPARAM>(slotBits));
  }
  return window;
}

void ngw_MSWindowBaseC::DestroyChild(HWND* window, bool joined) {
  if (*window != nullptr && IsWindow(*window)) {
    Detach(*window);
    if (joined && state_->mainWindow != nullptr) {
      (void)SendMessageA(state_->mainWindow, kNgwRemoveChild, reinterpret_cast<WPARAM>(*window), 0);
    }
    (void)DestroyWindow(*window);
  }
  *window = nullptr;
}

bool ngw_RegisterClass(ngw_GUIStateC* state, const char* className) {
  WNDCLASSA wc;
  wc.lpfnWndProc = &ngw_SharedWindowProc;
  wc.hInstance = state->instance;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = className;
  WNDCLASSA existing;
  return RegisterClassA(&wc) != 0 || GetClassInfoA(state->instance, className, &existing) != 0;
}

LRESULT ngw_SharedWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  for (WindowNodeT* node = g_windows; node != nullptr; node = node->next) {
    if (node->window == window) return node->owner->WindowProc(window, message, wParam, lParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void ngw_SubclassEditSelectAll(HWND edit) {
  if (g_editProc == nullptr)
    g_editProc = reinterpret_cast<WNDPROC>(GetWindowLongA(edit, GWL_WNDPROC));
  if (g_editProc == nullptr) return;
  (void)SetWindowLongA(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&SelectAllEditProc));
}

void ngw_SetEditMargins(HWND edit) {
  (void)SendMessageA(edit, kEmSetMargins, kEcUseFontInfo, 0);
  (void)SendMessageA(edit, kEmSetMargins, kEcLeftMargin, 1);
  (void)SendMessageA(edit, kEmSetMargins, kEcRightMargin, 1);
}

void ngw_FillClient(HWND window, HDC dc, HBRUSH brush) {
  RECT client;
  (void)GetClientRect(window, &client);
  const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  const HGDIOBJ oldBrush = SelectObject(dc, brush);
  (void)Rectangle(dc, client.left, client.top, client.right + 1, client.bottom + 1);
  (void)SelectObject(dc, oldPen);
  (void)SelectObject(dc, oldBrush);
}
