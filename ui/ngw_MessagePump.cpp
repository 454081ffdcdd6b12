// The GUI message pump, the timed modal wait and the wrapped-text drawing.
#include "ui/ngw_MessagePump.h"

#include <cstring>
#include <string>

#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "ui/ngw_GUIStateC.h"

namespace {

bool g_modalWaitFired = false;

void ModalWaitTimer(HWND /*window*/, uint32_t /*message*/, uintptr_t /*id*/, uint32_t /*time*/) {
  g_modalWaitFired = true;
}

bool IsBreakSpace(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A slash or backslash that is not the first character, does not follow a
// separator or a colon and is not followed by a separator.
bool IsBreakPoint(const char* text, size_t length, size_t at) {
  if (at >= length) return true;  // the terminating NUL
  const char c = text[at];
  if (IsBreakSpace(c)) return true;
  if (!IsSeparator(c) || at == 0) return false;
  const char before = text[at - 1];
  if (IsSeparator(before) || before == ':') return false;
  return at + 1 >= length || !IsSeparator(text[at + 1]);
}

// The mark that gives a line broken from the paragraph starting at
// paragraph its paragraph's reading direction where the line's own first
// letter would give it the other one; empty where none is needed or the
// font has no direction.
std::string DirectionMark(HDC dc, const char* text, size_t length, size_t paragraph,
                          const std::string& line) {
  const char* feed =
      static_cast<const char*>(std::memchr(text + paragraph, '\n', length - paragraph));
  const size_t end = feed != nullptr ? static_cast<size_t>(feed - text) : length;
  const ReadingDirectionE whole =
      GetTextReadingDirection(dc, text + paragraph, static_cast<int>(end - paragraph));
  if (whole == ReadingDirectionE::kNone ||
      GetTextReadingDirection(dc, line.data(), static_cast<int>(line.size())) == whole) {
    return {};
  }
  return whole == ReadingDirectionE::kRightToLeft ? "\xE2\x80\x8F" : "\xE2\x80\x8E";
}

// The end (exclusive) of a line that breaks at p: a separator stays on the
// line, a break space does not.
size_t LineEnd(const char* text, size_t length, size_t p) {
  return p < length && IsSeparator(text[p]) ? p + 1 : p;
}

HWND TopLevelOf(HWND window) {
  for (HWND parent = GetParent(window); parent != nullptr; parent = GetParent(window)) {
    window = parent;
  }
  return window;
}

// A key for a top-level window of its own (the tray's menu, open while
// the dialogs and the progress screen wait) is that window's, not the
// accelerators'.
bool ForAnotherTopLevel(const MSG* msg, HWND accelWindow) {
  return msg->window != nullptr && IsWindow(msg->window) != 0 &&
         TopLevelOf(msg->window) != TopLevelOf(accelWindow);
}

}  // namespace

void ngw_PumpPendingMessages(HWND window) {
  MSG msg;
  while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) ngw_DispatchOneMessage(&msg);
}

void ngw_DispatchOneMessage(const MSG* msg) {
  if (msg == nullptr) return;
  const ngw_GUIStateC* state = ngw_GetGUIState();
  if (state != nullptr && state->accelWindow != nullptr && state->accelTable != nullptr &&
      !ForAnotherTopLevel(msg, state->accelWindow) &&
      TranslateAcceleratorA(state->accelWindow, state->accelTable, msg) != 0) {
    return;
  }
  (void)TranslateMessage(msg);
  (void)DispatchMessageA(msg);
}

bool ngw_ModalWait(uint32_t milliseconds) {
  g_modalWaitFired = false;
  const uintptr_t timer = SetTimer(nullptr, 0, milliseconds, &ModalWaitTimer);
  if (timer == 0) return false;
  MSG msg;
  while (!g_modalWaitFired) {
    const int result = GetMessageA(&msg, nullptr, 0, 0);
    if (result == 0) {
      PostQuitMessage(1);
      break;
    }
    if (result == -1) break;
    ngw_DispatchOneMessage(&msg);
  }
  (void)KillTimer(nullptr, timer);
  return g_modalWaitFired;
}

int ngw_DrawWrappedText(HDC dc, const char* text, RECT* rect, bool calcOnly, bool showPrefix,
                        std::string* wrapped) {
  if (text == nullptr || rect == nullptr) return 0;
  const uint32_t base = DT_EXPANDTABS | (showPrefix ? 0 : DT_NOPREFIX);
  const uint32_t measure = base | DT_CALCRECT;
  const uint32_t draw = base | (calcOnly ? DT_CALCRECT : 0);
  const size_t length = std::strlen(text);
  if (wrapped != nullptr) {
    wrapped->clear();
    wrapped->reserve(2 * length + 1);
  }
  if (wrapped == nullptr && std::strpbrk(text, "/\\") == nullptr) {
    return DrawTextA(dc, text, -1, rect, base | DT_WORDBREAK | (calcOnly ? DT_CALCRECT : 0));
  }
  RECT probe = *rect;
  const int lineHeight = DrawTextA(dc, "0", 1, &probe, measure);
  probe = *rect;
  const int whole = DrawTextA(dc, text, -1, &probe, measure | DT_WORDBREAK);
  if (whole <= lineHeight) {
    if (wrapped != nullptr) wrapped->assign(text, length);
    return DrawTextA(dc, text, -1, rect, draw | DT_SINGLELINE);
  }
  int lines = 0;
  size_t start = 0;
  // Where the line's paragraph began: a line broken from it and drawn alone
  // keeps the paragraph's reading direction (a Latin message whose line
  // begins with a Hebrew folder name reads from the left), by the mark of
  // that direction at its start where its own first letter would give it
  // the other one.
  size_t paragraph = 0;
  std::string line;
  while (start < length) {
    size_t p = start;
    size_t lastBreak = SIZE_MAX;
    bool tooWide = false;
    for (;;) {
      while (!IsBreakPoint(text, length, p)) ++p;
      const size_t end = LineEnd(text, length, p);
      RECT candidate = *rect;
      (void)DrawTextA(dc, text + start, static_cast<int>(end - start), &candidate,
                      measure | DT_SINGLELINE);
      if (candidate.right < rect->right) {
        if (p < length && text[p] != '\n') {
          lastBreak = p;
          ++p;
          continue;
        }
      } else {
        tooWide = true;
      }
      break;
    }
    if (tooWide && lastBreak != SIZE_MAX) p = lastBreak;
    const size_t end = LineEnd(text, length, p);
    line.assign(text + start, end - start);
    if (start != paragraph) line.insert(0, DirectionMark(dc, text, length, paragraph, line));
    if (!calcOnly) {
      RECT at{rect->left, rect->top + lines * lineHeight, rect->right,
              rect->top + (lines + 1) * lineHeight};
      (void)DrawTextA(dc, line.data(), static_cast<int>(line.size()), &at, draw | DT_SINGLELINE);
    }
    if (wrapped != nullptr) {
      wrapped->append(line);
      wrapped->push_back('\n');
    }
    ++lines;
    // Past the break: its character, then blanks; a line feed is the last
    // character skipped.
    size_t next = p < length ? p + 1 : length;
    bool ended = p < length && text[p] == '\n';
    while (next < length) {
      const char c = text[next];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++next;
      } else {
        if (c == '\n') {
          ++next;
          ended = true;
        }
        break;
      }
    }
    start = next;
    if (ended) paragraph = start;
  }
  if (wrapped != nullptr && !wrapped->empty() && wrapped->back() == '\n') wrapped->pop_back();
  if (calcOnly) rect->bottom = rect->top + lines * lineHeight;
  return lines * lineHeight;
}
