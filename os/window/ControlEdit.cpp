// The "edit" control: a single-line or multi-line text the user types
// into, with a selection, a caret, margins and, for multi-line edits, a
// vertical scroll bar.
//
// Characters are bytes, as the layer's font draws them. The text lives in
// a buffer of the edit's own that wipes every copy it drops (growth,
// replacement, destruction), so the text of a password edit does not
// linger in freed memory.
#include <string.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/window/ControlsCore.h"
#include "os/window/WindowCore.h"

namespace window_internal {

namespace {

// Bytes that are wiped before their memory is given back.
class WipedTextC {
 public:
  WipedTextC() = default;
  ~WipedTextC() { Wipe(); }
  // Not copyable, so that the text is never duplicated into a second buffer by accident.
  WipedTextC(const WipedTextC&) = delete;
  WipedTextC& operator=(const WipedTextC&) = delete;

  // The result ends in a zero and is valid until the next Replace, which may move the text to
  // another buffer.
  const char* Data() const { return bytes_.empty() ? "" : bytes_.data(); }
  int32_t Size() const { return size_; }
  char At(int32_t i) const { return bytes_[static_cast<size_t>(i)]; }

  void Assign(const char* text, int32_t length) { Replace(0, size_, text, length); }
  // Replaces count bytes at start by length bytes of text.
  void Replace(int32_t start, int32_t count, const char* text, int32_t length) {
    // The range must lie within the text, which is not checked here. The new text must not point
    // into this buffer, since growing wipes the old bytes before text is read.
    const int32_t size = size_ - count + length;
    if (static_cast<size_t>(size) + 1 > bytes_.size()) {
      // Room at least doubles, so typing does not reallocate at each character: with 6 bytes
      // holding "hello", one more character needs 7 and gets 12. The extra byte is for the
      // terminating zero.
      std::vector<char> grown(std::max<size_t>(static_cast<size_t>(size) + 1, 2 * bytes_.size()));
      std::copy_n(bytes_.begin(), static_cast<size_t>(size_), grown.begin());
      // Wiped before the swap, since grown then holds the old memory and frees it at the end of
      // the block.
      Wipe();
      bytes_.swap(grown);
    }
    char* data = bytes_.data();
    // The tail moves before the new bytes are written, or they would overwrite it. Replacing 1
    // byte at 2 of "abcdef" by "XY" moves "def" from 3 to 4 and gives "abXYdef". The areas may
    // overlap, hence memmove.
    std::memmove(data + start + length, data + start + count,
                 static_cast<size_t>(size_ - start - count));
    if (length > 0) std::memcpy(data + start, text, static_cast<size_t>(length));
    // What the text no longer covers is cleared.
    if (size < size_) explicit_bzero(data + size, static_cast<size_t>(size_ - size));
    size_ = size;
    data[size_] = '\0';
  }

 private:
  void Wipe() {
    // The whole buffer is cleared, not only the current text. Unlike a plain memset,
    // explicit_bzero is not dropped by the compiler as a useless write.
    if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
  }
  // The size of this vector is the room available; size_ is the length of the text without its
  // zero. Once there is a buffer, it holds at least size_ + 1 bytes.
  std::vector<char> bytes_;
  int32_t size_ = 0;
};

// Made at WM_NCCREATE and used by all functions below. Places in the text are byte offsets from 0
// to the text's size, and the line layout is not stored but worked out anew from the text and
// width when needed.
struct EditStateT {
  HFONT font = nullptr;
  WipedTextC text;
  // May lie after the caret, so code that needs the range takes the minimum and maximum of the
  // two.
  int32_t anchor = 0;  // the selection runs from anchor to caret
  int32_t caret = 0;
  int32_t leftMargin = 0;
  int32_t rightMargin = 0;
  int32_t firstColumn = 0;  // single-line: the first character shown
  int32_t topLine = 0;      // multi-line: the first line shown
  // Bounds what ReplaceSelection inserts; WM_SETTEXT and the initial text are not held to it.
  int32_t limit = 32767;
  // Zero shows the text itself.
  char passwordChar = 0;
  bool focused = false;
};

// A piece of the text as shown on one line. The length leaves out the line break but includes the
// blank at which a line was wrapped.
struct LineT {
  int32_t start;
  int32_t length;
};

uint32_t StyleOf(HWND window) { return static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE)); }

