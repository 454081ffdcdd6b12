// The heading window of the progress screen.
#include "ui/ngw_HeadingWinC.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "platform/toolkit/wyk_Truncators.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_MainWindowC.h"
#include "ui/ngw_MessagePump.h"

namespace {

// Shows a title and a subtitle in a child window and shortens them when they do not fit. Show
// stores the texts and creates or invalidates the window; the text reaches the screen when
// WindowProc gets a paint message and calls Paint. Paint works from top to bottom: it wraps and
// measures the title, picks its font, draws it, and gives the subtitle the space that remains. The
// window class and the starting rectangle are shared by all instances through one static record.
constexpr char kClassName[] = "wendMoorLauncherHeadingWin";

struct ClassStateT {
  bool registered = false;
  RECT rect{};
};

ClassStateT& Class() {
  static ClassStateT state;
  return state;
}

// The truncator counts as well as the text, so a change of truncator alone causes a repaint.
bool Differs(const ngi_OutputStringC& a, const ngi_OutputStringC& b) {
  return std::strcmp(a.GetText(), b.GetText()) != 0 || a.GetTruncator() != b.GetTruncator();
}

// The position of the n-th line feed (from 1), or npos.
size_t NthBreak(const std::string& text, int32_t n) {
  // Here npos means that nothing has been found yet, so the first search starts at 0. For
  // "a\nb\nc" and n = 2 the result is 3; for n = 3 it is npos.
  size_t at = std::string::npos;
  for (int32_t i = 0; i < n; ++i) {
    at = text.find('\n', at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) break;
  }
  return at;
}

// The letters of text before the byte at (all of its letters for npos), so
// that a cut there gives its last letters, never part of one, to the dots.
size_t LettersBefore(const std::string& text, size_t at) {
  return wyk_LetterCount(std::string_view(text).substr(0, at));
}

}  // namespace

ngw_HeadingWinC::ngw_HeadingWinC(ngw_GUIStateC* state) : ngw_MSWindowBaseC(state) {
  ClassStateT& cls = Class();
  // The class is registered once for the process. After a failed registration the next instance
  // tries again.
  if (cls.registered) return;
  // With a large line of 20 and a normal line of 13 the height is 3 * 20 / 2 + 3 * 13 = 69.
  cls.rect = RECT{0, 0, 46 * state->normalCharWidth,
                  3 * state->largeLineHeight / 2 + 3 * state->normalLineHeight};
  cls.registered = ngw_RegisterClass(state, kClassName);
}

ngw_HeadingWinC::~ngw_HeadingWinC() { DestroyChild(&window_, true); }

void ngw_HeadingWinC::Show(const ngi_OutputStringC& title, const ngi_OutputStringC& subtitle) {
  const ClassStateT& cls = Class();
  if (!cls.registered) return;
  changed_ = false;
  if (Differs(title, title_)) {
    title_ = title;
    changed_ = true;
  }
  if (Differs(subtitle, subtitle_)) {
    subtitle_ = subtitle;
    changed_ = true;
  }
  if (window_ == nullptr) {
    window_ = CreateChild(kClassName, 0, cls.rect, state_->mainWindow, 0x02);
    if (window_ == nullptr) return;
    // A new window counts as a change even when both texts are the same as before.
    changed_ = true;
  } else if (changed_) {
    (void)InvalidateRect(window_, nullptr, 1);
  }
  (void)ShowWindow(window_, SW_SHOWNORMAL);
}

LRESULT ngw_HeadingWinC::WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOVE:
      (void)GetWindowRect(window, &Class().rect);
      return 0;
    default:
      return ngw_PaintedWindowProc(window, message, wParam, lParam,
                                   [this](HDC dc, const PAINTSTRUCT&) { Paint(dc); });
  }
}

void ngw_HeadingWinC::Paint(HDC dc) {
  RECT client{};
  (void)GetClientRect(window_, &client);
  const COLORREF oldColour = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const HGDIOBJ oldFont = SelectObject(dc, state_->largeBoldFont);
  int32_t W = state_->largeCharWidth;
  // The line heights are zero when a font could not be measured; the lower bound of 1 keeps the
  // divisions below valid.
  int32_t L = std::max(state_->largeLineHeight, 1);
  RECT titleRect{client.left + W / 2, client.top, client.right - W / 2, client.bottom};
  std::string title;
  RECT measured = titleRect;
  (void)ngw_DrawWrappedText(dc, title_.GetText(), &measured, true, false, &title);
  titleLarge_ = true;
  // The whole number of lines decides: at L = 20 a height of 20 gives 1 and keeps the large font,
  // while 40 gives 2 and switches to bold.
  if ((measured.bottom - measured.top) / L > 1) {
    (void)SelectObject(dc, state_->boldFont);
    W = state_->boldCharWidth;
    L = std::max(state_->boldLineHeight, 1);
    titleLarge_ = false;
    measured = titleRect;
    (void)ngw_DrawWrappedText(dc, title_.GetText(), &measured, true, false, &title);
    const size_t cut = NthBreak(title, 2);
    const size_t kept = LettersBefore(title, cut);
    // The title is cut only if it has a second line break to cut at. The test kept >= 4 also keeps
    // the unsigned subtraction below from wrapping around.
    if ((measured.bottom - measured.top) / L > 2 && cut != std::string::npos &&
        wyk_LetterCount(title) > 5 && kept >= 4) {
      // The four characters added replace four letters: with 40 letters before the cut, 36 stay
      // and the dots and quote follow.
      title.resize(wyk_LetterOffset(title, kept - 4));
      title += "...\"";
    }
  }
  RECT drawAt = titleRect;
  const int32_t T = ngw_DrawWrappedText(dc, title.c_str(), &drawAt, false, false, nullptr);
  drawnTitle_ = title;
  (void)SelectObject(dc, state_->normalFont);
  // The subtitle starts a third of a title line below the title: with L = 15 and T = 30 it is 35
  // below the title's top.
  RECT subtitleRect{titleRect.left, titleRect.top + L / 3 + T, titleRect.right, client.bottom};
  std::string subtitle;
  RECT subtitleMeasured{client.left + W / 2, client.top, client.right - W / 2, client.bottom};
  (void)ngw_DrawWrappedText(dc, subtitle_.GetText(), &subtitleMeasured, true, false, &subtitle);
  const int32_t room = subtitleRect.bottom - subtitleRect.top;
  if (subtitleMeasured.bottom - subtitleMeasured.top > room) {
    const int32_t line = std::max(state_->normalLineHeight, 1);
    // Rounds the space down to whole lines: a room of 40 with lines of 13 gives 3 * 13 = 39. A
    // negative room counts as 0.
    subtitleRect.bottom = subtitleRect.top + std::max(room, 0) / line * line;
    const int32_t n = std::max((subtitleRect.bottom - subtitleRect.top) / L, 1);
    const size_t cut = NthBreak(subtitle, n);
    const size_t kept = LettersBefore(subtitle, cut);
    if (cut != std::string::npos && wyk_LetterCount(subtitle) > 4 && kept >= 3) {
      subtitle.resize(wyk_LetterOffset(subtitle, kept - 3));
      subtitle += "...";
    }
  }
  (void)ngw_DrawWrappedText(dc, subtitle.c_str(), &subtitleRect, false, false, nullptr);
  drawnSubtitle_ = subtitle;
  // The device context goes back with the font it came with, so none of the state's fonts stays
  // selected in it.
  if (oldFont != nullptr) (void)SelectObject(dc, oldFont);
  (void)SetTextColor(dc, oldColour);
  (void)SetBkMode(dc, oldMode);
}
