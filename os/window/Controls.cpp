// The controls' registration, fonts, notifications and the drawing they
// share; LoadImageA.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <utility>

#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/window/Bitmap.h"
#include "os/window/ControlsCore.h"
#include "os/window/Resources.h"
#include "os/window/WindowCore.h"

namespace window_internal {

// Registers the five control classes and supplies what their window procedures share: the choice
// of font, text measuring, parent notifications and drawing. Drawing builds up from FillSolid
// through DrawRing to the two frames, which the check box and the scroll bar then use. ScrollParts
// computes one geometry for both painting and hit testing. The registration flag is the one piece
// of state kept here; the rest works from its arguments. LoadImageA picks a loader by type, module
// and flags, and its bitmap routes meet in LoadBitmapPath.
void EnsureControlClasses() {
  static std::atomic<bool> registered{false};
  // The exchange returns the earlier value, so one caller gets past this line and later ones
  // return at once.
  if (registered.exchange(true)) return;
  struct ClassRowT {
    const char* name;
    WNDPROC proc;
    int colour;
  };
  const ClassRowT rows[] = {
      {WC_STATICA, &StaticProc, COLOR_BTNFACE},      {WC_BUTTONA, &ButtonProc, COLOR_BTNFACE},
      {WC_EDITA, &EditProc, COLOR_WINDOW},           {WC_LISTVIEWA, &ListViewProc, COLOR_WINDOW},
      {TOOLTIPS_CLASSA, &ToolTipProc, COLOR_INFOBK},
  };
  for (const ClassRowT& row : rows) {
    WNDCLASSA wc;
    wc.lpfnWndProc = row.proc;
    // Room for one pointer: ControlState and SetControlState keep the control's state object at
    // offset 0 of these bytes.
    wc.cbWndExtra = static_cast<int32_t>(sizeof(void*));
    wc.hbrBackground = GetSysColorBrush(row.colour);
    wc.lpszClassName = row.name;
    (void)RegisterClassA(&wc);  // a class of that name made earlier stays
  }
}

HFONT ControlFont(HFONT font) {
  // A control may still hold a font that has since been deleted, so a handle that is no longer
  // live falls back like a null one.
  if (font != nullptr && IsLiveObject(font)) return font;
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

FontSizeT MeasureFont(HFONT font) {
  FontSizeT size;
  HDC dc = GetDC(GetDesktopWindow());
  // Without a device context the caller gets FontSizeT's defaults, 6 by 13; the same holds when
  // the metrics call fails.
  if (dc == nullptr) return size;
  const HGDIOBJ old = SelectObject(dc, ControlFont(font));
  TEXTMETRICA metrics;
  if (GetTextMetricsA(dc, &metrics)) {
    // At least 1 each, so a caller may divide by either value.
    size.charWidth = std::max(1, metrics.tmAveCharWidth);
    size.lineHeight = std::max(1, metrics.tmHeight);
  }
  // The old font goes back before the release, so the context does not keep the caller's font
  // selected.
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)ReleaseDC(GetDesktopWindow(), dc);
  return size;
}

RECT MeasureText(HFONT font, const char* text, int32_t width, uint32_t format) {
  // DT_CALCRECT draws nothing and writes the extent into this rectangle; without a device context
  // it comes back with the given width and height 0.
  RECT rect{0, 0, width, 0};
  HDC dc = GetDC(GetDesktopWindow());
  if (dc == nullptr) return rect;
  const HGDIOBJ old = SelectObject(dc, ControlFont(font));
  (void)DrawTextA(dc, text != nullptr ? text : "", -1, &rect, format | DT_CALCRECT);
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)ReleaseDC(GetDesktopWindow(), dc);
  return rect;
}