bool IsMultiLine(HWND window) { return (StyleOf(window) & ES_MULTILINE) != 0; }

// The bar is drawn by the control inside its client area, so layout, painting and clicks must all
// ask here to agree on the text's width.
bool HasScrollBar(HWND window) {
  return IsMultiLine(window) && (StyleOf(window) & WS_VSCROLL) != 0;
}

// The part of the client area the text is drawn in.
RECT TextRect(HWND window, const EditStateT& state) {
  RECT client;
  (void)GetClientRect(window, &client);
  RECT r{client.left + state.leftMargin, client.top, client.right - state.rightMargin,
         client.bottom};
  if (HasScrollBar(window)) r.right -= GetSystemMetrics(SM_CXVSCROLL);
  if (IsMultiLine(window)) r.top += 1;
  // Margins wider than the client give an empty width, not a negative one: a client of 20 with
  // margins of 15 gives 15 to 5, which becomes 15 to 15.
  if (r.right < r.left) r.right = r.left;
  return r;
}

// Painting and hit testing both build the bar here, so a click meets the bar that was drawn.
ScrollBarT ScrollBarOf(HWND window, const EditStateT& state, int32_t lines, int32_t visible) {
  RECT client;
  (void)GetClientRect(window, &client);
  ScrollBarT bar;
  bar.rect =
      RECT{client.right - GetSystemMetrics(SM_CXVSCROLL), client.top, client.right, client.bottom};
  bar.total = lines;
  bar.visible = visible;
  bar.top = state.topLine;
  return bar;
}

// Where each character of the text begins as shown (password characters
// in place of the text), measured in the control's font; the last offset
// is the text's width.
std::vector<int32_t> PositionsOf(const EditStateT& state) {
  if (state.passwordChar == 0) {
    return MeasurePositions(state.font, state.text.Data(), state.text.Size());
  }
  // One mask character for each byte keeps offsets the same in both texts, while widths and caret
  // places follow what is shown.
  const std::string shown(static_cast<size_t>(state.text.Size()), state.passwordChar);
  return MeasurePositions(state.font, shown.data(), state.text.Size());
}

int32_t TextWidth(const RECT& text) { return text.right - text.left; }

// The lines of a multi-line edit: broken at line feeds (a carriage return
// before one is no character of the line) and wrapped at blanks to the
// width.
std::vector<LineT> LayOutLines(const EditStateT& state, int32_t width) {
  // The outer loop takes one stretch up to a line feed at a time, the inner one cuts it to the
  // width. There is at least one line, even for empty text, and callers rely on that when they
  // index or clamp to the last line.
  std::vector<LineT> lines;
  const char* text = state.text.Data();
  const int32_t size = state.text.Size();
  // Offsets run through the whole text, so only differences between two of them give a width.
  const std::vector<int32_t> x = PositionsOf(state);
  int32_t start = 0;
  while (true) {
    int32_t end = start;
    while (end < size && text[end] != '\n') ++end;
    int32_t lineEnd = end > start && text[end - 1] == '\r' ? end - 1 : end;
    // The body runs at least once, so an empty line gets its entry too.
    int32_t at = start;
    do {
      // The characters that fit from at (at least one).
      int32_t perLine = 1;
      // One character is taken even if it is too wide, so at moves on each time and the loop ends
      // even at width 0.
      while (at + perLine < lineEnd &&
             x[static_cast<size_t>(at + perLine + 1)] - x[static_cast<size_t>(at)] <= width) {
        ++perLine;
      }
      int32_t length = lineEnd - at;
      if (length > perLine) {
        // At the last blank that fits (which stays on the line), else
        // where the width ends.
        int32_t space = at + perLine;
        while (space > at && text[space] != ' ') --space;
        // With characters 10 wide and a width of 30, "one two" fits 3 characters, and the search
        // starts at offset 3, the blank just past them. The first line is then 0 to 3 with its
        // blank (length 4), the second starts at 4. A blank at the line's first place is not used.
        length = space > at ? space - at + 1 : perLine;
      }
      lines.push_back(LineT{at, length});
      at += length;
    } while (at < lineEnd);
    // Tested before the line feed is skipped, so a text that ends in a line feed gets a last,
    // empty line.
    if (end >= size) break;
    start = end + 1;
  }
  return lines;
}

