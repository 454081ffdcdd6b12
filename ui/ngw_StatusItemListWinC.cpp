// The progress screen's lists of status items.
#include "ui/ngw_StatusItemListWinC.h"

#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/window/Controls.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "ui/ngw_GUIStateC.h"

namespace {

// Paints a column of status items as text rows with a mark at the left of the finished ones, and
// an optional bracket that points to a neighbouring list. The items are not kept here: Paint asks
// the progress object for texts, current index and states at each repaint, so a change becomes
// visible when Show invalidates the window. Show also creates the window on first use and stores
// the bracket's range before that. The mark images are shared by the lists and loaded when one is
// constructed.
constexpr char kClassName[] = "wendMoorStatusListScreen";
constexpr int32_t kIconSize = 16;
constexpr int32_t kTextLeft = 20;

// The item marks. The module's "tick" and "cross" icons when it has them;
// otherwise the program draws its own: a green tick and a red cross on the
// button face.
struct MarksT {
  HICON tick = nullptr;
  HICON cross = nullptr;
  HICON pointer = nullptr;
  // The two bitmaps are filled in when the matching icon is missing, so DrawItemMark tries the
  // icon first.
  HBITMAP drawnTick = nullptr;
  HBITMAP drawnCross = nullptr;
};

HBITMAP DrawMark(bool tick) {
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, kIconSize, kIconSize);
  if (bitmap == nullptr) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all{0, 0, kIconSize, kIconSize};
  (void)FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  const COLORREF ink = tick ? RGB(0, 128, 0) : RGB(192, 0, 0);
  // The second pass repeats the strokes one pixel lower for the tick and one pixel to the right
  // for the cross, which makes them two pixels thick.
  for (int32_t thick = 0; thick < 2; ++thick) {
    if (tick) {
      // The short stroke runs from (3, 7) to (6, 10); the long one climbs from there to (12, 4).
      for (int32_t i = 0; i < 4; ++i) (void)SetPixelV(dc, 3 + i, 7 + i + thick, ink);
      for (int32_t i = 0; i < 7; ++i) (void)SetPixelV(dc, 6 + i, 10 - i + thick, ink);
    } else {
      // The two diagonals cross at (7, 7), between the corners (3, 3) and (11, 11).
      for (int32_t i = 0; i < 9; ++i) {
        (void)SetPixelV(dc, 3 + i + thick, 3 + i, ink);
        (void)SetPixelV(dc, 11 - i + thick, 3 + i, ink);
      }
    }
  }
  // The bitmap must leave this context before it is returned, since a bitmap can be selected into
  // one context at a time and DrawItemMark selects it again.
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)DeleteDC(dc);
  return bitmap;
}

// With LR_SHARED the system owns the icon, so it must not be destroyed here. The result is null
// when the module has no such icon.
HICON LoadMark(HINSTANCE instance, const char* name) {
  return static_cast<HICON>(
      LoadImageA(instance, name, IMAGE_ICON, kIconSize, kIconSize, LR_SHARED));
}

// Loaded once, at the class's registration, for the life of the process.
const MarksT& Marks(HINSTANCE instance) {
  // The initialiser runs on the first call; the instance passed to later calls has no effect.
  static const MarksT* marks = [instance] {
    auto* loaded = new MarksT();
    loaded->tick = LoadMark(instance, "tick");
    loaded->cross = LoadMark(instance, "cross");
    loaded->pointer = LoadMark(instance, "pointer");
    if (loaded->tick == nullptr) loaded->drawnTick = DrawMark(true);
    if (loaded->cross == nullptr) loaded->drawnCross = DrawMark(false);
    return loaded;
  }();
  return *marks;
}

// Draws at x 0, where a mark 16 pixels wide ends before the text at 20. With neither icon nor
// bitmap the row simply has no mark.
void DrawItemMark(HDC dc, int32_t y, bool tick, const MarksT& marks) {
  HICON icon = tick ? marks.tick : marks.cross;
  if (icon != nullptr) {
    (void)DrawIcon(dc, 0, y, icon);
    return;
  }
  HBITMAP drawn = tick ? marks.drawnTick : marks.drawnCross;
  if (drawn == nullptr) return;
  HDC memory = CreateCompatibleDC(dc);
  const HGDIOBJ old = SelectObject(memory, drawn);
  (void)BitBlt(dc, 0, y, kIconSize, kIconSize, memory, 0, 0, SRCCOPY);
  if (old != nullptr) (void)SelectObject(memory, old);
  (void)DeleteDC(memory);
}

}  // namespace