LRESULT NotifyParent(HWND window, NMHDR* header, uint32_t code) {
  // The parent gets only the header's address and casts it to the full record, so the NMHDR must
  // be the record's first member. The result is the parent's answer; with no parent it is 0, which
  // for LVN_ITEMCHANGING means the change is not refused.
  header->hwndFrom = window;
  header->idFrom = static_cast<uintptr_t>(GetWindowLongA(window, GWL_ID));
  header->code = code;
  const HWND parent = GetParent(window);
  if (parent == nullptr) return 0;
  return SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
  // An empty or inverted rectangle paints nothing, so callers may pass parts that have shrunk
  // away.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  HBRUSH brush = CreateSolidBrush(colour);
  (void)FillRect(dc, &rect, brush);
  (void)DeleteObject(brush);
}

void DrawRing(HDC dc, const RECT& r, COLORREF leftTop, COLORREF rightBottom) {
  FillSolid(dc, RECT{r.left, r.top, r.right, r.top + 1}, leftTop);
  FillSolid(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, leftTop);
  // Right and bottom are exclusive, hence the - 1. These two edges are painted last, so the top
  // right and bottom left corners take rightBottom.
  FillSolid(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, rightBottom);
  FillSolid(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, rightBottom);
}

void DrawRaisedFrame(HDC dc, const RECT& r) {
  DrawRing(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
  // The second ring lies one pixel further in, which makes the frame two pixels wide on each side.
  DrawRing(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_3DLIGHT),
           GetSysColor(COLOR_BTNSHADOW));
}