// The last place for the caret on a line: before the blank a wrapped line
// ends with.
int32_t EndOfLine(const std::vector<LineT>& lines, int32_t line) {
  const LineT& l = lines[static_cast<size_t>(line)];
  // A wrapped line is followed directly by the next one; after a real line break at least the line
  // feed lies between them.
  const bool wrapped = static_cast<size_t>(line) + 1 < lines.size() &&
                       lines[static_cast<size_t>(line) + 1].start == l.start + l.length;
  // The offset after a wrapped line is already the start of the next, where LineOf would put the
  // caret, so this stops one before it: for a line of start 0 and length 4 that is 3.
  return l.start + l.length - (wrapped && l.length > 0 ? 1 : 0);
}

int32_t LineOf(const std::vector<LineT>& lines, int32_t offset) {
  // Searched from the end for the last line that starts at or before the offset. An offset inside
  // a line break thus belongs to the line before the break, and one at a wrap to the later line.
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].start <= offset) return static_cast<int32_t>(i);
  }
  return 0;
}

int32_t VisibleLines(const RECT& text, const FontSizeT& font) {
  // Only whole lines count, so 50 pixels hold 3 lines of 16; a very low control still counts as
  // one, which keeps paging moving.
  return std::max(1, (text.bottom - text.top) / font.lineHeight);
}

// Scrolls so that the caret is shown.
void ShowCaret(HWND window, EditStateT* state) {
  const FontSizeT font = MeasureFont(state->font);
  const RECT text = TextRect(window, *state);
  if (IsMultiLine(window)) {
    const std::vector<LineT> lines = LayOutLines(*state, TextWidth(text));
    const int32_t line = LineOf(lines, state->caret);
    const int32_t visible = VisibleLines(text, font);
    if (line < state->topLine) state->topLine = line;
    if (line >= state->topLine + visible) state->topLine = line - visible + 1;
    return;
  }
  // The text may have become shorter than the column it was scrolled to.
  state->firstColumn = std::clamp(state->firstColumn, 0, std::max(0, state->text.Size()));
  // Must come before the loop, which only scrolls the other way.
  if (state->caret < state->firstColumn) state->firstColumn = state->caret;
  // The first character shown moves right until the caret is within the
  // width (one character is always shown before it).
  const std::vector<int32_t> x = PositionsOf(*state);
  const auto at = [&x](int32_t offset) { return x[static_cast<size_t>(offset)]; };
  while (state->caret - state->firstColumn > 1 &&
         at(state->caret) - at(state->firstColumn) > TextWidth(text)) {
    ++state->firstColumn;
  }
}

void SetSelection(HWND window, EditStateT* state, int32_t anchor, int32_t caret) {
  const int32_t size = state->text.Size();
  // Clamping here keeps both ends inside the text for any numbers a message brings. It has to
  // happen before ShowCaret, which uses the caret as an index.
  state->anchor = std::clamp(anchor, 0, size);
  state->caret = std::clamp(caret, 0, size);
  ShowCaret(window, state);
  (void)InvalidateRect(window, nullptr, 0);
}

void ReplaceSelection(HWND window, EditStateT* state, const char* text, int32_t length) {
  const int32_t start = std::min(state->anchor, state->caret);
  const int32_t end = std::max(state->anchor, state->caret);
  // The selected bytes go away, so they count as room: with a limit of 10, 8 bytes of text and 3
  // selected, 5 may be inserted and a longer text is cut.
  const int32_t room = state->limit - (state->text.Size() - (end - start));
  // A text already over the limit gives negative room; nothing is inserted then, but the selection
  // is still removed.
  length = std::clamp(length, 0, std::max(0, room));
  state->text.Replace(start, end - start, text, length);
  // The selection collapses behind the inserted text. This also brings back an end that the
  // shorter text no longer reaches, and it scrolls and repaints.
  SetSelection(window, state, start + length, start + length);
}

