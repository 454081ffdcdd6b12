// The window layer's renderer: device contexts, drawing objects, shapes,
// bit blocks and icons on RGB canvases (the text calls are in GdiText.cpp).
#include "os/window/Gdi.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>

#include "os/errors/Win32Error.h"
#include "os/hardware/HardwareReaders.h"
#include "os/platform/PlatformC.h"
#include "os/window/Window.h"
#include "os/window/WindowCore.h"

namespace window_internal {

namespace {

// Allocation failure comes back as null with the last error set, not as an exception. The object
// is entered in the live-handle table before its caller fills in the other fields, so callers must
// set these before handing the handle out.
GdiObjectT* MakeObject(ObjectKind kind) {
  auto* object = new (std::nothrow) GdiObjectT();
  if (object == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  object->kind = kind;
  AddObject(object);
  return object;
}

// The handle is checked before any of its fields is read. The callers only test the result for
// null and then return their own failure value, since the last error is already set here.
DeviceContextT* LiveDC(HDC dc) {
  if (!IsLiveObject(dc)) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  return dc;
}

// A brush handle may also be a system colour index plus one, as window
// classes name their background.
std::optional<COLORREF> ColourOfBrush(HBRUSH brush) {
  // The range test has to come first: a small number is not a pointer and must not be
  // dereferenced. The index is stored plus one so that 0 stays free for "no brush"; the value 6,
  // for example, means system colour 5.
  const auto value = reinterpret_cast<uintptr_t>(brush);
  if (value >= 1 && value <= static_cast<uintptr_t>(kSysColorCount)) {
    return GetSysColor(static_cast<int>(value - 1));
  }
  // A stale handle, an object of another kind and a null brush all end without a colour; FillRect
  // tells the stale handle from the others with a second table lookup.
  if (!IsLiveObject(brush) || brush->kind != ObjectKind::kBrush) return std::nullopt;
  if (brush->null) return std::nullopt;
  return BrushColour(brush);
}

// Takes the context's own coordinates and adds the origin to get canvas coordinates, in which the
// clip is also kept: with the origin at (10, 20), pixel (3, 4) lands at (13, 24). The clip's right
// and bottom edges are exclusive, and a pixel outside it changes neither the canvas nor the
// damage.
void PutPixel(DeviceContextT* dc, int32_t x, int32_t y, COLORREF colour) {
  if (dc->canvas == nullptr) return;
  const int32_t cx = x + dc->origin.x;
  const int32_t cy = y + dc->origin.y;
  if (cx < dc->clip.left || cx >= dc->clip.right || cy < dc->clip.top || cy >= dc->clip.bottom) {
    return;
  }
  dc->canvas->SetPixel(cx, cy, colour);
  NoteDamage(dc, cx, cy, cx + 1, cy + 1);
}

// Steps by Bresenham's method and stops on reaching the end point without drawing it, so a line of
// no length draws nothing. From (0, 0) to (3, 1), dx is 3, dy is -1 and the error starts at 2; the
// pixels drawn are (0, 0), (1, 0) and (2, 1).
void DrawLine(DeviceContextT* dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  GdiObjectT* pen = dc->pen;
  if (pen == nullptr || pen->null || pen->penStyle == PS_NULL) return;
  const int32_t dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int32_t dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int32_t error = dx + dy;
  // A wide pen stamps a square around each step: width 3 covers offsets -1 to 1, width 2 covers -1
  // and 0. Stock pens are made without setting a width, hence the minimum of 1.
  const int width = std::max(1, pen->penWidth);
  while (x0 != x1 || y0 != y1) {
    for (int i = 0; i < width; ++i) {
      for (int j = 0; j < width; ++j)
        PutPixel(dc, x0 - width / 2 + i, y0 - width / 2 + j, pen->colour);
    }
    // Both tests use the error as it was before this step. When both hold, x and y move together
    // and the line goes diagonally.
    const int32_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

}  // namespace

// A system colour is looked up at the time of drawing, so such a brush follows later changes of
// the system colours. A negative sysColour means the brush has a fixed colour of its own.
COLORREF BrushColour(const GdiObjectT* brush) {
  return brush->sysColour >= 0 ? GetSysColor(brush->sysColour) : brush->colour;
}

// The bounds are the intersection of the rectangle, the clip and the canvas, in canvas
// coordinates. The canvas limits matter because the loop below writes the bytes directly: a left
// edge of -5 with an origin of 2 gives -3, which is raised to 0.
void FillCanvasRect(DeviceContextT* dc, const RECT& rect, COLORREF colour) {
  if (dc->canvas == nullptr) return;
  const int32_t left = std::max(rect.left + dc->origin.x, std::max(dc->clip.left, 0));
  const int32_t top = std::max(rect.top + dc->origin.y, std::max(dc->clip.top, 0));
  const int32_t right =
      std::min(rect.right + dc->origin.x, std::min(dc->clip.right, dc->canvas->width));
  const int32_t bottom =
      std::min(rect.bottom + dc->origin.y, std::min(dc->clip.bottom, dc->canvas->height));
  // An empty or inverted intersection must leave before the damage is noted and before the
  // coordinates are turned into unsigned offsets.
  if (left >= right || top >= bottom) return;
  NoteDamage(dc, left, top, right, bottom);
  const uint8_t pixel[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
  // Canvas rows are packed at three bytes a pixel with no padding, unlike the padded row width
  // that GetObjectA reports.
  const size_t stride = static_cast<size_t>(dc->canvas->width) * 3;
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* at =
        dc->canvas->rgb.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(left) * 3;
    for (int32_t x = left; x < right; ++x, at += 3) {
      at[0] = pixel[0];
      at[1] = pixel[1];
      at[2] = pixel[2];
    }
  }
}

// Keeps one bounding box, in canvas coordinates, not a list of areas: {2, 2, 3, 3} followed by
// {10, 5, 11, 6} becomes {2, 2, 11, 6}. An empty box is replaced, not united, as its corner would
// otherwise stretch the result. ReleaseDC presents this box.
void NoteDamage(DeviceContextT* dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  RECT& damage = dc->damage;
  if (damage.left >= damage.right || damage.top >= damage.bottom) {
    damage = RECT{left, top, right, bottom};
    return;
  }
  damage.left = std::min(damage.left, left);
  damage.top = std::min(damage.top, top);
  damage.right = std::max(damage.right, right);
  damage.bottom = std::max(damage.bottom, bottom);
}

// Each object is made on first request and kept in the table, so the same index gives the same
// handle again. A failed allocation is not stored, which lets a later call try again.
GdiObjectT* StockObject(int index) {
  static GdiObjectT* stock[DEFAULT_GUI_FONT + 1] = {};
  if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
  if (stock[index] != nullptr) return stock[index];
  GdiObjectT* object = nullptr;
  switch (index) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH: {
      // Indexed directly by the stock index, so the order must follow the brush constants, which
      // run from WHITE_BRUSH at 0 to NULL_BRUSH at 5. The last entry only fills the place of the
      // brush that paints nothing.
      static const COLORREF kColours[] = {RGB(255, 255, 255), RGB(192, 192, 192),
                                          RGB(128, 128, 128), RGB(64, 64, 64),
                                          RGB(0, 0, 0),       0};
      object = MakeObject(ObjectKind::kBrush);
      if (object == nullptr) return nullptr;
      object->colour = kColours[index];
      object->null = index == NULL_BRUSH;
      break;
    }
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN:
      object = MakeObject(ObjectKind::kPen);
      if (object == nullptr) return nullptr;
      object->colour = index == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0);
      object->null = index == NULL_PEN;
      break;
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT:
      object = MakeObject(ObjectKind::kFont);
      if (object == nullptr) return nullptr;
      object->font.face = index == ANSI_FIXED_FONT ? "Courier New" : "MS Sans Serif";
      // Height and width 0 leave the size open; the face that the font resolves to when it is used
      // supplies its own.
      object->font.height = 0;
      object->font.width = 0;
      object->font.weight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
      break;
    default:
      return nullptr;
  }
  // The mark makes DeleteObject leave the object alone, which the cached pointer depends on.
  object->stock = true;
  stock[index] = object;
  return object;
}

// For null or the desktop window the context has no canvas: drawing calls then do nothing, while
// text can still be measured. For another window ClientOnCanvas supplies the origin and clip, and
// the pixels belong to the top-level window's canvas, which the context only points to.
HDC MakeWindowDC(HWND window) {
  auto* dc = new (std::nothrow) DeviceContextT();
  if (dc == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  if (window != nullptr && window != GetDesktopWindow()) {
    WindowT* record = Find(window);
    WindowT* top = nullptr;
    if (record == nullptr || !ClientOnCanvas(*record, &dc->origin, &dc->clip, &top) ||
        top == nullptr) {
      // The context is not in the table yet and has not counted any selected object, so it is
      // deleted directly and not through FreeDC.
      delete dc;
      return nullptr;
    }
    dc->canvas = top->canvas.get();
    dc->window = window;
  }
  dc->font = StockObject(SYSTEM_FONT);
  dc->pen = StockObject(BLACK_PEN);
  dc->brush = StockObject(WHITE_BRUSH);
  // Each selection is counted on the object, and FreeDC takes the count back. DeleteObject refuses
  // an object while its count is above zero.
  for (GdiObjectT* object : {dc->font, dc->pen, dc->brush}) {
    if (object != nullptr) ++object->selected;
  }
  AddObject(dc);
  return dc;
}

// Gives back the counts taken by MakeWindowDC and SelectObject, the bitmap of a memory context
// included. The context leaves the table before its memory is freed, so the table does not keep a
// dangling handle.
void FreeDC(HDC dc) {
  for (GdiObjectT* object : {dc->font, dc->pen, dc->brush, dc->bitmap}) {
    if (object != nullptr && IsLiveObject(object)) --object->selected;
  }
  RemoveObject(dc);
  delete dc;
}

}  // namespace window_internal

using namespace window_internal;

HDC GetDC(HWND window) {
  if (window != nullptr) return MakeWindowDC(window);
  // The screen as the hardware inventory reads it: the first mode of the
  // machine's first connected display connector.
  std::optional<ScreenModeT> mode = ReadScreenMode(Platform().Machine());
  if (!mode) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  // This context has no canvas; the screen flag makes GetDeviceCaps answer from the three fields
  // filled in here.
  HDC dc = MakeWindowDC(nullptr);
  if (dc == nullptr) return nullptr;
  dc->screen = true;
  dc->screenWidth = static_cast<int32_t>(mode->width);
  dc->screenHeight = static_cast<int32_t>(mode->height);
  dc->screenBits = static_cast<int32_t>(mode->bitsPerPixel);
  return dc;
}

// Refuses memory contexts, which are ended with DeleteDC, and returns 0 for them.
int32_t ReleaseDC(HWND /*window*/, HDC dc) {
  if (LiveDC(dc) == nullptr || dc->memory) return 0;
  // What was drawn on a window outside the renderer's paint cycle is on
  // the display at once (as a progress bar's step between two pumps of
  // the queue); in the cycle the whole canvas is presented at its end.
  const RECT damage = dc->damage;
  // The window and the damage are copied out first, because FreeDC deletes the context they are
  // read from.
  const HWND window = dc->window;
  FreeDC(dc);
  if (window != nullptr && State().painting == nullptr && damage.left < damage.right &&
      damage.top < damage.bottom) {
    // The window is looked up afresh from its handle, so one that no longer exists ends up with a
    // null record and nothing is presented. The damage needs no conversion, being already in the
    // coordinates of the top-level canvas.
    WindowT* record = Peek(window);
    WindowT* top = record != nullptr ? TopLevelOf(record) : nullptr;
    if (top != nullptr && top->canvas != nullptr && IsShownWithParents(record)) {
      CurrentWindowBackend().PresentArea(top->hwnd, *top->canvas, damage);
    }
  }
  return 1;
}

// Contexts other than the screen's report the system metrics as their size and 24 bits a pixel,
// the depth of the RGB canvases. An unlisted index gives 0 without setting an error.
int32_t GetDeviceCaps(HDC dc, int32_t index) {
  if (LiveDC(dc) == nullptr) return 0;
  switch (index) {
    case HORZRES:
      return dc->screen ? dc->screenWidth : GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
      return dc->screen ? dc->screenHeight : GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL:
      return dc->screen ? dc->screenBits : 24;
    default:
      return 0;
  }
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (paint == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  HDC dc = MakeWindowDC(window);
  if (dc == nullptr) return nullptr;
  paint->hdc = dc;
  paint->fErase = 0;
  (void)GetClientRect(window, &paint->rcPaint);
  const StateT& state = State();
  if (state.painting == window) {
    // The renderer paints what is invalid: the window paints there only,
    // its background erased first unless it was invalidated without.
    const RECT& area = state.paintArea;
    // paintArea is in canvas coordinates like the clip, so the two are intersected directly.
    dc->clip = RECT{std::max(dc->clip.left, area.left), std::max(dc->clip.top, area.top),
                    std::min(dc->clip.right, area.right), std::min(dc->clip.bottom, area.bottom)};
    // The caller gets the narrowed clip in client coordinates: a clip from 50 to 80 with an origin
    // of 40 is reported as 10 to 40.
    paint->rcPaint = RECT{dc->clip.left - dc->origin.x, dc->clip.top - dc->origin.y,
                          dc->clip.right - dc->origin.x, dc->clip.bottom - dc->origin.y};
    // The message is sent after the clip has been narrowed, so what the handler erases through
    // this context stays inside the invalid area. An answer of 0 means the window did not erase,
    // and fErase passes that on to the painter.
    if (state.paintErase) {
      paint->fErase = SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    }
  }
  return dc;
}

// Frees the context without presenting anything, unlike ReleaseDC: a window painted in the paint
// cycle is shown when the cycle ends.
BOOL EndPaint(HWND /*window*/, const PAINTSTRUCT* paint) {
  if (paint == nullptr || LiveDC(paint->hdc) == nullptr) return 0;
  FreeDC(paint->hdc);
  return 1;
}

HDC CreateCompatibleDC(HDC /*dc*/) {
  HDC memory = MakeWindowDC(nullptr);
  if (memory == nullptr) return nullptr;
  // Must be set before the bitmap is selected, because SelectObject refuses bitmaps for other
  // contexts.
  memory->memory = true;
  // A memory context starts with a 1 x 1 bitmap of its own.
  static GdiObjectT* single = [] {
    // Made once, on the first call, and selected into each new memory context. The stock mark
    // keeps DeleteObject from freeing it under the contexts that hold it.
    GdiObjectT* object = new GdiObjectT();
    object->kind = ObjectKind::kBitmap;
    object->stock = true;
    object->bitmap.Resize(1, 1);
    AddObject(object);
    return object;
  }();
  (void)SelectObject(memory, single);
  return memory;
}

BOOL DeleteDC(HDC dc) {
  if (LiveDC(dc) == nullptr) return 0;
  FreeDC(dc);
  return 1;
}

HGDIOBJ GetStockObject(int index) {
  GdiObjectT* object = StockObject(index);
  if (object == nullptr) SetLastError(kErrorInvalidParameter);
  return object;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (LiveDC(dc) == nullptr) return nullptr;
  if (!IsLiveObject(object)) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  // The object's kind alone decides which of the context's four places it takes, so the caller
  // gets back the former object of that same kind.
  GdiObjectT** slot = nullptr;
  switch (object->kind) {
    case ObjectKind::kFont:
      slot = &dc->font;
      break;
    case ObjectKind::kPen:
      slot = &dc->pen;
      break;
    case ObjectKind::kBrush:
      slot = &dc->brush;
      break;
    case ObjectKind::kBitmap:
      // Only a memory context draws into a bitmap.
      if (!dc->memory) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
      }
      slot = &dc->bitmap;
      break;
  }
  GdiObjectT* previous = *slot;
  *slot = object;
  // The new object is counted before the old one is released, so selecting the object that is
  // already selected leaves its count unchanged.
  ++object->selected;
  if (previous != nullptr && IsLiveObject(previous)) --previous->selected;
  // A bitmap becomes the drawing target itself: coordinates start at its corner and the clip is
  // its whole area, whatever the context pointed to before.
  if (object->kind == ObjectKind::kBitmap) {
    dc->canvas = &object->bitmap;
    dc->origin = POINT{0, 0};
    dc->clip = RECT{0, 0, object->bitmap.width, object->bitmap.height};
  }
  return previous;
}

// A selected object is refused without an error code, so the caller has to select another object
// in its place first.
BOOL DeleteObject(HGDIOBJ object) {
  if (!IsLiveObject(object)) {
    SetLastError(kErrorInvalidHandle);
    return 0;
  }
  if (object->stock) return 1;
  if (object->selected > 0) return 0;
  RemoveObject(object);
  delete object;
  return 1;
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
  if (!IsLiveObject(object)) {
    SetLastError(kErrorInvalidHandle);
    return 0;
  }
  if (object->kind != ObjectKind::kBitmap || out == nullptr ||
      size < static_cast<int>(sizeof(BITMAP))) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  BITMAP description;
  description.bmWidth = object->bitmap.width;
  description.bmHeight = object->bitmap.height;
  // Rows are reported rounded up to a multiple of four bytes: a width of 5 needs 15 bytes and
  // gives 16.
  description.bmWidthBytes = (object->bitmap.width * 3 + 3) / 4 * 4;
  description.bmPlanes = 1;
  description.bmBitsPixel = 24;
  *static_cast<BITMAP*>(out) = description;
  return static_cast<int>(sizeof(BITMAP));
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  GdiObjectT* pen = MakeObject(ObjectKind::kPen);
  if (pen == nullptr) return nullptr;
  pen->penStyle = style;
  // The upper bound limits the work in DrawLine, which writes width times width pixels at every
  // step; 0 and negative widths become 1.
  pen->penWidth = std::clamp(width, 1, 100);
  pen->colour = colour;
  // The flag spares the drawing calls a look at the style: Rectangle reads it to decide on both
  // the border and the inset of its filling.
  pen->null = style == PS_NULL;
  return pen;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  GdiObjectT* brush = MakeObject(ObjectKind::kBrush);
  if (brush != nullptr) brush->colour = colour;
  return brush;
}

// One brush per index is made on demand and kept. It stores the index and not the colour, so
// BrushColour finds the current system colour at each use.
HBRUSH GetSysColorBrush(int index) {
  static GdiObjectT* brushes[kSysColorCount] = {};
  if (index < 0 || index >= kSysColorCount) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  if (brushes[index] == nullptr) {
    GdiObjectT* brush = MakeObject(ObjectKind::kBrush);
    if (brush == nullptr) return nullptr;
    brush->stock = true;
    brush->sysColour = index;
    brushes[index] = brush;
  }
  return brushes[index];
}

HBITMAP CreateCompatibleBitmap(HDC /*dc*/, int32_t width, int32_t height) {
  // The limit bounds the memory for one bitmap: 16384 by 16384 pixels of three bytes are about 805
  // million bytes. A size of 0 is accepted.
  if (width < 0 || height < 0 || width > 16384 || height > 16384) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  GdiObjectT* bitmap = MakeObject(ObjectKind::kBitmap);
  if (bitmap != nullptr) bitmap->bitmap.Resize(width, height);
  return bitmap;
}

// On a bad context the result is 0xFFFFFFFF, a value that no RGB colour has, so it cannot be taken
// for a former colour.
COLORREF SetTextColor(HDC dc, COLORREF colour) {
  if (LiveDC(dc) == nullptr) return 0xFFFFFFFFu;
  const COLORREF previous = dc->textColour;
  dc->textColour = colour;
  return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  if (LiveDC(dc) == nullptr) return 0xFFFFFFFFu;
  const COLORREF previous = dc->bkColour;
  dc->bkColour = colour;
  return previous;
}

int SetBkMode(HDC dc, int mode) {
  if (LiveDC(dc) == nullptr) return 0;
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  const int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (LiveDC(dc) == nullptr) return 0;
  if (rect == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  const std::optional<COLORREF> colour = ColourOfBrush(brush);
  if (!colour) {
    // A live object that yields no colour, such as the null brush, counts as success with nothing
    // painted; only a handle that is not live fails.
    if (!IsLiveObject(brush)) SetLastError(kErrorInvalidHandle);
    return IsLiveObject(brush) ? 1 : 0;
  }
  FillCanvasRect(dc, *rect, *colour);
  return 1;
}

// The right and bottom edges are exclusive: for (0, 0, 10, 10) the border runs along rows and
// columns 0 and 9, and the filling covers 1 to 8. Without a pen the filling takes the whole area.
// It is painted first, so that a wide pen's border lies over it.
BOOL Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (LiveDC(dc) == nullptr) return 0;
  const bool pen = dc->pen != nullptr && !dc->pen->null;
  if (dc->brush != nullptr && !dc->brush->null) {
    const int32_t inset = pen ? 1 : 0;
    FillCanvasRect(dc, RECT{left + inset, top + inset, right - inset, bottom - inset},
                   BrushColour(dc->brush));
  }
  if (pen) {
    // Each side leaves out its end point, which is where the next side starts, so the four lines
    // close the border at the corners.
    DrawLine(dc, left, top, right - 1, top);
    DrawLine(dc, right - 1, top, right - 1, bottom - 1);
    DrawLine(dc, right - 1, bottom - 1, left, bottom - 1);
    DrawLine(dc, left, bottom - 1, left, top);
  }
  return 1;
}

BOOL MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous) {
  if (LiveDC(dc) == nullptr) return 0;
  if (previous != nullptr) *previous = dc->position;
  dc->position = POINT{x, y};
  return 1;
}

BOOL LineTo(HDC dc, int32_t x, int32_t y) {
  if (LiveDC(dc) == nullptr) return 0;
  // The end point stays undrawn and becomes the new position, so a following LineTo begins with
  // that pixel.
  DrawLine(dc, dc->position.x, dc->position.y, x, y);
  dc->position = POINT{x, y};
  return 1;
}

BOOL SetPixelV(HDC dc, int32_t x, int32_t y, COLORREF colour) {
  if (LiveDC(dc) == nullptr) return 0;
  PutPixel(dc, x, y, colour);
  return 1;
}

// Answers 0xFFFFFFFF for a bad context, one without a canvas, or a point outside the clip or the
// canvas.
COLORREF GetPixel(HDC dc, int32_t x, int32_t y) {
  if (LiveDC(dc) == nullptr || dc->canvas == nullptr) return 0xFFFFFFFFu;
  const int32_t cx = x + dc->origin.x, cy = y + dc->origin.y;
  if (cx < dc->clip.left || cx >= dc->clip.right || cy < dc->clip.top || cy >= dc->clip.bottom ||
      cx >= dc->canvas->width || cy >= dc->canvas->height) {
    return 0xFFFFFFFFu;
  }
  return dc->canvas->Pixel(cx, cy);
}

BOOL BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
            int32_t sourceX, int32_t sourceY, uint32_t /*rop*/) {
  if (LiveDC(dest) == nullptr || LiveDC(source) == nullptr) return 0;
  // Nothing to copy, or nowhere to draw, counts as success; only a bad context fails.
  if (source->canvas == nullptr || dest->canvas == nullptr || width <= 0 || height <= 0) return 1;
  const CanvasT& from = *source->canvas;
  for (int32_t row = 0; row < height; ++row) {
    const int32_t sy = sourceY + source->origin.y + row;
    // The source is limited by its canvas, not by its clip. Where it has no pixel, the destination
    // keeps what it had.
    if (sy < 0 || sy >= from.height) continue;
    for (int32_t column = 0; column < width; ++column) {
      const int32_t sx = sourceX + source->origin.x + column;
      if (sx < 0 || sx >= from.width) continue;
      // PutPixel applies the destination's origin and clip and notes the damage, so the loops need
      // no bounds for that side.
      PutPixel(dest, x + column, y + row, from.Pixel(sx, sy));
    }
  }
  return 1;
}

BOOL DrawIcon(HDC dc, int32_t x, int32_t y, HICON icon) {
  if (LiveDC(dc) == nullptr) return 0;
  if (!IsLiveObject(icon)) {
    SetLastError(kErrorInvalidIconHandle);
    return 0;
  }
  const CanvasT& image = icon->image;
  for (int32_t row = 0; row < image.height; ++row) {
    for (int32_t column = 0; column < image.width; ++column) {
      const size_t at =
          static_cast<size_t>(row) * static_cast<size_t>(image.width) + static_cast<size_t>(column);
      // The mask has one entry per pixel, row by row: in an image 32 wide, row 2 and column 5 use
      // entry 69. A zero entry, or one past the end of the mask, leaves the canvas showing
      // through.
      if (at < icon->mask.size() && icon->mask[at] != 0) {
        PutPixel(dc, x + column, y + row, image.Pixel(column, row));
      }
    }
  }
  return 1;
}