void DrawSunkenFrame(HDC dc, const RECT& r) {
  DrawRing(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  DrawRing(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1},
           GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
}

void DrawFocusDots(HDC dc, const RECT& r) {
  const COLORREF colour = GetSysColor(COLOR_BTNTEXT);
  // Dots start at the left edge: a rectangle from 0 to 5 gets x = 0, 2 and 4 on its top and bottom
  // rows.
  for (int32_t x = r.left; x < r.right; x += 2) {
    (void)SetPixelV(dc, x, r.top, colour);
    (void)SetPixelV(dc, x, r.bottom - 1, colour);
  }
  for (int32_t y = r.top; y < r.bottom; y += 2) {
    (void)SetPixelV(dc, r.left, y, colour);
    (void)SetPixelV(dc, r.right - 1, y, colour);
  }
}

void DrawCheckBox(HDC dc, int32_t x, int32_t y, bool checked, bool enabled) {
  const RECT box{x, y, x + kCheckBoxSize, y + kCheckBoxSize};
  FillSolid(dc, box, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
  DrawSunkenFrame(dc, box);
  if (!checked) return;
  // A tick three pixels thick: down to the right, then up.
  const COLORREF colour = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  for (int32_t i = 0; i < 7; ++i) {
    const int32_t px = x + 3 + i;
    // For i = 0 to 6 the top of the stroke is at y + 5, 6, 7, 6, 5, 4, 3. With three pixels of
    // thickness the tick spans y + 3 to y + 9, clear of the two-pixel frame of the 13-pixel box.
    const int32_t py = i < 3 ? y + 5 + i : y + 7 - (i - 2);
    for (int32_t t = 0; t < 3; ++t) (void)SetPixelV(dc, px, py + t, colour);
  }
}

void DrawRadioBox(HDC dc, int32_t x, int32_t y, bool checked, bool enabled) {
  // A disc of diameter 12 in the check box's cell, its rim light at the
  // bottom right and dark at the top left.
  const COLORREF fill = GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE);
  const COLORREF dark = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
  for (int32_t row = 0; row < 12; ++row) {
    for (int32_t column = 0; column < 12; ++column) {
      // The centre of pixels 0 to 11 is 5.5, and distances stay squared. Column 0, row 0 gives
      // 60.5 and is skipped, keeping the background; column 0, row 5 gives 30.5 and is rim, dark
      // because dx + dy is -6; column 2, row 5 gives 12.5 and is fill.
      const double dx = column - 5.5, dy = row - 5.5;
      const double distance = dx * dx + dy * dy;
      if (distance > 36.0) continue;
      COLORREF colour = fill;
      if (distance > 20.0) colour = dx + dy < 0 ? dark : light;
      (void)SetPixelV(dc, x + column, y + row, colour);
    }
  }
  if (checked) {
    // Pixels 4 to 7 both ways, centred on the same 5.5 as the disc.
    FillSolid(dc, RECT{x + 4, y + 4, x + 8, y + 8},
              GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  }
}

namespace {

// The arrow of a scroll bar button: a small triangle pointing up or down.
void DrawArrow(HDC dc, const RECT& r, bool up) {
  const COLORREF colour = GetSysColor(COLOR_BTNTEXT);
  const int32_t cx = (r.left + r.right) / 2;
  const int32_t cy = (r.top + r.bottom) / 2;
  for (int32_t i = 0; i < 4; ++i) {
    // Row i is 2 * i + 1 pixels wide: 1, 3, 5, 7. Both directions cover rows cy - 2 to cy + 1;
    // only the end holding the tip differs.
    const int32_t y = up ? cy - 2 + i : cy + 1 - i;
    FillSolid(dc, RECT{cx - i, y, cx + i + 1, y + 1}, colour);
  }
}

struct ScrollPartsT {
  RECT up;
  RECT down;
  RECT thumb;
};

// For a bar 16 wide and 132 high with total 50, visible 10 and top 20: the arrows take 16 each,
// the track is 100, the thumb 100 * 10 / 50 = 20, the room 80, and the offset 80 * 20 / 40 = 40.
// The thumb then runs from 56 to 76 below the bar's top.
ScrollPartsT ScrollParts(const ScrollBarT& bar) {
  const RECT& r = bar.rect;
  const int32_t width = r.right - r.left;
  // Square buttons, unless the bar is too short; then they share its height and the track shrinks
  // to nothing or one pixel.
  const int32_t arrow = std::min(width, (r.bottom - r.top) / 2);
  ScrollPartsT parts;
  parts.up = RECT{r.left, r.top, r.right, r.top + arrow};
  parts.down = RECT{r.left, r.bottom - arrow, r.right, r.bottom};
  const int32_t track = std::max(0, r.bottom - r.top - 2 * arrow);
  // At least 1, as it divides below; an empty list has total 0.
  const int32_t total = std::max(1, bar.total);
  const int32_t shown = std::clamp(bar.visible, 0, total);
  // The product is taken in 64 bits, since pixels times lines can pass 32 bits. The thumb is at
  // least 8 pixels long, but the next line lets a shorter track win.
  int32_t length = std::max(8, static_cast<int32_t>(static_cast<int64_t>(track) * shown / total));
  length = std::min(length, track);
  const int32_t room = track - length;
  // When all lines are shown the difference is 0; the 1 avoids dividing by it, and the thumb fills
  // the track, so the offset is 0.
  const int32_t scrollable = std::max(1, total - shown);
  const int32_t offset = static_cast<int32_t>(static_cast<int64_t>(room) *
                                              std::clamp(bar.top, 0, scrollable) / scrollable);
  parts.thumb = RECT{r.left, parts.up.bottom + offset, r.right, parts.up.bottom + offset + length};
  return parts;
}

}  // namespace

void DrawScrollBar(HDC dc, const ScrollBarT& bar) {
  const ScrollPartsT parts = ScrollParts(bar);
  // The track in a light checker of the face colour and white.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF white = GetSysColor(COLOR_BTNHIGHLIGHT);
  for (int32_t y = parts.up.bottom; y < parts.down.top; ++y) {
    for (int32_t x = bar.rect.left; x < bar.rect.right; ++x) {
      (void)SetPixelV(dc, x, y, ((x + y) & 1) != 0 ? face : white);
    }
  }
  // Painted after the track, because the thumb lies on top of the checker.
  for (const RECT& part : {parts.up, parts.down, parts.thumb}) {
    FillSolid(dc, part, face);
    DrawRaisedFrame(dc, part);
  }
  DrawArrow(dc, parts.up, true);
  DrawArrow(dc, parts.down, false);
}

int32_t ScrollBarHit(const ScrollBarT& bar, int32_t y) {
  // Only y is tested, so the caller checks x. In the example at ScrollParts, measured from the
  // bar's top, y = 30 gives -2, 60 gives 0 and 80 gives 2.
  const ScrollPartsT parts = ScrollParts(bar);
  if (y < parts.up.bottom) return -1;
  if (y >= parts.down.top) return 1;
  if (y < parts.thumb.top) return -2;
  if (y >= parts.thumb.bottom) return 2;
  return 0;
}

}  // namespace window_internal

namespace {

// A bitmap file as a bitmap object; the three greys of the classic
// button artwork become the current system colours when asked.
HBITMAP LoadBitmapPath(const std::string& path, uint32_t flags) {
  CanvasT image;
  std::string error;
  if (!ReadBmpFile(path, &image, &error)) {
    // The reader reports only failure, so the path is probed afterwards to tell a missing file
    // from a refused one.
    SetLastError(access(path.c_str(), F_OK) != 0 ? kErrorFileNotFound : kErrorInvalidData);
    return nullptr;
  }
  if ((flags & LR_LOADMAP3DCOLORS) != 0) {
    const std::pair<COLORREF, int> greys[] = {{RGB(128, 128, 128), COLOR_BTNSHADOW},
                                              {RGB(192, 192, 192), COLOR_BTNFACE},
                                              {RGB(223, 223, 223), COLOR_3DLIGHT}};
    COLORREF colours[std::size(greys)];
    // The system colours are looked up once here, not for each pixel.
    for (size_t i = 0; i < std::size(greys); ++i) colours[i] = GetSysColor(greys[i].second);
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) {
        // In turn, as a colour a grey became may be the next grey.
        const COLORREF original = image.Pixel(x, y);
        COLORREF pixel = original;
        for (size_t i = 0; i < std::size(greys); ++i) {
          if (pixel == greys[i].first) pixel = colours[i];
        }
        if (pixel != original) image.SetPixel(x, y, pixel);
      }
    }
  }
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, image.width, image.height);
  // The new object's own canvas is replaced by the one read, without copying the pixels.
  if (bitmap != nullptr) bitmap->bitmap = std::move(image);
  return bitmap;
}