// The caret's new place for a key; -1 when the key moves nothing.
int32_t MovedCaret(HWND window, const EditStateT& state, uint16_t key) {
  // Only computes the place; OnKeyDown decides what becomes of the selection.
  const int32_t size = state.text.Size();
  const int32_t caret = state.caret;
  const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  if (!IsMultiLine(window)) {
    switch (key) {
      case VK_LEFT:
        return std::max(0, caret - 1);
      case VK_RIGHT:
        return std::min(size, caret + 1);
      case VK_HOME:
        return 0;
      case VK_END:
        return size;
      default:
        // Up, Down and the page keys do nothing in a single line.
        return -1;
    }
  }
  const FontSizeT font = MeasureFont(state.font);
  const RECT text = TextRect(window, state);
  const std::vector<LineT> lines = LayOutLines(state, TextWidth(text));
  const int32_t line = LineOf(lines, caret);
  // Counted in characters, not pixels, and taken from the caret each time: passing through a line
  // of 3 characters from column 8 goes on at column 3.
  const int32_t column = caret - lines[static_cast<size_t>(line)].start;
  const auto onLine = [&](int32_t target) {
    // Beyond the first or last line the target is that line itself, so Up on the first line leaves
    // the caret in place.
    target = std::clamp(target, 0, static_cast<int32_t>(lines.size()) - 1);
    const int32_t start = lines[static_cast<size_t>(target)].start;
    return std::min(start + column, EndOfLine(lines, target));
  };
  const int32_t page = VisibleLines(text, font);
  switch (key) {
    case VK_LEFT:
      return std::max(0, caret - 1);
    case VK_RIGHT:
      return std::min(size, caret + 1);
    case VK_UP:
      return onLine(line - 1);
    case VK_DOWN:
      return onLine(line + 1);
    case VK_PRIOR:
      return onLine(line - page);
    case VK_NEXT:
      return onLine(line + page);
    case VK_HOME:
      // Home and End stay on the shown line, wrapped or not; with Control they go to the ends of
      // the whole text.
      return control ? 0 : lines[static_cast<size_t>(line)].start;
    case VK_END:
      return control ? size : EndOfLine(lines, line);
    default:
      return -1;
  }
}

void OnKeyDown(HWND window, EditStateT* state, uint16_t key) {
  if (key == VK_DELETE) {
    if ((StyleOf(window) & ES_READONLY) != 0) return;
    if (state->anchor == state->caret) {
      if (state->caret >= state->text.Size()) return;
      // With nothing selected, the character after the caret is selected first, so that one path
      // does all removal.
      state->anchor = state->caret + 1;
    }
    ReplaceSelection(window, state, "", 0);
    return;
  }
  const int32_t caret = MovedCaret(window, *state, key);
  // A key that moves nothing leaves the selection as it is.
  if (caret < 0) return;
  // The high bit of the key state means the key is down.
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  int32_t anchor = caret;
  if (shift) {
    // The anchor stays while the caret moves, which extends or shrinks the selection.
    anchor = state->anchor;
  } else if (state->anchor != state->caret && (key == VK_LEFT || key == VK_RIGHT)) {
    // An arrow collapses a selection at its own end.
    const int32_t edge = key == VK_LEFT ? std::min(state->anchor, state->caret)
                                        : std::max(state->anchor, state->caret);
    // With 2 to 6 selected, Left goes to 2 and Right to 6, not one character on from the caret.
    SetSelection(window, state, edge, edge);
    return;
  }
  SetSelection(window, state, anchor, caret);
}

