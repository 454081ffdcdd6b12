// The drawing calls of the window layer: device contexts, fonts, pens,
// brushes, rectangles, lines, text, bit blocks and icons, all drawn by the
// layer's one renderer into the RGB canvas of a top-level window (or of a
// memory bitmap), so every backend shows the same pixels.
//
// Fonts come from the built-in bitmap font: each face has settable metrics
// (height, average character width, external leading); "MS Sans Serif" and
// "Courier New" are present, and any other face only when added
// (AddFontFace). On a desktop the system font provider (FontProvider.h)
// adds the families installed on the machine, which take precedence over
// built-in faces of the same name. CreateFontA with a face that is not
// present takes the default built-in face, as Windows substitutes fonts;
// EnumFontFamiliesA lists only the faces present. Text is measured, broken
// and drawn with each character's own advance (the built-in font's
// characters all advance by the font's average width).
//
// Handles are checked against the layer's tables: a stale or foreign
// object or context gets 0/null and ERROR_INVALID_HANDLE (6).
#pragma once

#include <cstdint>

#include "os/window/WindowTypes.h"

// ---- device contexts
// GetDC(null): the screen's context (its resolution and depth from the
// machine's display connector; null without one), as the hardware
// inventory reads it. GetDC(window): the window's client area on its
// top-level canvas. GetDC(GetDesktopWindow()): a context of the display's
// screen that measures text and draws nowhere.
HDC GetDC(HWND window);
int32_t ReleaseDC(HWND window, HDC dc);
// HORZRES, VERTRES, BITSPIXEL; 0 for other indexes or a null context.
int32_t GetDeviceCaps(HDC dc, int32_t index);
// The window's context clipped to its client area; the background is
// erased first (WM_ERASEBKGND) when the window's tree is being repainted.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A memory context (its own 1 x 1 bitmap until one is selected).
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

// ---- objects
HGDIOBJ GetStockObject(int index);
// The object of its kind that was selected; null for a bad object or
// context.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Stock objects are never deleted (true, nothing done); a selected object
// is not deleted (false).
BOOL DeleteObject(HGDIOBJ object);
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
// The brush of a system colour: follows SetSysColors; never deleted.
HBRUSH GetSysColorBrush(int index);
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
// The description of a bitmap: its size, 24 bits a pixel in one plane
// (the layer's pictures are RGB), no bits pointer. Only bitmaps are
// described: the bytes written, 0 for another object or a short buffer.
struct BITMAP {
  int32_t bmType = 0;
  int32_t bmWidth = 0;
  int32_t bmHeight = 0;
  int32_t bmWidthBytes = 0;
  uint16_t bmPlanes = 0;
  uint16_t bmBitsPixel = 0;
  void* bmBits = nullptr;
};
int GetObjectA(HGDIOBJ object, int size, void* out);

// ---- state
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);

// ---- drawing
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
BOOL MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous);
// A line from the current position to (x, y), excluding the end point.
BOOL LineTo(HDC dc, int32_t x, int32_t y);
BOOL SetPixelV(HDC dc, int32_t x, int32_t y, COLORREF colour);
COLORREF GetPixel(HDC dc, int32_t x, int32_t y);
BOOL BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
            int32_t sourceX, int32_t sourceY, uint32_t rop);
BOOL DrawIcon(HDC dc, int32_t x, int32_t y, HICON icon);

// ---- fonts and text
// Calls proc for each face present whose name equals family (all faces
// for null) until it returns 0; the last answer, 0 when none was called
// (ERROR_INVALID_PARAMETER for a null proc).
int EnumFontFamiliesA(HDC dc, const char* family, FONTENUMPROCA proc, LPARAM data);
// height 0: the face's own height; negative: the character height (the
// cell is a fifth taller). width 0: the face's width scaled to the height.
HFONT CreateFontA(int32_t height, int32_t width, int32_t escapement, int32_t orientation,
                  int32_t weight, uint32_t italic, uint32_t underline, uint32_t strikeOut,
                  uint32_t charSet, uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality,
                  uint32_t pitchAndFamily, const char* face);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
int GetTextFaceA(HDC dc, int size, char* face);
// count -1: up to the NUL. DT_WORDBREAK breaks lines at blanks, and a word
// wider than the rectangle where it reaches the edge. Returns the height
// of the text drawn (with
// DT_CALCRECT the rectangle is set to the text's and nothing is drawn);
// 0 on failure.
int DrawTextA(HDC dc, const char* text, int count, RECT* rect, uint32_t format);
// The reading direction of a paragraph in the DC's font, as the Unicode
// bidirectional algorithm gives it (its first strong letter; left to right
// without one); kNone where the font lays text out a character at a time,
// with no direction (the built-in font). DrawTextA gives each paragraph
// (and each line it breaks from one) this direction; a line broken from a
// paragraph elsewhere and drawn alone takes it from a mark at its start
// (U+200E left to right, U+200F right to left).
enum class ReadingDirectionE { kNone, kLeftToRight, kRightToLeft };
ReadingDirectionE GetTextReadingDirection(HDC dc, const char* text, int count);
BOOL ExtTextOutA(HDC dc, int32_t x, int32_t y, uint32_t options, const RECT* rect, const char* text,
                 uint32_t count, const int* dx);
BOOL TextOutA(HDC dc, int32_t x, int32_t y, const char* text, int count);

// ---- faces of the built-in font (for the display and tests)
// Adds a face or changes its metrics: height of the cell, average
// character width, external leading. False for an empty or too long name
// or sizes out of 1..200.
bool AddFontFace(const char* face, int32_t height, int32_t aveCharWidth, int32_t externalLeading);
bool RemoveFontFace(const char* face);
// The faces and the stock font of a fresh process again.
void ResetFontFaces();