// A bitmap file named by a Windows-shaped or Linux name.
HBITMAP LoadBitmapFile(const char* name, uint32_t flags) {
  std::string path;
  if (name == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  // The mapper's error code becomes the last error unchanged.
  const uint32_t mapped = Platform().PathMapper().MapName(name, &path);
  if (mapped != kErrorSuccess) {
    SetLastError(mapped);
    return nullptr;
  }
  return LoadBitmapPath(path, flags);
}

}  // namespace

void* LoadImageA(HINSTANCE instance, const char* name, uint32_t type, int32_t width,
                 int32_t /*height*/, uint32_t flags) {
  if (instance == nullptr && type == IMAGE_ICON) return LoadIconA(nullptr, name);
  if (instance != nullptr && (type == IMAGE_ICON || type == IMAGE_CURSOR)) {
    const bool cursor = type == IMAGE_CURSOR;
    // Only width picks the size; 0 or less means the system's size for the kind asked.
    const int32_t size = width > 0 ? width : GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
    return window_internal::LoadModuleIcon(instance, name, cursor, size);
  }
  // Tested before the module case, so with this flag the name is a file path even when a module is
  // given.
  if (type == IMAGE_BITMAP && (flags & LR_LOADFROMFILE) != 0) {
    return LoadBitmapFile(name, flags);
  }
  if (type == IMAGE_BITMAP && instance != nullptr) {
    uint32_t error = 0;
    // An empty result means failure, with the reason in error, which is passed on as the last
    // error.
    const std::string file = ModuleResourceFile(instance, name, "bmp", &error);
    if (file.empty()) {
      SetLastError(error);
      return nullptr;
    }
    return LoadBitmapPath(file, flags);
  }
  // Reached, for instance, by a bitmap asked for with neither a module nor LR_LOADFROMFILE.
  SetLastError(kErrorResourceNameNotFound);
  return nullptr;
}