void OnChar(HWND window, EditStateT* state, char c) {
  const uint32_t style = StyleOf(window);
  if ((style & ES_READONLY) != 0) return;
  if (c == '\b') {
    if (state->anchor == state->caret) {
      if (state->caret == 0) return;
      // As with Delete, but the character before the caret becomes the selection.
      state->anchor = state->caret - 1;
    }
    ReplaceSelection(window, state, "", 0);
    return;
  }
  if (c == '\r' || c == '\n') {
    if ((style & ES_MULTILINE) != 0 && (style & ES_WANTRETURN) != 0) {
      // Stored as a pair, as multi-line text is on this platform; LayOutLines leaves the carriage
      // return out of the line.
      ReplaceSelection(window, state, "\r\n", 2);
    }
    return;
  }
  // Compared as unsigned, since bytes from 0x80 up may be negative as char and would be dropped as
  // control characters.
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return;
  ReplaceSelection(window, state, &c, 1);
}

// Draws count characters of text, the first at (x, y), in the selection's
// colours where they fall inside [selStart, selEnd); positions are where
// each character of the text begins.
void DrawRun(HDC dc, const EditStateT& state, const char* text, int32_t first, int32_t count,
             int32_t x, int32_t y, const std::vector<int32_t>& positions, int32_t selStart,
             int32_t selEnd, bool enabled) {
  // The run is copied so that the mask can replace it without changing the text; the mask
  // overwrites the copied characters of a password before anything is drawn.
  std::vector<char> shown(text + first, text + first + count);
  if (state.passwordChar != 0) std::fill(shown.begin(), shown.end(), state.passwordChar);
  const COLORREF normal = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  for (int32_t i = 0; i < count;) {
    // Without the focus the selection is kept but not shown.
    const bool selected = state.focused && first + i >= selStart && first + i < selEnd;
    int32_t j = i;
    // Takes in characters as long as they are all selected or all not: 10 characters with 3 to 6
    // selected are drawn as 0 to 2, 3 to 5 and 6 to 9.
    while (j < count &&
           (state.focused && first + j >= selStart && first + j < selEnd) == selected) {
      ++j;
    }
    if (selected) {
      (void)SetBkMode(dc, OPAQUE);
      (void)SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
      (void)SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      (void)SetBkMode(dc, TRANSPARENT);
      (void)SetTextColor(dc, normal);
    }
    // Each piece starts where the measured positions put it, so colours, caret and clicks agree on
    // the same places.
    const int32_t offset =
        positions[static_cast<size_t>(first + i)] - positions[static_cast<size_t>(first)];
    (void)TextOutA(dc, x + offset, y, shown.data() + i, j - i);
    i = j;
  }
}

void PaintEdit(HWND window, EditStateT* state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  const uint32_t style = StyleOf(window);
  const bool enabled = IsWindowEnabled(window) != 0;
  RECT client;
  (void)GetClientRect(window, &client);
  // A disabled or read-only edit has the grey of the dialog face as its background.
  FillSolid(dc, client,
            GetSysColor(enabled && (style & ES_READONLY) == 0 ? COLOR_WINDOW : COLOR_BTNFACE));
  const HGDIOBJ old = SelectObject(dc, ControlFont(state->font));
  const FontSizeT font = MeasureFont(state->font);
  const RECT text = TextRect(window, *state);
  const int32_t selStart = std::min(state->anchor, state->caret);
  const int32_t selEnd = std::max(state->anchor, state->caret);
  const char* bytes = state->text.Data();
  const std::vector<int32_t> positions = PositionsOf(*state);
  const auto at = [&positions](int32_t offset) { return positions[static_cast<size_t>(offset)]; };
  if (IsMultiLine(window)) {
    const std::vector<LineT> lines = LayOutLines(*state, TextWidth(text));
    const int32_t visible = VisibleLines(text, font);
    const int32_t caretLine = LineOf(lines, state->caret);
    for (int32_t i = 0; i < visible; ++i) {
      const int32_t index = state->topLine + i;
      // Fewer lines than fit leave the rest of the background empty.
      if (index >= static_cast<int32_t>(lines.size())) break;
      const LineT& line = lines[static_cast<size_t>(index)];
      const int32_t y = text.top + i * font.lineHeight;
      DrawRun(dc, *state, bytes, line.start, line.length, text.left, y, positions, selStart, selEnd,
              enabled);
      // The caret is a bar one pixel wide, painted with the text. An offset at a wrap would fit
      // two lines, so only the line chosen by LineOf draws it.
      if (state->focused && index == caretLine) {
        const int32_t x = text.left + at(state->caret) - at(line.start);
        FillSolid(dc, RECT{x, y, x + 1, y + font.lineHeight}, GetSysColor(COLOR_WINDOWTEXT));
      }
    }
    if (HasScrollBar(window)) {
      DrawScrollBar(dc, ScrollBarOf(window, *state, static_cast<int32_t>(lines.size()), visible));
    }
  } else {
    // A single line is centred in the height; if the font is higher than the control, it starts at
    // the top.
    const int32_t y = text.top + std::max(0, (text.bottom - text.top - font.lineHeight) / 2);
    // The characters that begin inside the width.
    int32_t shown = 0;
    // The last character may begin inside the width and end beyond it.
    while (state->firstColumn + shown < state->text.Size() &&
           at(state->firstColumn + shown) - at(state->firstColumn) < TextWidth(text)) {
      ++shown;
    }
    if (shown > 0) {
      DrawRun(dc, *state, bytes, state->firstColumn, shown, text.left, y, positions, selStart,
              selEnd, enabled);
    }
    if (state->focused) {
      const int32_t x = text.left + at(state->caret) - at(state->firstColumn);
      FillSolid(dc, RECT{x, y, x + 1, y + font.lineHeight}, GetSysColor(COLOR_WINDOWTEXT));
    }
  }
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)EndPaint(window, &paint);
}

