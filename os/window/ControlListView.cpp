// The "SysListView32" control in report view: columns under a header,
// rows of texts (their own, or asked of the parent for the rows painted),
// check boxes as state images, one selection, a scroll bar.
//
// Every state change of an item goes through ChangeItemState: the parent
// may refuse it in LVN_ITEMCHANGING and hears of it in LVN_ITEMCHANGED,
// and may change other items (or this one) while it is told.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "os/window/ControlsCore.h"

namespace window_internal {

namespace {

// The column's position in the header is the index into an item's cells. While callback is true,
// text stays empty and CellText asks the parent instead.
struct CellT {
  std::string text;
  bool callback = false;
};

// The state holds the LVIS_ bits and, in its state image bits, the check box: image 0 has no box,
// 2 is checked, other values draw unchecked.
struct ItemT {
  std::vector<CellT> cells;  // column 0 first; missing cells are empty
  uint32_t state = 0;
  LPARAM param = 0;
};

struct ColumnT {
  std::string text;
  int32_t width = 0;
  int32_t format = LVCFMT_LEFT;
};

struct ListStateT {
  HFONT font = nullptr;
  std::vector<ColumnT> columns;
  std::vector<ItemT> items;
  uint32_t extended = 0;
  // ClampTop keeps this between 0 and the item count less the rows per page. Code that moves it or
  // removes items has to clamp again.
  int32_t top = 0;  // the first row shown
  bool focused = false;
};

constexpr size_t kTextRoom = 260;

uint32_t StyleOf(HWND window) { return static_cast<uint32_t>(GetWindowLongA(window, GWL_STYLE)); }

int32_t Count(const ListStateT& state) { return static_cast<int32_t>(state.items.size()); }

bool Valid(const ListStateT& state, int32_t item) { return item >= 0 && item < Count(state); }

// The geometry of the list as it is now.
struct GeometryT {
  RECT client;
  int32_t header = 0;     // height of the header
  int32_t rowHeight = 0;  // height of a row
  int32_t perPage = 0;    // rows wholly shown
  int32_t shown = 0;      // rows at least partly shown
  bool scrollBar = false;
  int32_t right = 0;  // right end of the rows (left of the scroll bar)
};

// Worked out afresh from the window, font and item count on each call, so a result goes stale once
// the list or the window changes.
GeometryT Geometry(HWND window, const ListStateT& state) {
  GeometryT g;
  (void)GetClientRect(window, &g.client);
  const FontSizeT font = MeasureFont(state.font);
  g.header = (StyleOf(window) & LVS_NOCOLUMNHEADER) != 0 ? 0 : font.lineHeight + 6;
  g.rowHeight = std::max(font.lineHeight + 3, kCheckBoxSize + 3);
  const int32_t height = std::max(0, g.client.bottom - g.header);
  // Rounds down here and up for shown: with 90 pixels below the header and rows of 16, perPage is
  // 5 and shown is 6. Scrolling counts whole rows, while painting also covers the cut-off one.
  g.perPage = height / g.rowHeight;
  g.shown = (height + g.rowHeight - 1) / g.rowHeight;
  // The bar takes width but no height, so perPage does not depend on whether the bar is there.
  g.scrollBar = Count(state) > g.perPage;
  g.right = g.client.right - (g.scrollBar ? GetSystemMetrics(SM_CXVSCROLL) : 0);
  return g;
}

ScrollBarT ScrollBarOf(const GeometryT& g, const ListStateT& state) {
  ScrollBarT bar;
  bar.rect = RECT{g.right, g.header, g.client.right, g.client.bottom};
  bar.total = Count(state);
  bar.visible = g.perPage;
  bar.top = state.top;
  return bar;
}

void ClampTop(HWND window, ListStateT* state) {
  const GeometryT g = Geometry(window, *state);
  // With 10 items and 4 per page, top can be at most 6. The inner max gives 0 when the items fit
  // on one page, which also keeps the clamp's bounds in order.
  state->top = std::clamp(state->top, 0, std::max(0, Count(*state) - g.perPage));
}

// Scrolls no further than needed: with 4 rows per page and top 0, item 9 gives 9 - 4 + 1 = 6, so
// rows 6 to 9 show. The max with 1 lets a window too low for a whole row put the item on top.
void EnsureVisible(HWND window, ListStateT* state, int32_t item) {
  if (!Valid(*state, item)) return;
  const GeometryT g = Geometry(window, *state);
  if (item < state->top) state->top = item;
  if (item >= state->top + std::max(1, g.perPage)) state->top = item - std::max(1, g.perPage) + 1;
  ClampTop(window, state);
  (void)InvalidateRect(window, nullptr, 0);
}

// The text of a cell, asked of the parent for a callback cell.
std::string CellText(HWND window, ListStateT* state, int32_t item, int32_t column) {
  // Rows and columns out of range read as empty text, so callers may pass an index they have not
  // checked. A row may have fewer cells than there are columns.
  if (!Valid(*state, item) || column < 0) return std::string();
  const ItemT& it = state->items[static_cast<size_t>(item)];
  if (static_cast<size_t>(column) >= it.cells.size()) return std::string();
  const CellT& cell = it.cells[static_cast<size_t>(column)];
  if (!cell.callback) return cell.text;
  char buffer[kTextRoom] = {};
  NMLVDISPINFOA info;
  info.item.mask = LVIF_TEXT;
  info.item.iItem = item;
  info.item.iSubItem = column;
  info.item.pszText = buffer;
  info.item.cchTextMax = static_cast<int32_t>(sizeof buffer);
  info.item.lParam = it.param;
  (void)NotifyParent(window, &info.hdr, LVN_GETDISPINFOA);
  // The callback marker is a special pointer value and not readable text, so it has to be caught
  // before anything reads through pszText.
  if (info.item.pszText == nullptr || info.item.pszText == LPSTR_TEXTCALLBACKA)
    return std::string();
  // The parent may have filled the buffer to its end without a terminator, so the length is
  // limited to the buffer's 260 bytes.
  if (info.item.pszText == buffer) return std::string(buffer, strnlen(buffer, sizeof buffer));
  // The parent may also point pszText at a string of its own. It is copied at once and must end in
  // a zero.
  return std::string(info.item.pszText);
}

// Writing column 2 of a row with one cell grows it to three, with cell 1 left empty. A null text
// empties the cell, and a negative column is ignored.
void SetCell(ItemT* item, int32_t column, const char* text) {
  if (column < 0) return;
  if (item->cells.size() <= static_cast<size_t>(column))
    item->cells.resize(static_cast<size_t>(column) + 1);
  CellT& cell = item->cells[static_cast<size_t>(column)];
  // Compared as a pointer, before any string is built from it, since the marker cannot be read.
  cell.callback = text == LPSTR_TEXTCALLBACKA;
  cell.text = cell.callback || text == nullptr ? std::string() : std::string(text);
}

// Changes the bits of mask to value. The parent may refuse (false). The
// other items give up the selection (single selection) and the focus
// first.
bool ChangeItemState(HWND window, int32_t item, uint32_t value, uint32_t mask);

// Changes one item in two steps: ask with LVN_ITEMCHANGING, then store and report with
// LVN_ITEMCHANGED. It does not touch other items; ChangeItemState does that before calling here.
// The result is false for a missing item or a refusal.
bool ApplyItemState(HWND window, int32_t item, uint32_t value, uint32_t mask) {
  ListStateT* state = ControlState<ListStateT>(window);
  if (state == nullptr || !Valid(*state, item)) return false;
  const uint32_t old = state->items[static_cast<size_t>(item)].state;
  // Bits outside mask survive: old 0x1001 with value 0x2 and mask 0x3 gives 0x1002, so a change of
  // selection leaves the check box image alone.
  const uint32_t wanted = (old & ~mask) | (value & mask);
  // Nothing would change, so the parent is not asked or told, and the call counts as done.
  if (wanted == old) return true;
  NMLISTVIEW change;
  change.iItem = item;
  change.uOldState = old;
  change.uNewState = wanted;
  change.uChanged = LVIF_STATE;
  change.lParam = state->items[static_cast<size_t>(item)].param;
  if (NotifyParent(window, &change.hdr, LVN_ITEMCHANGING) != 0) return false;
  // The parent may have changed the list meanwhile.
  state = ControlState<ListStateT>(window);
  // The control may be gone or the list shorter after the notification, so the state is fetched
  // and the index checked a second time.
  if (state == nullptr || !Valid(*state, item)) return false;
  ItemT& now = state->items[static_cast<size_t>(item)];
  // Computed again from the state as it is now. The parent may have changed other bits of this
  // item while it was asked, and storing wanted would undo them.
  const uint32_t before = now.state;
  now.state = (before & ~mask) | (value & mask);
  (void)InvalidateRect(window, nullptr, 0);
  // If the parent made this same change itself during LVN_ITEMCHANGING, that inner call has
  // already reported it, so no second LVN_ITEMCHANGED goes out.
  if (now.state == before) return true;
  NMLISTVIEW changed;
  changed.iItem = item;
  changed.uOldState = before;
  changed.uNewState = now.state;
  changed.uChanged = LVIF_STATE;
  changed.lParam = now.param;
  (void)NotifyParent(window, &changed.hdr, LVN_ITEMCHANGED);
  return true;
}

bool ChangeItemState(HWND window, int32_t item, uint32_t value, uint32_t mask) {
  ListStateT* state = ControlState<ListStateT>(window);
  if (state == nullptr || !Valid(*state, item)) return false;
  uint32_t clear = 0;
  // Tests mask and value together, so this applies when the bit is being set. Clearing a selection
  // leaves the other items alone.
  if ((mask & value & LVIS_SELECTED) != 0 && (StyleOf(window) & LVS_SINGLESEL) != 0) {
    clear |= LVIS_SELECTED;
  }
  // The focus is exclusive whatever the style, unlike the selection, which is exclusive under
  // LVS_SINGLESEL.
  if ((mask & value & LVIS_FOCUSED) != 0) clear |= LVIS_FOCUSED;
  if (clear != 0) {
    for (int32_t other = 0; other < Count(*state); ++other) {
      if (other == item) continue;
      // Items without the bits are skipped. In a list with one focused row, moving the focus
      // therefore notifies for the old row and the new one, not for the whole list.
      if ((state->items[static_cast<size_t>(other)].state & clear) == 0) continue;
      (void)ApplyItemState(window, other, 0, clear);
      // Each change tells the parent, who may destroy the control or remove items, so the pointer
      // is fetched again and the loop reads the count anew on every turn.
      state = ControlState<ListStateT>(window);
      if (state == nullptr) return false;
    }
  }
  return ApplyItemState(window, item, value, mask);
}

// The search begins after start, so -1 begins at row 0. An item must have all the wanted bits;
// with neither flag given, every item matches and the next row is returned. The result is -1 when
// none is left.
int32_t NextItem(const ListStateT& state, int32_t start, LPARAM flags) {
  uint32_t wanted = 0;
  if ((flags & LVNI_FOCUSED) != 0) wanted |= LVIS_FOCUSED;
  if ((flags & LVNI_SELECTED) != 0) wanted |= LVIS_SELECTED;
  for (int32_t i = std::max(0, start + 1); i < Count(state); ++i) {
    if ((state.items[static_cast<size_t>(i)].state & wanted) == wanted) return i;
  }
  return -1;
}

// The column-0 left edge of the check box and of the text.
int32_t CheckBoxLeft() { return 2; }
int32_t TextLeft(const ListStateT& state, const ItemT& item) {
  // A row gets a box when the extended style is on and its state image is not 0. HitTest and
  // PaintList use the same condition, so all three must change together.
  const bool box = (state.extended & LVS_EX_CHECKBOXES) != 0 && STATEIMAGEINDEX(item.state) != 0;
  return box ? CheckBoxLeft() + kCheckBoxSize + 4 : 4;
}

int32_t HitTest(HWND window, ListStateT* state, POINT point, uint32_t* flags) {
  const GeometryT g = Geometry(window, *state);
  *flags = LVHT_NOWHERE;
  if (point.y < g.header || point.x < 0 || point.x >= g.right || point.y >= g.client.bottom) {
    return -1;
  }
  // With top 3, a header of 20 and rows of 16, y = 55 gives 3 + 35 / 16 = 5. The checks above keep
  // the header and negative offsets out of this division.
  const int32_t item = state->top + (point.y - g.header) / g.rowHeight;
  if (!Valid(*state, item)) return -1;
  int32_t columnsRight = 0;
  for (const ColumnT& column : state->columns) columnsRight += column.width;
  const ItemT& it = state->items[static_cast<size_t>(item)];
  // The box is tested before the label because it lies inside column 0. Its whole row height
  // counts as a hit, not just the drawn square.
  if ((state->extended & LVS_EX_CHECKBOXES) != 0 && STATEIMAGEINDEX(it.state) != 0 &&
      point.x >= CheckBoxLeft() && point.x < CheckBoxLeft() + kCheckBoxSize) {
    *flags = LVHT_ONITEMSTATEICON;
  } else if (point.x < columnsRight || (state->extended & LVS_EX_FULLROWSELECT) != 0) {
    *flags = LVHT_ONITEMLABEL;
  } else {
    // Right of the last column a row is hit only with LVS_EX_FULLROWSELECT. Otherwise the point
    // counts as empty space, and flags stay LVHT_NOWHERE.
    return -1;
  }
  return item;
}

// Image 2 becomes 1 and any other image becomes 2. The change goes through ChangeItemState, so the
// parent can refuse it. An item of -1, as when no row has the focus, does nothing.
void ToggleCheck(HWND window, ListStateT* state, int32_t item) {
  if ((state->extended & LVS_EX_CHECKBOXES) == 0 || !Valid(*state, item)) return;
  const uint32_t image = STATEIMAGEINDEX(state->items[static_cast<size_t>(item)].state);
  (void)ChangeItemState(window, item, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2),
                        LVIS_STATEIMAGEMASK);
}

// Sets both bits in one change, so the parent hears of the item once. The state is fetched afresh
// for scrolling because the notifications may have destroyed the control.
void SelectAndFocus(HWND window, int32_t item) {
  (void)ChangeItemState(window, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  if (ListStateT* state = ControlState<ListStateT>(window)) EnsureVisible(window, state, item);
}

// The item may be -1, for a click on no row. The point is in client coordinates.
void SendActivate(HWND window, uint32_t code, int32_t item, POINT point) {
  NMITEMACTIVATE activate;
  activate.iItem = item;
  activate.ptAction = point;
  (void)NotifyParent(window, &activate.hdr, code);
}

void OnKeyDown(HWND window, ListStateT* state, uint16_t key) {
  const GeometryT g = Geometry(window, *state);
  const int32_t count = Count(*state);
  const int32_t focus = NextItem(*state, -1, LVNI_FOCUSED);
  // One row less than a page, so a row of the old page stays in view: with 10 per page and the
  // focus on 3, page down goes to 12. At least 1, so the key still moves in a low window.
  const int32_t page = std::max(1, g.perPage - 1);
  int32_t target = -1;
  switch (key) {
    case VK_DOWN:
      target = focus < 0 ? 0 : focus + 1;
      break;
    case VK_UP:
      target = focus < 0 ? 0 : focus - 1;
      break;
    case VK_NEXT:
      target = focus < 0 ? 0 : focus + page;
      break;
    case VK_PRIOR:
      target = focus < 0 ? 0 : focus - page;
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = count - 1;
      break;
    case VK_SPACE:
      ToggleCheck(window, state, focus);
      return;
    case VK_RETURN: {
      NMHDR header;
      (void)NotifyParent(window, &header, NM_RETURN);
      return;
    }
    default:
      return;
  }
  // An empty list has no row to go to, and the clamp below would get an upper bound of -1, under
  // its lower one.
  if (count == 0) return;
  target = std::clamp(target, 0, count - 1);
  const uint32_t both = LVIS_SELECTED | LVIS_FOCUSED;
  // At the first or last row the clamped target is often the current row. Skipping it then avoids
  // needless work and scrolling.
  if ((state->items[static_cast<size_t>(target)].state & both) != both) {
    SelectAndFocus(window, target);
  }
}

void OnMouse(HWND window, ListStateT* state, uint32_t message, LPARAM lParam) {
  // The halves are read as signed 16-bit numbers, so that a point left of or above the client area
  // comes out negative and not near 65535.
  const POINT point{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                    static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))};
  (void)SetFocus(window);
  // SetFocus makes this control notify its parent through WM_SETFOCUS, and the parent may destroy
  // the control there, so the old pointer is not used again.
  state = ControlState<ListStateT>(window);
  if (state == nullptr) return;
  const GeometryT g = Geometry(window, *state);
  if (g.scrollBar && point.x >= g.right && point.y >= g.header) {
    if (message == WM_RBUTTONDOWN) return;
    const int32_t hit = ScrollBarHit(ScrollBarOf(g, *state), point.y);
    // A hit of -1 or 1 moves one row. A hit of 2 gives 2 / 2 = 1 page, and -2 one page back; 0
    // moves nothing. ClampTop then corrects any overshoot.
    const int32_t step = hit == -1 || hit == 1 ? hit : hit / 2 * std::max(1, g.perPage);
    state->top += step;
    ClampTop(window, state);
    (void)InvalidateRect(window, nullptr, 0);
    return;
  }
  uint32_t flags = 0;
  const int32_t item = HitTest(window, state, point, &flags);
  // A double click toggles as well, so two quick clicks on a box toggle it twice. The right button
  // selects the row without toggling.
  if (item >= 0 && flags == LVHT_ONITEMSTATEICON && message != WM_RBUTTONDOWN) {
    ToggleCheck(window, state, item);
  }
  if (item >= 0) SelectAndFocus(window, item);
  // Sent after the selection has changed, so a parent handling the click finds the new selection.
  // Clicks on empty space are sent too, with item -1.
  const uint32_t code = message == WM_RBUTTONDOWN     ? NM_RCLICK
                        : message == WM_LBUTTONDBLCLK ? NM_DBLCLK
                                                      : NM_CLICK;
  SendActivate(window, code, item, point);
}

