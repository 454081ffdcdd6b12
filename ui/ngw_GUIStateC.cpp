// The GUI state: fonts, metrics and the default dialog size.
#include "ui/ngw_GUIStateC.h"

#include <algorithm>
#include <cstring>

#include "os/window/Gdi.h"
#include "os/window/Resources.h"
#include "os/window/Window.h"

namespace {

// Prepares what the windows need to lay out text and makes it reachable through one file-level
// pointer. The constructor borrows the desktop's device context, reads the height of a stock font,
// makes three fonts from that height, measures them and derives the default dialog size from the
// normal one. The destructor touches the pointer alone, so DeleteFonts must be called while the
// object still exists.
ngw_GUIStateC* g_state = nullptr;

// Marks the family present while the faces listed are exactly "Tahoma"
// and stops at the first that is not.
int MarkTahoma(const LOGFONTA* font, const TEXTMETRICA* /*metrics*/, uint32_t /*type*/,
               LPARAM data) {
  if (std::strcmp(font->lfFaceName, "Tahoma") != 0) return 0;
  *reinterpret_cast<bool*>(data) = true;
  return 1;
}

// On failure both results stay as they were, which here means zero. The font is left selected in
// dc; the constructor puts the old one back after the last call.
void Measure(HDC dc, HFONT font, int32_t* charWidth, int32_t* lineHeight) {
  TEXTMETRICA metrics;
  if (font == nullptr || SelectObject(dc, font) == nullptr || !GetTextMetricsA(dc, &metrics)) {
    return;
  }
  *charWidth = metrics.tmAveCharWidth;
  *lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
}

}  // namespace

ngw_GUIStateC::ngw_GUIStateC() {
  g_state = this;
  // The windows' resources (bitmaps, icons, cursors) are the program's.
  instance = GetModuleHandleA(nullptr);
  const HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  if (dc == nullptr) return;
  const HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  TEXTMETRICA metrics;
  const int32_t height = GetTextMetricsA(dc, &metrics) ? metrics.tmHeight : 13;
  bool tahoma = false;
  (void)EnumFontFamiliesA(dc, "Tahoma", &MarkTahoma, reinterpret_cast<LPARAM>(&tahoma));
  const char* face = tahoma ? "Tahoma" : "MS Sans Serif";
  // A positive height asks for a cell height, the same measure as tmHeight.
  normalFont = CreateFontA(height, 0, 0, 0, 0, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, face);
  boldFont = CreateFontA(height, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, face);
  // Integer arithmetic: a height of 13 gives 13 * 9 / 8 = 14.
  largeBoldFont =
      CreateFontA(height * 9 / 8, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, face);
  Measure(dc, normalFont, &normalCharWidth, &normalLineHeight);
  Measure(dc, boldFont, &boldCharWidth, &boldLineHeight);
  Measure(dc, largeBoldFont, &largeCharWidth, &largeLineHeight);
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)ReleaseDC(desktop, dc);
  // An average width of 5 gives 340, so 344 is used; a width of 6 gives 408.
  dialogWidth = std::max(68 * normalCharWidth, 344);
  dialogHeight = std::max(17 * normalLineHeight, 0);
}

ngw_GUIStateC::~ngw_GUIStateC() {
  // A state constructed later has taken the pointer over and keeps it.
  if (g_state == this) g_state = nullptr;
}

void ngw_GUIStateC::DeleteFonts() {
  for (HFONT* font : {&normalFont, &boldFont, &largeBoldFont}) {
    if (*font != nullptr) (void)DeleteObject(*font);
    *font = nullptr;
  }
}

ngw_GUIStateC* ngw_GetGUIState() { return g_state; }