// The character offset nearest to a point of the client area.
int32_t OffsetAt(HWND window, const EditStateT& state, int32_t x, int32_t y) {
  const FontSizeT font = MeasureFont(state.font);
  const RECT text = TextRect(window, state);
  const std::vector<int32_t> positions = PositionsOf(state);
  // Past a character once the point is beyond its middle.
  const auto nearest = [&](int32_t start, int32_t end) {
    const int32_t dx = x - text.left;
    int32_t offset = start;
    // The end is returned when the point lies behind the last character, and start when it lies
    // left of the text.
    while (offset < end) {
      const int32_t left =
          positions[static_cast<size_t>(offset)] - positions[static_cast<size_t>(start)];
      const int32_t right =
          positions[static_cast<size_t>(offset) + 1] - positions[static_cast<size_t>(start)];
      // With a first character 10 pixels wide, 4 pixels in gives 4 + 5 < 10 and stays before it,
      // while 5 pixels in moves past it.
      if (dx + (right - left) / 2 < right) break;
      ++offset;
    }
    return offset;
  };
  if (!IsMultiLine(window)) return nearest(state.firstColumn, state.text.Size());
  const std::vector<LineT> lines = LayOutLines(state, TextWidth(text));
  // Points above or below the lines take the nearest line; the upper bound is at least 0 because
  // there is always a line.
  const int32_t index = std::clamp(state.topLine + (y - text.top) / font.lineHeight, 0,
                                   static_cast<int32_t>(lines.size()) - 1);
  const LineT& line = lines[static_cast<size_t>(index)];
  return nearest(line.start, line.start + line.length);
}

void OnClick(HWND window, EditStateT* state, int32_t x, int32_t y) {
  RECT client;
  (void)GetClientRect(window, &client);
  // The bar lies inside the client area, so it is tested before the point is taken as a place in
  // the text.
  if (HasScrollBar(window) && x >= client.right - GetSystemMetrics(SM_CXVSCROLL)) {
    const FontSizeT font = MeasureFont(state->font);
    const RECT text = TextRect(window, *state);
    const int32_t lines = static_cast<int32_t>(LayOutLines(*state, TextWidth(text)).size());
    const int32_t visible = VisibleLines(text, font);
    const int32_t hit = ScrollBarHit(ScrollBarOf(window, *state, lines, visible), y);
    // A hit of 1 or -1 moves one line; other values are halved and count in pages, so 2 with 5
    // visible lines moves 5 and 0 moves nothing.
    const int32_t step = hit == -1 || hit == 1 ? hit : hit / 2 * visible;
    // Scrolling ends with the last line at the bottom, and stays at 0 when all lines fit. The
    // caret is left where it is.
    state->topLine = std::clamp(state->topLine + step, 0, std::max(0, lines - visible));
    (void)InvalidateRect(window, nullptr, 0);
    return;
  }
  const int32_t offset = OffsetAt(window, *state, x, y);
  SetSelection(window, state, offset, offset);
}

}  // namespace

