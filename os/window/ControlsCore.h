// What the controls of the window layer share (internal to the os
// library): their registration, their state in the window's extra bytes,
// fonts, and the drawing of frames, check boxes, focus marks and scroll
// bars.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/window/Controls.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"

namespace window_internal {

// Registers "static", "button", "edit", "SysListView32" and
// "tooltips_class32" once per process.
void EnsureControlClasses();

LRESULT StaticProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT ButtonProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT ListViewProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT ToolTipProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// A control's state object lives in its first extra bytes, made at
// WM_NCCREATE and deleted at WM_NCDESTROY.
template <typename StateT>
StateT* ControlState(HWND window) {
  return reinterpret_cast<StateT*>(GetWindowLongA(window, 0));
}
template <typename StateT>
void SetControlState(HWND window, StateT* state) {
  (void)SetWindowLongA(window, 0, reinterpret_cast<LONG_PTR>(state));
}

// The messages every control answers alike, for a state type with a
// font member: the state made at WM_NCCREATE and deleted at
// WM_NCDESTROY, WM_SETFONT and WM_GETFONT; every message while there is
// no state goes to DefWindowProcA. True when the message is answered
// (its result in *result).
template <typename StateT>
bool AnswerCommonMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam,
                         LRESULT* result) {
  StateT* state = ControlState<StateT>(window);
  *result = 0;
  switch (message) {
    case WM_NCCREATE:
      if (state == nullptr) SetControlState(window, new StateT());
      *result = DefWindowProcA(window, message, wParam, lParam);
      return true;
    case WM_NCDESTROY:
      delete state;
      SetControlState<StateT>(window, nullptr);
      return true;
    default:
      break;
  }
  if (state == nullptr) {
    *result = DefWindowProcA(window, message, wParam, lParam);
    return true;
  }
  if (message == WM_SETFONT) {
    state->font = reinterpret_cast<HFONT>(wParam);
    if (lParam != 0) (void)InvalidateRect(window, nullptr, 1);
    return true;
  }
  if (message == WM_GETFONT) {
    *result = reinterpret_cast<LRESULT>(state->font);
    return true;
  }
  return false;
}

// The rectangle a text takes in a font within a width (DrawTextA with
// DT_CALCRECT and format).
RECT MeasureText(HFONT font, const char* text, int32_t width, uint32_t format);
// Where each byte of a text begins in a font, as the text calls place it:
// size + 1 offsets from 0 (the last one the text's width); the bytes after
// the first of a character share its place's advance.
std::vector<int32_t> MeasurePositions(HFONT font, const char* text, int32_t size);

// The font a control draws with: the one WM_SETFONT gave, else the
// default GUI font.
HFONT ControlFont(HFONT font);
// Character width and line height of a font (every character of the
// built-in font advances alike).
struct FontSizeT {
  int32_t charWidth = 6;
  int32_t lineHeight = 13;
};
FontSizeT MeasureFont(HFONT font);

// Sends a notification record (its header filled here) to the parent.
LRESULT NotifyParent(HWND window, NMHDR* header, uint32_t code);

// ---- drawing
void FillSolid(HDC dc, const RECT& rect, COLORREF colour);
// A one-pixel ring: leftTop on the left and top edges, rightBottom on the
// others.
void DrawRing(HDC dc, const RECT& rect, COLORREF leftTop, COLORREF rightBottom);
// The two rings of a raised (push button) or sunken (pressed, box) frame.
void DrawRaisedFrame(HDC dc, const RECT& rect);
void DrawSunkenFrame(HDC dc, const RECT& rect);
// Every other pixel of a rectangle's outline.
void DrawFocusDots(HDC dc, const RECT& rect);
constexpr int32_t kCheckBoxSize = 13;
// A sunken white box with a tick when checked.
void DrawCheckBox(HDC dc, int32_t x, int32_t y, bool checked, bool enabled);
// A round sunken box with a dot when checked.
void DrawRadioBox(HDC dc, int32_t x, int32_t y, bool checked, bool enabled);

// A vertical scroll bar: arrows at both ends, the track, a thumb sized by
// the part shown.
struct ScrollBarT {
  RECT rect;
  int32_t total = 0;    // lines
  int32_t visible = 0;  // lines shown
  int32_t top = 0;      // first line shown
};
void DrawScrollBar(HDC dc, const ScrollBarT& bar);
// What a click at y does: -1 line up, +1 line down, -2 page up, +2 page
// down, 0 nothing (the thumb).
int32_t ScrollBarHit(const ScrollBarT& bar, int32_t y);

}  // namespace window_internal
