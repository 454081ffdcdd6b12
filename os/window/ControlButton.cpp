// The "button" control: push buttons, check boxes, radio buttons and the
// push-like check box that shows a bitmap.
#include <algorithm>
#include <vector>

#include "os/window/ControlsCore.h"
#include "os/window/WindowCore.h"

namespace window_internal {

namespace {

// Paint code only reads this state and ButtonProc and Click change it; nearly every change is
// followed by InvalidateRect, so that the next WM_PAINT shows it.
struct ButtonStateT {
  HFONT font = nullptr;
  // Held exactly as BM_SETCHECK passed it; painting only asks whether it differs from
  // BST_UNCHECKED.
  WPARAM check = BST_UNCHECKED;
  bool pushed = false;  // held down by the mouse or Space
  bool focused = false;
  // Only the handle is kept: BM_SETIMAGE gives the previous one back to the sender, and nothing
  // here deletes it.
  HBITMAP image = nullptr;
};

uint32_t StyleOf(HWND window) { return static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE)); }

uint32_t TypeOf(HWND window) { return StyleOf(window) & BS_TYPEMASK; }

// These types are drawn as a small box with a label beside it, unless BS_PUSHLIKE asks PaintButton
// for the push button look.
bool IsCheckType(uint32_t type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
         type == BS_AUTORADIOBUTTON || type == 0x5 || type == 0x6;
}

// A push-like check box stays sunken while it is checked, even when nothing holds it down.
bool LooksPushed(HWND window, const ButtonStateT& state) {
  return state.pushed || ((StyleOf(window) & BS_PUSHLIKE) != 0 && state.check != BST_UNCHECKED);
}