LRESULT EditProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Handled before the common messages, because the state they and the switch work on is made
  // here.
  if (message == WM_NCCREATE) {
    auto* made = new EditStateT();
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    if (create != nullptr && create->lpszName != nullptr) {
      made->text.Assign(create->lpszName, static_cast<int32_t>(std::strlen(create->lpszName)));
    }
    if ((create != nullptr && (create->style & ES_PASSWORD) != 0)) made->passwordChar = '*';
    // The window record keeps no copy of the text.
    if (WindowT* record = Peek(window)) {
      // Clearing a string only sets its length, so the bytes are overwritten first and the memory
      // is given back after.
      if (!record->text.empty()) explicit_bzero(record->text.data(), record->text.size());
      record->text.clear();
      record->text.shrink_to_fit();
    }
    // From here on the window holds the state, and ControlState finds it.
    SetControlState(window, made);
    // A zero here would make the window's creation fail.
    return 1;
  }
  LRESULT result = 0;
  if (AnswerCommonMessage<EditStateT>(window, message, wParam, lParam, &result)) return result;
  EditStateT* state = ControlState<EditStateT>(window);
  switch (message) {
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      // A null text empties the edit.
      state->text.Assign(text != nullptr ? text : "",
                         text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0);
      // The old offsets may lie beyond the end of the new text, so caret and scroll place all
      // start again at 0.
      state->anchor = state->caret = 0;
      state->firstColumn = 0;
      state->topLine = 0;
      (void)InvalidateRect(window, nullptr, 0);
      return 1;
    }
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lParam);
      // Also keeps wParam - 1 from wrapping round to a huge length.
      if (buffer == nullptr || wParam == 0) return 0;
      // The buffer's size includes the zero: with 5 bytes, "window" is returned as "wind" and the
      // result is 4.
      const auto length = std::min(static_cast<size_t>(state->text.Size()), wParam - 1);
      std::memcpy(buffer, state->text.Data(), length);
      buffer[length] = '\0';
      return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH:
      return state->text.Size();
    case EM_GETSEL: {
      const auto start = static_cast<uint32_t>(std::min(state->anchor, state->caret));
      const auto end = static_cast<uint32_t>(std::max(state->anchor, state->caret));
      if (wParam != 0) *reinterpret_cast<uint32_t*>(wParam) = start;
      if (lParam != 0) *reinterpret_cast<uint32_t*>(lParam) = end;
      // The pointers receive full offsets, but the return value has 16 bits for each, so an offset
      // of 70000 is reported there as 65535.
      return MAKELPARAM(static_cast<uint16_t>(std::min(start, 0xFFFFu)),
                        static_cast<uint16_t>(std::min(end, 0xFFFFu)));
    }
    case EM_SETSEL: {
      const auto start = static_cast<int32_t>(static_cast<intptr_t>(wParam));
      const auto end = static_cast<int32_t>(lParam);
      // A negative start drops the selection at the caret; 0 with an end of -1 selects everything.
      // The caret goes to the end that was given, which scrolls it into view.
      if (start < 0) {
        SetSelection(window, state, state->caret, state->caret);
      } else {
        SetSelection(window, state, start, end < 0 ? state->text.Size() : end);
      }
      return 0;
    }
    case EM_REPLACESEL: {
      const char* text = reinterpret_cast<const char*>(lParam);
      // ES_READONLY is checked for keys only, so a program can still change a read-only edit
      // through this message.
      if (text != nullptr)
        ReplaceSelection(window, state, text, static_cast<int32_t>(std::strlen(text)));
      return 0;
    }
    case EM_LIMITTEXT:
      // Zero asks for the largest limit, which is one below the int32_t maximum so that the size
      // plus its zero still fits. Text already present is not cut.
      state->limit =
          wParam == 0 ? 0x7FFFFFFE : static_cast<int32_t>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
      return 0;
    case EM_SETPASSWORDCHAR: {
      state->passwordChar = static_cast<char>(wParam);
      // The style follows the character, so that code asking for ES_PASSWORD sees what is in
      // effect.
      const uint32_t style = StyleOf(window);
      (void)SetWindowLongA(
          window, GWL_STYLE,
          static_cast<LONG_PTR>(wParam != 0 ? style | ES_PASSWORD : style & ~ES_PASSWORD));
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      // Read as unsigned, so that a mask character such as 0xB7 comes back as 183 and not as a
      // negative number.
      return static_cast<unsigned char>(state->passwordChar);
    case EM_SETREADONLY: {
      const uint32_t style = StyleOf(window);
      (void)SetWindowLongA(
          window, GWL_STYLE,
          static_cast<LONG_PTR>(wParam != 0 ? style | ES_READONLY : style & ~ES_READONLY));
      return 1;
    }
    case EM_SETMARGINS: {
      const FontSizeT font = MeasureFont(state->font);
      // Must be tested first, since EC_USEFONTINFO contains the bits of both margin flags. A
      // character width of 7 gives margins of 3.
      if (wParam == EC_USEFONTINFO) {
        state->leftMargin = state->rightMargin = font.charWidth / 2;
      } else {
        // Only a margin whose flag is set changes; the left one is in the low word and the right
        // one in the high word.
        if ((wParam & EC_LEFTMARGIN) != 0)
          state->leftMargin = LOWORD(static_cast<uintptr_t>(lParam));
        if ((wParam & EC_RIGHTMARGIN) != 0)
          state->rightMargin = HIWORD(static_cast<uintptr_t>(lParam));
      }
      (void)InvalidateRect(window, nullptr, 0);
      return 0;
    }
    case EM_GETMARGINS:
      return MAKELPARAM(static_cast<uint16_t>(state->leftMargin),
                        static_cast<uint16_t>(state->rightMargin));
    case EM_GETLINECOUNT:
    case EM_GETFIRSTVISIBLELINE:
    case EM_LINESCROLL: {
      if (!IsMultiLine(window)) return message == EM_GETLINECOUNT ? 1 : 0;
      const FontSizeT font = MeasureFont(state->font);
      const RECT text = TextRect(window, *state);
      // The count is of lines as shown, so it depends on the width and font as well as on the line
      // breaks.
      const auto lines = static_cast<int32_t>(LayOutLines(*state, TextWidth(text)).size());
      if (message == EM_GETLINECOUNT) return lines;
      if (message == EM_GETFIRSTVISIBLELINE) return state->topLine;
      // lParam is a signed number of lines, negative for upwards; the range is the same as for the
      // scroll bar in OnClick.
      state->topLine = std::clamp(state->topLine + static_cast<int32_t>(lParam), 0,
                                  std::max(0, lines - VisibleLines(text, font)));
      (void)InvalidateRect(window, nullptr, 0);
      return 1;
    }
    case WM_SETFOCUS:
      // The flag decides whether PaintEdit shows the caret and the selection's colours.
      state->focused = true;
      (void)InvalidateRect(window, nullptr, 0);
      return 0;
    case WM_KILLFOCUS:
      state->focused = false;
      (void)InvalidateRect(window, nullptr, 0);
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(window, state, static_cast<uint16_t>(wParam));
      return 0;
    case WM_CHAR:
      OnChar(window, state, static_cast<char>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      (void)SetFocus(window);
      // Handlers run by SetFocus may destroy the edit and its state, so the pointer is checked
      // again before it is used.
      if (ControlState<EditStateT>(window) != state) return 0;
      // Cast to signed halves, so a point left of or above the client stays negative.
      OnClick(window, state, static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
              static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
      return 0;
    case WM_PAINT:
      PaintEdit(window, state);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace window_internal