// Callback cells call the parent in the middle of painting, so state is fetched again after each
// cell. If the control has gone, both loops end, but the font is still put back and EndPaint still
// runs.
void PaintList(HWND window, ListStateT* state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  const GeometryT g = Geometry(window, *state);
  const bool enabled = IsWindowEnabled(window) != 0;
  FillSolid(dc, g.client, GetSysColor(COLOR_WINDOW));
  const HGDIOBJ old = SelectObject(dc, ControlFont(state->font));
  (void)SetBkMode(dc, TRANSPARENT);
  if (g.header > 0) {
    int32_t x = 0;
    // Runs one step past the last column to paint the rest of the header: columns of 100 and 50 in
    // a client width of 200 leave a filler of 50.
    for (size_t c = 0; c <= state->columns.size(); ++c) {
      const bool filler = c == state->columns.size();
      const int32_t width = filler ? std::max(0, g.client.right - x) : state->columns[c].width;
      const RECT cell{x, 0, x + width, g.header};
      FillSolid(dc, cell, GetSysColor(COLOR_BTNFACE));
      if (width > 0) DrawRaisedFrame(dc, cell);
      if (!filler) {
        RECT text{x + 4, 0, x + width - 4, g.header};
        (void)SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        (void)DrawTextA(dc, state->columns[c].text.c_str(), -1, &text,
                        DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      }
      x += width;
    }
  }
  const bool fullRow = (state->extended & LVS_EX_FULLROWSELECT) != 0;
  for (int32_t row = 0; row < g.shown; ++row) {
    const int32_t item = state->top + row;
    if (!Valid(*state, item)) break;
    const int32_t y = g.header + row * g.rowHeight;
    // Copied before the cells are read, so the row keeps one look even if the parent changes the
    // item while giving its texts.
    const uint32_t itemState = state->items[static_cast<size_t>(item)].state;
    // Without the focus, a selection shows only under LVS_SHOWSELALWAYS, and then in the button
    // face colour instead of the highlight.
    const bool selected = (itemState & LVIS_SELECTED) != 0 &&
                          (state->focused || (StyleOf(window) & LVS_SHOWSELALWAYS) != 0);
    const COLORREF selectedBack = GetSysColor(state->focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
    const COLORREF selectedText =
        GetSysColor(state->focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    const COLORREF text = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    int32_t x = 0;
    int32_t rowRight = 0;
    for (const ColumnT& column : state->columns) rowRight += column.width;
    if (selected && fullRow) {
      FillSolid(dc, RECT{0, y, std::min(rowRight, g.right), y + g.rowHeight}, selectedBack);
    }
    for (size_t c = 0; c < state->columns.size(); ++c) {
      const int32_t width = state->columns[c].width;
      int32_t left = x + 4;
      if (c == 0) {
        const ItemT& it = state->items[static_cast<size_t>(item)];
        if ((state->extended & LVS_EX_CHECKBOXES) != 0 && STATEIMAGEINDEX(it.state) != 0) {
          DrawCheckBox(dc, x + CheckBoxLeft(), y + (g.rowHeight - kCheckBoxSize) / 2,
                       STATEIMAGEINDEX(it.state) == 2, enabled);
        }
        left = x + TextLeft(*state, it);
      }
      const std::string cell = CellText(window, state, item, static_cast<int32_t>(c));
      state = ControlState<ListStateT>(window);
      if (state == nullptr) break;
      // Cut at the scroll bar's left edge. A column that is too narrow, or lies beyond that edge,
      // gives right <= left, and its text is not drawn.
      RECT r{left, y, std::min(x + width, g.right) - 2, y + g.rowHeight};
      if (selected && !fullRow && c == 0) {
        FillSolid(dc, RECT{left - 2, y, r.right + 2, r.bottom}, selectedBack);
      }
      (void)SetTextColor(dc, selected && (fullRow || c == 0) ? selectedText : text);
      if (r.right > r.left) {
        uint32_t format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        if (state->columns[c].format == LVCFMT_RIGHT) format |= DT_RIGHT;
        if (state->columns[c].format == LVCFMT_CENTER) format |= DT_CENTER;
        (void)DrawTextA(dc, cell.c_str(), -1, &r, format);
      }
      x += width;
    }
    // The break above leaves just the column loop; this one ends the rows before state is read
    // again.
    if (state == nullptr) break;
    if (state->focused && (itemState & LVIS_FOCUSED) != 0) {
      DrawFocusDots(dc, RECT{0, y, std::min(std::max(rowRight, 1), g.right), y + g.rowHeight});
    }
  }
  if (state != nullptr && g.scrollBar) DrawScrollBar(dc, ScrollBarOf(g, *state));
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)EndPaint(window, &paint);
}

LRESULT InsertColumn(ListStateT* state, WPARAM index, const LVCOLUMNA* column) {
  if (column == nullptr) return -1;
  ColumnT made;
  if ((column->mask & LVCF_TEXT) != 0 && column->pszText != nullptr) made.text = column->pszText;
  if ((column->mask & LVCF_WIDTH) != 0) made.width = std::max(0, column->cx);
  // Keeps the two alignment bits, so that painting can compare the format directly with
  // LVCFMT_RIGHT and LVCFMT_CENTER.
  if ((column->mask & LVCF_FMT) != 0) made.format = column->fmt & 0x3;
  // An index past the end appends: 99 with three columns inserts at 3, and 3 is returned.
  const size_t at = std::min(static_cast<size_t>(index), state->columns.size());
  state->columns.insert(state->columns.begin() + static_cast<std::ptrdiff_t>(at), made);
  return static_cast<LRESULT>(at);
}

LRESULT InsertItem(HWND window, ListStateT* state, const LVITEMA* item) {
  // A row is created through its column 0. The other cells are filled later by LVM_SETITEMA or
  // LVM_SETITEMTEXTA.
  if (item == nullptr || item->iSubItem != 0) return -1;
  ItemT made;
  SetCell(&made, 0, (item->mask & LVIF_TEXT) != 0 ? item->pszText : "");
  // A new row's starting state is stored directly, without LVN_ITEMCHANGING or LVN_ITEMCHANGED.
  if ((item->mask & LVIF_STATE) != 0) made.state = item->state & item->stateMask;
  if ((item->mask & LVIF_PARAM) != 0) made.param = item->lParam;
  // The index returned may differ from the one asked for: any index beyond the count appends the
  // row.
  const int32_t at = std::clamp(item->iItem, 0, Count(*state));
  state->items.insert(state->items.begin() + at, std::move(made));
  (void)InvalidateRect(window, nullptr, 0);
  return at;
}

}  // namespace

LRESULT ListViewProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (AnswerCommonMessage<ListStateT>(window, message, wParam, lParam, &result)) return result;
  ListStateT* state = ControlState<ListStateT>(window);
  switch (message) {
    case WM_SIZE:
      // A taller window shows more rows: with 10 items, going from 4 to 8 per page pulls top from
      // 6 back to 2, so no blank rows are left at the end.
      ClampTop(window, state);
      return 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const uint32_t previous = state->extended;
      // A wParam of 0 means all bits are replaced. Otherwise just the masked ones change: 0x20
      // with mask and value 0x4 becomes 0x24.
      const uint32_t mask = wParam == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(wParam);
      state->extended = (previous & ~mask) | (static_cast<uint32_t>(lParam) & mask);
      (void)InvalidateRect(window, nullptr, 0);
      return previous;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return state->extended;
    case LVM_INSERTCOLUMNA: {
      const LRESULT at = InsertColumn(state, wParam, reinterpret_cast<const LVCOLUMNA*>(lParam));
      (void)InvalidateRect(window, nullptr, 0);
      return at;
    }
    case LVM_SETCOLUMNA: {
      const auto* column = reinterpret_cast<const LVCOLUMNA*>(lParam);
      if (column == nullptr || wParam >= state->columns.size()) return 0;
      ColumnT& c = state->columns[wParam];
      if ((column->mask & LVCF_TEXT) != 0)
        c.text = column->pszText != nullptr ? column->pszText : "";
      if ((column->mask & LVCF_WIDTH) != 0) c.width = std::max(0, column->cx);
      if ((column->mask & LVCF_FMT) != 0) c.format = column->fmt & 0x3;
      (void)InvalidateRect(window, nullptr, 0);
      return 1;
    }
    case LVM_GETCOLUMNA: {
      auto* column = reinterpret_cast<LVCOLUMNA*>(lParam);
      if (column == nullptr || wParam >= state->columns.size()) return 0;
      const ColumnT& c = state->columns[wParam];
      if ((column->mask & LVCF_WIDTH) != 0) column->cx = c.width;
      if ((column->mask & LVCF_FMT) != 0) column->fmt = c.format;
      if ((column->mask & LVCF_TEXT) != 0 && column->pszText != nullptr && column->cchTextMax > 0) {
        // Leaves room for the terminator: with cchTextMax 5, a text of 6 characters is cut to 4
        // and a zero follows.
        const size_t length = std::min(c.text.size(), static_cast<size_t>(column->cchTextMax) - 1);
        std::copy_n(c.text.data(), length, column->pszText);
        column->pszText[length] = '\0';
      }
      return 1;
    }
    case LVM_GETCOLUMNWIDTH:
      return wParam < state->columns.size() ? state->columns[wParam].width : 0;
    case LVM_SETCOLUMNWIDTH:
      if (wParam >= state->columns.size()) return 0;
      // The low word is read as signed, so 0xFFFF is -1 and is stored as 0. Widths are never
      // stored negative, which the sums in HitTest and PaintList rely on.
      state->columns[wParam].width = std::max(
          0, static_cast<int32_t>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)))));
      (void)InvalidateRect(window, nullptr, 0);
      return 1;
    case LVM_GETITEMCOUNT:
      return Count(*state);
    case LVM_SETITEMCOUNT:
      // Reserves memory and leaves the number of items as it is. The cap of 16777216 bounds what
      // one message can ask for.
      state->items.reserve(static_cast<size_t>(std::min<WPARAM>(wParam, 1u << 24)));
      return 1;
    case LVM_INSERTITEMA:
      return InsertItem(window, state, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_DELETEITEM:
      if (!Valid(*state, static_cast<int32_t>(wParam))) return 0;
      state->items.erase(state->items.begin() + static_cast<std::ptrdiff_t>(wParam));
      // Removing a row can leave top too large: with 4 per page, going from 10 items to 9 lowers
      // its limit from 6 to 5.
      ClampTop(window, state);
      (void)InvalidateRect(window, nullptr, 0);
      return 1;
    case LVM_DELETEALLITEMS:
      state->items.clear();
      state->top = 0;
      (void)InvalidateRect(window, nullptr, 0);
      return 1;
    case LVM_SETITEMA: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      if (item == nullptr || !Valid(*state, item->iItem)) return 0;
      ItemT& it = state->items[static_cast<size_t>(item->iItem)];
      if ((item->mask & LVIF_TEXT) != 0) SetCell(&it, item->iSubItem, item->pszText);
      if ((item->mask & LVIF_PARAM) != 0 && item->iSubItem == 0) it.param = item->lParam;
      (void)InvalidateRect(window, nullptr, 0);
      // Done last because it notifies the parent, who may change the list and leave the reference
      // it dangling. A refusal returns 0, but the text and param set above stay.
      if ((item->mask & LVIF_STATE) != 0 && item->iSubItem == 0) {
        return ChangeItemState(window, item->iItem, item->state, item->stateMask) ? 1 : 0;
      }
      return 1;
    }
    case LVM_GETITEMA: {
      auto* item = reinterpret_cast<LVITEMA*>(lParam);
      if (item == nullptr || !Valid(*state, item->iItem)) return 0;
      const ItemT& it = state->items[static_cast<size_t>(item->iItem)];
      if ((item->mask & LVIF_STATE) != 0) item->state = it.state & item->stateMask;
      if ((item->mask & LVIF_PARAM) != 0) item->lParam = it.param;
      if ((item->mask & LVIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
        // May call the parent for a callback cell, so the state and param are copied out of the
        // item before this.
        const std::string text = CellText(window, state, item->iItem, item->iSubItem);
        const size_t length = std::min(text.size(), static_cast<size_t>(item->cchTextMax) - 1);
        std::copy_n(text.data(), length, item->pszText);
        item->pszText[length] = '\0';
      }
      return 1;
    }
    case LVM_SETITEMTEXTA: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      if (item == nullptr || !Valid(*state, static_cast<int32_t>(wParam))) return 0;
      SetCell(&state->items[wParam], item->iSubItem, item->pszText);
      (void)InvalidateRect(window, nullptr, 0);
      return 1;
    }
    case LVM_GETITEMTEXTA: {
      auto* item = reinterpret_cast<LVITEMA*>(lParam);
      if (item == nullptr || item->pszText == nullptr || item->cchTextMax <= 0) return 0;
      // CellText checks the row and column, so a bad index gives an empty text and a length of 0.
      // The length returned leaves out the terminator.
      const std::string text =
          CellText(window, state, static_cast<int32_t>(wParam), item->iSubItem);
      const size_t length = std::min(text.size(), static_cast<size_t>(item->cchTextMax) - 1);
      std::copy_n(text.data(), length, item->pszText);
      item->pszText[length] = '\0';
      return static_cast<LRESULT>(length);
    }
    case LVM_SETITEMSTATE: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      if (item == nullptr) return 0;
      const auto index = static_cast<int32_t>(static_cast<intptr_t>(wParam));
      // An index of -1 applies the change to every row, one at a time, each with its own
      // notifications. The answer is 1 even if the parent refuses some of them.
      if (index == -1) {
        for (int32_t i = 0; i < Count(*state); ++i) {
          (void)ChangeItemState(window, i, item->state, item->stateMask);
          state = ControlState<ListStateT>(window);
          if (state == nullptr) return 0;
        }
        return 1;
      }
      if (!Valid(*state, index)) return 0;
      return ChangeItemState(window, index, item->state, item->stateMask) ? 1 : 0;
    }
    case LVM_GETITEMSTATE:
      if (!Valid(*state, static_cast<int32_t>(wParam))) return 0;
      return state->items[wParam].state & static_cast<uint32_t>(lParam);
    case LVM_GETNEXTITEM:
      return NextItem(*state, static_cast<int32_t>(static_cast<intptr_t>(wParam)), lParam);
    case LVM_GETSELECTEDCOUNT: {
      int32_t count = 0;
      for (const ItemT& item : state->items) count += (item.state & LVIS_SELECTED) != 0 ? 1 : 0;
      return count;
    }
    case LVM_HITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
      if (info == nullptr) return -1;
      // Reports the row and the part hit. The column is not worked out, so iSubItem is always 0.
      info->iItem = HitTest(window, state, info->pt, &info->flags);
      info->iSubItem = 0;
      return info->iItem;
    }
    case LVM_ENSUREVISIBLE:
      EnsureVisible(window, state, static_cast<int32_t>(wParam));
      return 1;
    case LVM_GETTOPINDEX:
      return state->top;
    case LVM_GETCOUNTPERPAGE:
      return Geometry(window, *state).perPage;
    case LVM_REDRAWITEMS:
      (void)InvalidateRect(window, nullptr, 0);
      return 1;
    case WM_SETFOCUS: {
      // PaintList reads this flag for the selection colours and the focus dots. It is set before
      // the parent is told, after which state is not used again.
      state->focused = true;
      (void)InvalidateRect(window, nullptr, 0);
      NMHDR header;
      (void)NotifyParent(window, &header, NM_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS: {
      state->focused = false;
      (void)InvalidateRect(window, nullptr, 0);
      NMHDR header;
      (void)NotifyParent(window, &header, NM_KILLFOCUS);
      return 0;
    }
    case WM_KEYDOWN:
      OnKeyDown(window, state, static_cast<uint16_t>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      OnMouse(window, state, message, lParam);
      return 0;
    case WM_PAINT:
      PaintList(window, state);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace window_internal