// The other auto radio buttons of the group: the siblings from the nearest
// WS_GROUP at or before the button to the next WS_GROUP after it.
void ClearRadioGroup(HWND window) {
  // With siblings A (WS_GROUP), B, C and D (WS_GROUP), a click on C walks back to A, clears A and
  // B, skips C itself and stops at D.
  const HWND parent = GetParent(window);
  if (parent == nullptr) return;
  // The first call only counts the children and the second fills the list; the resize then keeps
  // as many as the second call reported.
  std::vector<HWND> siblings(static_cast<size_t>(GetChildWindows(parent, nullptr, 0)));
  siblings.resize(static_cast<size_t>(
      GetChildWindows(parent, siblings.data(), static_cast<int>(siblings.size()))));
  const auto self = std::find(siblings.begin(), siblings.end(), window);
  if (self == siblings.end()) return;
  // A button that carries WS_GROUP itself starts its own group, so the walk back ends at once.
  auto first = self;
  while (first != siblings.begin() && (StyleOf(*first) & WS_GROUP) == 0) --first;
  for (auto it = first; it != siblings.end(); ++it) {
    // The first sibling usually carries WS_GROUP too, so it must not end the loop it begins.
    if (it != first && (StyleOf(*it) & WS_GROUP) != 0) break;
    if (*it == window || TypeOf(*it) != BS_AUTORADIOBUTTON) continue;
    // The low style bits mean other things in other window classes, so a sibling counts only if
    // its class uses ButtonProc.
    if (Peek(*it) != nullptr && (Peek(*it)->cls->wc.lpfnWndProc == &ButtonProc)) {
      (void)SendMessageA(*it, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
}

// A click: the auto kinds change their check first, then the parent hears
// of it (which may destroy the button).
void Click(HWND window, ButtonStateT* state) {
  // Reached from the mouse, from Space and from BM_CLICK, so all three act alike. Other types than
  // the two auto kinds keep their check, and the parent decides about it.
  const uint32_t type = TypeOf(window);
  if (type == BS_AUTOCHECKBOX) {
    // Any value other than BST_UNCHECKED goes back to unchecked.
    state->check = state->check == BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED;
    (void)InvalidateRect(window, nullptr, 0);
  } else if (type == BS_AUTORADIOBUTTON) {
    state->check = BST_CHECKED;
    (void)InvalidateRect(window, nullptr, 0);
    // The siblings get BM_SETCHECK, which stores and repaints but sends no WM_COMMAND, so the
    // parent hears of one click only.
    ClearRadioGroup(window);
  }
  // The message to the parent comes last, and state is not touched after it; callers must likewise
  // return without using state.
  const HWND parent = GetParent(window);
  if (parent == nullptr) return;
  // The id shares wParam with the notification code, which takes the high word, so only 16 bits of
  // it fit.
  const auto id = static_cast<uint16_t>(GetWindowLongA(window, GWL_ID));
  (void)SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(window));
}

// For a disabled button the shadow must be drawn first, so that the grey text lies on top of it.
void DrawLabel(HDC dc, const char* text, RECT rect, uint32_t format, bool enabled) {
  if (enabled) {
    (void)SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    (void)DrawTextA(dc, text, -1, &rect, format);
    return;
  }
  // Grey with a white shadow, as disabled buttons are drawn.
  RECT shadow{rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
  (void)SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
  (void)DrawTextA(dc, text, -1, &shadow, format);
  (void)SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  (void)DrawTextA(dc, text, -1, &rect, format);
}

void PaintPush(HWND window, HDC dc, const ButtonStateT& state, const RECT& client, const char* text,
               bool enabled) {
  const uint32_t style = StyleOf(window);
  // The ring of a default button takes one pixel on each side, and r shrinks by it, so frame,
  // label and focus dots all move inwards.
  const bool isDefault = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  RECT r = client;
  FillSolid(dc, r, GetSysColor(COLOR_BTNFACE));
  if (isDefault) {
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    DrawRing(dc, r, frame, frame);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  const bool in = LooksPushed(window, state);
  if (in) {
    DrawSunkenFrame(dc, r);
  } else {
    DrawRaisedFrame(dc, r);
  }
  const int32_t shift = in ? 1 : 0;
  // The contents move one pixel right and down while pressed: a client of 75 by 23 gives 2,2,73,21
  // at rest and 3,3,74,22 when sunken.
  const RECT inside{r.left + 2 + shift, r.top + 2 + shift, r.right - 2 + shift,
                    r.bottom - 2 + shift};
  // The bitmap belongs to someone else and may have been deleted since it was set, hence the check
  // that it is live. Without a usable image the text is drawn instead.
  if (state.image != nullptr && IsLiveObject(state.image) && (style & BS_BITMAP) != 0) {
    const int32_t w = state.image->bitmap.width;
    const int32_t h = state.image->bitmap.height;
    HDC memory = CreateCompatibleDC(dc);
    // The old object is put back before DeleteDC, so that the bitmap does not stay selected in a
    // context that is going away.
    const HGDIOBJ old = SelectObject(memory, state.image);
    (void)BitBlt(dc, (inside.left + inside.right - w) / 2, (inside.top + inside.bottom - h) / 2, w,
                 h, memory, 0, 0, SRCCOPY);
    if (old != nullptr) (void)SelectObject(memory, old);
    (void)DeleteDC(memory);
  } else {
    DrawLabel(dc, text, inside, DT_CENTER | DT_VCENTER | DT_SINGLELINE, enabled);
  }
  if (state.focused) {
    DrawFocusDots(dc, RECT{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3});
  }
}

void PaintCheck(HWND window, HDC dc, const ButtonStateT& state, const RECT& client,
                const char* text, bool enabled, const FontSizeT& font) {
  const uint32_t style = StyleOf(window);
  const uint32_t type = style & BS_TYPEMASK;
  const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  // Both bits of the mask are compared, so a style that sets the other bit as well does not count
  // as top.
  const bool top = (style & 0xC00) == BS_TOP;
  // At the top the box is centred on the first text line, otherwise on the whole client area; max
  // keeps it from starting above a client that is too low.
  const int32_t boxY =
      top ? client.top + std::max(0, (font.lineHeight - kCheckBoxSize) / 2)
          : client.top + std::max(0, (client.bottom - client.top - kCheckBoxSize) / 2);
  if (radio) {
    DrawRadioBox(dc, client.left, boxY, state.check != BST_UNCHECKED, enabled);
  } else {
    DrawCheckBox(dc, client.left, boxY, state.check != BST_UNCHECKED, enabled);
  }
  // The label starts where three characters would end, so a label
  // measured behind "XXX" fits.
  RECT label{client.left + std::max(kCheckBoxSize + 4, 3 * font.charWidth), client.top,
             client.right, client.bottom};
  uint32_t format = DT_EXPANDTABS;
  if ((style & BS_MULTILINE) != 0) {
    format |= DT_WORDBREAK;
  } else {
    // DrawTextA honours DT_VCENTER only together with DT_SINGLELINE, so wrapped labels are centred
    // by hand below.
    format |= DT_SINGLELINE | (top ? 0 : DT_VCENTER);
  }
  // DT_CALCRECT draws nothing and writes the text's size into the rectangle, so a copy is measured
  // and label stays whole.
  RECT measured = label;
  (void)DrawTextA(dc, text, -1, &measured, format | DT_CALCRECT);
  if (!top && (style & BS_MULTILINE) != 0) {
    // A label area 40 pixels high with 26 pixels of text starts 7 pixels lower; text that is too
    // high starts at the top.
    const int32_t offset =
        std::max(0, (label.bottom - label.top - (measured.bottom - measured.top)) / 2);
    label.top += offset;
  }
  DrawLabel(dc, text, label, format, enabled);
  if (state.focused) {
    const int32_t height = measured.bottom - measured.top;
    // A label centred by DT_VCENTER still has the full height in its rectangle, so the line's real
    // top is worked out here for the dots.
    const int32_t y = (format & DT_VCENTER) != 0
                          ? label.top + (label.bottom - label.top - font.lineHeight) / 2
                          : label.top;
    const int32_t right = std::min(label.right, label.left + (measured.right - measured.left) + 1);
    // An empty label still gets a rectangle at least one pixel high inside.
    DrawFocusDots(dc, RECT{label.left - 1, y - 1, right + 1, y + std::max(height, 1) + 1});
  }
}

void PaintButton(HWND window, const ButtonStateT& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  // One byte more than the text, for the terminating zero.
  std::vector<char> text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  (void)GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  RECT client;
  (void)GetClientRect(window, &client);
  const HFONT font = ControlFont(state.font);
  const HGDIOBJ old = SelectObject(dc, font);
  (void)SetBkMode(dc, TRANSPARENT);
  const bool enabled = IsWindowEnabled(window) != 0;
  const uint32_t style = StyleOf(window);
  if (IsCheckType(style & BS_TYPEMASK) && (style & BS_PUSHLIKE) == 0) {
    // Its background too: a button repaints itself without being erased
    // (a focus's dots that went, a label that shortened).
    FillSolid(dc, client, GetSysColor(COLOR_BTNFACE));
    PaintCheck(window, dc, state, client, text.data(), enabled, MeasureFont(font));
  } else {
    PaintPush(window, dc, state, client, text.data(), enabled);
  }
  // The font selected before is put back while the context is still valid, that is before
  // EndPaint.
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)EndPaint(window, &paint);
}

}  // namespace

LRESULT ButtonProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // Messages common to the controls are answered first; only what is left reaches the switch.
  if (AnswerCommonMessage<ButtonStateT>(window, message, wParam, lParam, &result)) return result;
  ButtonStateT* state = ControlState<ButtonStateT>(window);
  switch (message) {
    case BM_GETCHECK:
      return static_cast<LRESULT>(state->check);
    case BM_SETCHECK:
      // Setting the same check again causes no repaint.
      if (state->check != wParam) {
        state->check = wParam;
        (void)InvalidateRect(window, nullptr, 0);
      }
      return 0;
    case BM_GETSTATE:
      // The check value sits in the low bits and the flags above it: checked with the focus is 1 |
      // 8 = 9.
      return static_cast<LRESULT>(state->check) | (state->pushed ? BST_PUSHED : 0) |
             (state->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      // Changes the look only; no click follows.
      state->pushed = wParam != 0;
      (void)InvalidateRect(window, nullptr, 0);
      return 0;
    case BM_SETSTYLE: {
      // Only the low 16 bits, the button's own styles, are replaced: 0x50010003 with wParam 9
      // becomes 0x50010009, so window styles such as WS_GROUP stay.
      const uint32_t style = StyleOf(window);
      (void)SetWindowLongA(window, GWL_STYLE,
                           static_cast<LONG_PTR>((style & ~0xFFFFu) | (wParam & 0xFFFF)));
      if (lParam != 0) (void)InvalidateRect(window, nullptr, 1);
      return 0;
    }
    case BM_CLICK:
      Click(window, state);
      return 0;
    case BM_GETIMAGE:
      return reinterpret_cast<LRESULT>(wParam == IMAGE_BITMAP ? state->image : nullptr);
    case BM_SETIMAGE: {
      if (wParam != IMAGE_BITMAP) return 0;
      HBITMAP previous = state->image;
      state->image = reinterpret_cast<HBITMAP>(lParam);
      (void)InvalidateRect(window, nullptr, 0);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_SETFOCUS:
      state->focused = true;
      (void)InvalidateRect(window, nullptr, 0);
      return 0;
    case WM_KILLFOCUS:
      state->focused = false;
      // Losing the focus cancels a press: the later mouse or key release finds pushed false and
      // does not click.
      if (state->pushed) state->pushed = false;
      (void)InvalidateRect(window, nullptr, 0);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      (void)SetFocus(window);
      // SetFocus sends messages whose handlers may destroy this button; state would then dangle,
      // so it is compared with the current one before use.
      if (ControlState<ButtonStateT>(window) != state) return 0;
      state->pushed = true;
      (void)InvalidateRect(window, nullptr, 0);
      return 0;
    case WM_LBUTTONUP: {
      if (!state->pushed) return 0;
      // Cleared before Click, because the button may be gone when Click returns.
      state->pushed = false;
      (void)InvalidateRect(window, nullptr, 0);
      RECT client;
      (void)GetClientRect(window, &client);
      // The halves are signed: 0xFFFF is -1, a point left of or above the client, and not 65535.
      const int32_t x = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
      const int32_t y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
      // Letting go outside the button cancels the click.
      if (x >= 0 && y >= 0 && x < client.right && y < client.bottom) Click(window, state);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        state->pushed = true;
        (void)InvalidateRect(window, nullptr, 0);
        return 0;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_KEYUP:
      // A release counts only if the press began here and the focus stayed.
      if (wParam == VK_SPACE && state->pushed) {
        state->pushed = false;
        (void)InvalidateRect(window, nullptr, 0);
        Click(window, state);
        return 0;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_PAINT:
      PaintButton(window, *state);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace window_internal