// state is read at once for the line height and must not be null; progress is kept as a pointer
// and must outlive the painting.
ngw_StatusItemListWinC::ngw_StatusItemListWinC(ngw_GUIStateC* state,
                                               ngi_ProgressInteractionI* progress, int32_t list,
                                               int32_t spacingTenths, const RECT& rect)
    : ngw_MSWindowBaseC(state),
      progress_(progress),
      list_(list),
      extraSpace_(spacingTenths * state->normalLineHeight / 10),
      rect_(rect) {
  brush_ = GetSysColorBrush(COLOR_BTNFACE);
  if (ngw_RegisterClass(state, kClassName)) (void)Marks(state->instance);
}

ngw_StatusItemListWinC::~ngw_StatusItemListWinC() { DestroyChild(&window_, false); }

int32_t ngw_StatusItemListWinC::GetRowHeight() const {
  // With a line height of 13 and 2 tenths of spacing, the extra space is 26 / 10 = 2 and the row
  // 14 + 2 = 16 pixels.
  return state_->normalLineHeight * 14 / 13 + extraSpace_;
}

void ngw_StatusItemListWinC::Show(HWND parent, int32_t y1, int32_t y2) {
  y1_ = y1;
  y2_ = y2;
  // If creation fails, the range is kept and the next Show tries again.
  if (window_ == nullptr) {
    window_ = CreateChild(kClassName, 0, rect_, parent);
    if (window_ == nullptr) return;
  }
  (void)InvalidateRect(window_, nullptr, 1);
}

LRESULT ngw_StatusItemListWinC::WindowProc(HWND window, uint32_t message, WPARAM wParam,
                                           LPARAM lParam) {
  return ngw_PaintedWindowProc(
      window, message, wParam, lParam,
      [this](HDC dc, const PAINTSTRUCT& paint) { Paint(dc, paint.rcPaint); });
}

void ngw_StatusItemListWinC::Paint(HDC dc, const RECT& update) {
  RECT client{};
  (void)GetClientRect(window_, &client);
  const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  const HGDIOBJ oldBrush = SelectObject(dc, brush_);
  (void)FillRect(dc, &update, brush_);
  const HGDIOBJ oldFont = SelectObject(dc, state_->normalFont);
  (void)SetBkMode(dc, TRANSPARENT);
  (void)SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  const int32_t rowHeight = GetRowHeight();
  const int32_t current = progress_->GetCurrentItemIndex(list_);
  const bool marked = progress_->GetCurrentItemMark(list_);
  const MarksT& marks = Marks(state_->instance);
  bool measured = false;
  int32_t textRight = 0;
  int32_t middle = 0;
  const int32_t count = progress_->GetItemCount(list_);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t top = i * rowHeight;
    const RECT row{kTextLeft, top, client.right, top + rowHeight};
    (void)FillRect(dc, &row, brush_);
    // The font is chosen before both the drawing and the measuring below, so the measured width is
    // that of the bold text when the row is bold.
    const bool bold = i == current && !marked;
    (void)SelectObject(dc, bold ? state_->boldFont : state_->normalFont);
    const char* text = progress_->GetItemText(list_, i)->GetText();
    RECT textRect = row;
    (void)DrawTextA(dc, text, -1, &textRect, DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE);
    if (i == current) {
      // DT_CALCRECT draws nothing and sets the rectangle to the text's size; its right edge and
      // middle are where the bracket begins.
      RECT size = row;
      (void)DrawTextA(dc, text, -1, &size, DT_CALCRECT | DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE);
      textRight = size.right;
      middle = top + (size.bottom - size.top) / 2;
      measured = true;
    }
    if (i < current || (i == current && marked)) {
      DrawItemMark(dc, top, progress_->GetItemState(list_, i), marks);
    }
  }
  // measured stays false when the current index names no row, so there is then no item to start a
  // bracket from.
  if (measured && y2_ > 0) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
    const HGDIOBJ previous = SelectObject(dc, pen);
    // In a client area 200 pixels wide, w is 199 and the vertical line stands at x 196, with short
    // arms to the right edge at y1 and y2. LineTo leaves out its end point, so the last arm aims
    // at w + 1 to reach w.
    const int32_t w = client.right - 1;
    (void)MoveToEx(dc, textRight + 3, middle, nullptr);
    (void)LineTo(dc, w - 3, middle);
    (void)LineTo(dc, w - 3, y1_);
    (void)MoveToEx(dc, w, y1_, nullptr);
    (void)LineTo(dc, w - 3, y1_);
    (void)LineTo(dc, w - 3, y2_);
    (void)LineTo(dc, w + 1, y2_);
    // The pen is taken out of the context first, because a pen still selected cannot be deleted.
    if (previous != nullptr) (void)SelectObject(dc, previous);
    (void)DeleteObject(pen);
  }
  if (oldFont != nullptr) (void)SelectObject(dc, oldFont);
  if (oldBrush != nullptr) (void)SelectObject(dc, oldBrush);
  if (oldPen != nullptr) (void)SelectObject(dc, oldPen);
}
