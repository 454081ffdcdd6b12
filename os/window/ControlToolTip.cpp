// The "tooltips_class32" control: a top-level window with a canvas of its
// own that shows a tool's text beside the cursor while the mouse rests
// over the tool, as the tool's window relays its mouse messages.
#include <algorithm>
#include <string>
#include <vector>

#include "os/window/ControlsCore.h"

namespace window_internal {

namespace {

struct ToolT {
  HWND window = nullptr;
  uintptr_t id = 0;
  RECT rect{};
  std::string text;
};

struct ToolTipStateT {
  HFONT font = nullptr;
  std::vector<ToolT> tools;
  const ToolT* shown = nullptr;
};

// The tool under a point of a window's client area.
const ToolT* ToolAt(const ToolTipStateT& state, HWND window, POINT point) {
  for (const ToolT& tool : state.tools) {
    if (tool.window == window && point.x >= tool.rect.left && point.x < tool.rect.right &&
        point.y >= tool.rect.top && point.y < tool.rect.bottom) {
      return &tool;
    }
  }
  return nullptr;
}

void Hide(HWND window, ToolTipStateT* state) {
  state->shown = nullptr;
  (void)ShowWindow(window, SW_HIDE);
}

// Sized to the text with a margin, its top-left corner below and right of
// the cursor; kept in the work area of the monitor there (above the
// cursor where there is no room below it, left of it where there is none
// right of it).
void ShowTool(HWND window, ToolTipStateT* state, const ToolT& tool, POINT cursor) {
  if (state->shown == &tool && IsWindowVisible(window) != 0) return;
  state->shown = &tool;
  (void)SetWindowTextA(window, tool.text.c_str());
  const RECT size =
      MeasureText(ControlFont(state->font), tool.text.c_str(), 4096, DT_SINGLELINE | DT_NOPREFIX);
  const int32_t width = size.right - size.left + 8;
  const int32_t height = size.bottom - size.top + 4;
  (void)ClientToScreen(tool.window, &cursor);
  int32_t x = cursor.x + 12;
  int32_t y = cursor.y + 18;
  MONITORINFO monitor;
  if (GetMonitorInfoA(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor) != 0) {
    const RECT& work = monitor.rcWork;
    if (y + height > work.bottom) y = cursor.y - height - 4;
    x = std::max(work.left, std::min(x, work.right - width));
    y = std::max(work.top, std::min(y, work.bottom - height));
  }
  (void)SetWindowPos(window, nullptr, x, y, width, height, SWP_NOACTIVATE);
  (void)ShowWindow(window, SW_SHOWNA);
  (void)InvalidateRect(window, nullptr, 1);
}

void Relay(HWND window, ToolTipStateT* state, const MSG* msg) {
  if (msg == nullptr) return;
  if (msg->message != WM_MOUSEMOVE) {
    Hide(window, state);
    return;
  }
  const POINT point{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(msg->lParam))),
                    static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(msg->lParam)))};
  const ToolT* tool = ToolAt(*state, msg->window, point);
  if (tool == nullptr || IsWindow(tool->window) == 0) {
    Hide(window, state);
  } else {
    ShowTool(window, state, *tool, point);
  }
}

void Paint(HWND window, const ToolTipStateT& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  RECT client;
  (void)GetClientRect(window, &client);
  (void)FillRect(dc, &client, GetSysColorBrush(COLOR_INFOBK));
  const HGDIOBJ old = SelectObject(dc, ControlFont(state.font));
  (void)SetBkMode(dc, TRANSPARENT);
  (void)SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  RECT text{client.left + 4, client.top + 2, client.right, client.bottom};
  if (state.shown != nullptr) {
    (void)DrawTextA(dc, state.shown->text.c_str(), -1, &text, DT_SINGLELINE | DT_NOPREFIX);
  }
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)EndPaint(window, &paint);
}

}  // namespace

LRESULT ToolTipProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (AnswerCommonMessage<ToolTipStateT>(window, message, wParam, lParam, &result)) return result;
  ToolTipStateT* state = ControlState<ToolTipStateT>(window);
  switch (message) {
    case TTM_ADDTOOLA: {
      const auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
      if (info == nullptr || info->cbSize < sizeof(TOOLINFOA) || IsWindow(info->hwnd) == 0) {
        return 0;
      }
      state->shown = nullptr;
      state->tools.push_back(ToolT{info->hwnd, info->uId, info->rect,
                                   info->lpszText != nullptr ? info->lpszText : ""});
      return 1;
    }
    case TTM_RELAYEVENT:
      Relay(window, state, reinterpret_cast<const MSG*>(lParam));
      return 0;
    case WM_PAINT:
      Paint(window, *state);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace window_internal
