// The "static" control: a text in its font, wrapped at blanks and broken
// at line feeds.
#include <vector>

#include "os/window/ControlsCore.h"

namespace window_internal {

namespace {

struct StaticStateT {
  HFONT font = nullptr;
};

void PaintStatic(HWND window, const StaticStateT& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  const uint32_t style = static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE));
  // One byte more than the length for the terminator, so an empty text still gives a valid buffer
  // holding a single zero.
  std::vector<char> text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  (void)GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  RECT client;
  (void)GetClientRect(window, &client);
  const HGDIOBJ old = SelectObject(dc, ControlFont(state.font));
  (void)SetBkMode(dc, TRANSPARENT);
  (void)SetTextColor(dc, GetSysColor(IsWindowEnabled(window) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  uint32_t format = DT_WORDBREAK | DT_EXPANDTABS;
  // Without SS_NOPREFIX, DrawTextA takes an ampersand as a mark to underline the next character.
  if ((style & SS_NOPREFIX) != 0) format |= DT_NOPREFIX;
  // The low two bits are one number, not separate flags, so they are compared as a whole. Values
  // other than SS_CENTER and SS_RIGHT leave the text at the left.
  if ((style & 0x3) == SS_CENTER) format |= DT_CENTER;
  if ((style & 0x3) == SS_RIGHT) format |= DT_RIGHT;
  (void)DrawTextA(dc, text.data(), -1, &client, format);
  // The earlier font goes back before EndPaint gives up the device context, so the control's font
  // does not stay selected in it.
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)EndPaint(window, &paint);
}

}  // namespace

LRESULT StaticProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (AnswerCommonMessage<StaticStateT>(window, message, wParam, lParam, &result)) return result;
  if (message == WM_PAINT) {
    PaintStatic(window, *ControlState<StaticStateT>(window));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace window_internal
