// The text calls over a system font provider: a family the provider has
// is drawn from it under its own name, a family it lacks and the stock
// fonts in its nearest face (never the built-in font), text is measured, broken and
// drawn with each character's own advance (UTF-8 characters whole), and
// partly covered glyph pixels mix into the canvas; edit controls place
// their caret, take clicks, scroll and wrap by the same advances.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/window/Controls.h"
#include "os/window/FontProvider.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"

namespace {

// A proportional face: "i" 3 pixels, "W" 11, a blank 4, a dot 2, the rest
// 7. Each glyph is a box of its advance less one column, from row 2 to the
// baseline; "g" covers its pixels by half.
class FakeFaceC final : public FontFaceI {
 public:
  explicit FakeFaceC(std::string family) : family_(std::move(family)) {}
  const std::string& Family() const override { return family_; }
  int32_t Ascent() const override { return 10; }
  int32_t Descent() const override { return 3; }
  int32_t ExternalLeading() const override { return 1; }
  int32_t AverageWidth() const override { return 7; }
  int32_t MaximumWidth() const override { return 11; }
  bool Utf8() const override { return true; }
  int32_t Advance(char32_t c) const override {
    switch (c) {
      case U'i':
        return 3;
      case U'W':
        return 11;
      case U' ':
        return 4;
      case U'.':
        return 2;
      default:
        return 7;
    }
  }
  void DrawGlyph(char32_t c, int32_t x, int32_t y, const GlyphPutT& put) const override {
    if (c == U' ') return;
    for (int32_t row = 2; row < Ascent(); ++row) {
      for (int32_t column = 0; column < Advance(c) - 1; ++column) {
        put(x + column, y + row, c == U'g' ? 128 : 255);
      }
    }
  }
  void Underline(int32_t* row, int32_t* thickness) const override {
    *row = 11;
    *thickness = 1;
  }

 private:
  std::string family_;
};

class FakeProviderC final : public FontProviderI {
 public:
  explicit FakeProviderC(std::vector<std::string> families) : families_(std::move(families)) {
    for (const std::string& family : families_) faces_.emplace_back(family);
  }
  std::vector<std::string> Families() override { return families_; }
  std::string FindFamily(const std::string& family) override {
    for (const std::string& name : families_) {
      if (strcasecmp(name.c_str(), family.c_str()) == 0) return name;
    }
    return {};
  }
  const FontFaceI* Face(const std::string& family, int32_t, int32_t, bool) override {
    for (const FakeFaceC& face : faces_) {
      if (face.Family() == family) return &face;
    }
    return nullptr;
  }
  // The family itself where installed, else the machine's default face
  // (its first family).
  std::string NearestFamily(const std::string& family) override {
    const std::string found = FindFamily(family);
    if (!found.empty()) return found;
    return families_.empty() ? "" : families_.front();
  }

 private:
  std::vector<std::string> families_;
  std::vector<FakeFaceC> faces_;
};

class FontProviderTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetFontFaces();
    previous_ = SetFontProvider(&provider_);
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, 80, 30);
    (void)SelectObject(dc_, bitmap_);
    font_ = CreateFontA(13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "fake sans");
    (void)SelectObject(dc_, font_);
    Clear();
  }
  void TearDown() override {
    (void)SetFontProvider(previous_);
    (void)SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    (void)DeleteDC(dc_);
    (void)DeleteObject(bitmap_);
    (void)DeleteObject(font_);
  }
  void Clear() {
    const RECT all{0, 0, 80, 30};
    (void)FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    (void)SetBkMode(dc_, TRANSPARENT);
    (void)SetTextColor(dc_, RGB(0, 0, 0));
  }
  // The columns holding a pixel that is not white.
  std::pair<int, int> InkColumns() {
    int first = -1, last = -1;
    for (int x = 0; x < 80; ++x) {
      for (int y = 0; y < 30; ++y) {
        if (GetPixel(dc_, x, y) != RGB(255, 255, 255)) {
          if (first < 0) first = x;
          last = x;
        }
      }
    }
    return {first, last};
  }
  std::string Face() {
    char face[kLfFaceSize];
    (void)GetTextFaceA(dc_, sizeof face, face);
    return face;
  }

  FakeProviderC provider_{{"Fake Sans", "Courier New"}};
  FontProviderI* previous_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HFONT font_ = nullptr;
};

TEST_F(FontProviderTest, AnInstalledFamilyIsTakenByItsOwnNameAndAMissingOneDrawsInTheNearest) {
  EXPECT_EQ(Face(), "Fake Sans");
  TEXTMETRICA metrics;
  ASSERT_TRUE(GetTextMetricsA(dc_, &metrics));
  EXPECT_EQ(metrics.tmHeight, 13);
  EXPECT_EQ(metrics.tmAscent, 10);
  EXPECT_EQ(metrics.tmAveCharWidth, 7);
  EXPECT_EQ(metrics.tmMaxCharWidth, 11);
  EXPECT_EQ(metrics.tmExternalLeading, 1);

  // A family the machine does not have draws in the machine's nearest
  // face (a font mapper's substitute), which the context reports.
  HFONT missing = CreateFontA(13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
  const HGDIOBJ old = SelectObject(dc_, missing);
  EXPECT_EQ(Face(), "Fake Sans");
  (void)SelectObject(dc_, old);
  (void)DeleteObject(missing);

  // The listing: the machine's families, then the built-in faces they do
  // not hide ("Courier New" is listed once, as the machine's).
  std::vector<std::pair<std::string, uint32_t>> listed;
  (void)EnumFontFamiliesA(
      nullptr, nullptr,
      [](const LOGFONTA* font, const TEXTMETRICA*, uint32_t type, LPARAM data) {
        reinterpret_cast<decltype(listed)*>(data)->emplace_back(font->lfFaceName, type);
        return 1;
      },
      reinterpret_cast<LPARAM>(&listed));
  const decltype(listed) expected{{"Fake Sans", TRUETYPE_FONTTYPE},
                                  {"Courier New", TRUETYPE_FONTTYPE},
                                  {"MS Sans Serif", RASTER_FONTTYPE}};
  EXPECT_EQ(listed, expected);
  // Only the installed family answers to its name ("Tahoma" is missing).
  int tahomas = 0;
  (void)EnumFontFamiliesA(
      nullptr, "Tahoma",
      [](const LOGFONTA*, const TEXTMETRICA*, uint32_t, LPARAM data) {
        ++*reinterpret_cast<int*>(data);
        return 1;
      },
      reinterpret_cast<LPARAM>(&tahomas));
  EXPECT_EQ(tahomas, 0);

  // Without the provider the font draws in the built-in default face.
  (void)SetFontProvider(nullptr);
  EXPECT_EQ(Face(), "MS Sans Serif");
}

// Where the machine has fonts, no text is drawn in the built-in font,
// which has no letter beyond ASCII: a font of a family the machine lacks
// ("MS Sans Serif", the windows' fallback, "Tahoma") and the stock fonts
// (the tool tips', the controls' default) draw in the machine's nearest
// face, where a letter of several UTF-8 bytes ("ö", "–", "€") is one glyph
// of that face's advance, not a box a byte.
TEST_F(FontProviderTest, EveryLetterOfAMissingFamilyAndOfTheStockFontsIsOneGlyphOfTheNearestFace) {
  HFONT missingFallback = CreateFontA(13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
  HFONT missingBold = CreateFontA(13, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
  const struct {
    const char* name;
    HGDIOBJ font;
  } fonts[] = {
      {"MS Sans Serif", missingFallback},
      {"Tahoma, bold", missingBold},
      {"DEFAULT_GUI_FONT", GetStockObject(DEFAULT_GUI_FONT)},
      {"SYSTEM_FONT", GetStockObject(SYSTEM_FONT)},
      {"ANSI_VAR_FONT", GetStockObject(ANSI_VAR_FONT)},
  };
  for (const auto& f : fonts) {
    SCOPED_TRACE(f.name);
    ASSERT_NE(f.font, nullptr);
    (void)SelectObject(dc_, f.font);
    EXPECT_EQ(Face(), "Fake Sans");
    for (const char* letter : {"o", "\xC3\xB6", "\xE2\x80\x93", "\xE2\x82\xAC"}) {
      SCOPED_TRACE(letter);
      SIZE size{};
      ASSERT_TRUE(GetTextExtentPoint32A(dc_, letter, static_cast<int>(std::strlen(letter)), &size));
      EXPECT_EQ(size.cx, 7);
    }
  }
  (void)SelectObject(dc_, font_);
  (void)DeleteObject(missingFallback);
  (void)DeleteObject(missingBold);
}

TEST_F(FontProviderTest, TextIsMeasuredAndBrokenByEachCharactersAdvance) {
  struct CaseT {
    const char* text;
    int32_t width;
    int32_t right;
    int32_t height;
  } cases[] = {
      {"iii", 0, 9, 13},
      {"WWW", 0, 33, 13},
      {"\xC3\xA9t\xC3\xA9", 0, 21, 13},  // two-byte characters advance once
      {"iiii iiii", 40, 28, 13},
      // The second word goes to a line of its own.
      {"WWW WWW", 40, 33, 26},
      // A word wider than the line breaks at the edge, never inside a
      // UTF-8 character.
      {"WWWW", 25, 22, 26},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 15, 14, 39},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.width == 0) {
      SIZE size;
      ASSERT_TRUE(
          GetTextExtentPoint32A(dc_, c.text, static_cast<int>(std::string(c.text).size()), &size));
      EXPECT_EQ(size.cx, c.right);
      EXPECT_EQ(size.cy, c.height);
      continue;
    }
    RECT rect{0, 0, c.width, 0};
    EXPECT_EQ(DrawTextA(dc_, c.text, -1, &rect, DT_WORDBREAK | DT_CALCRECT), c.height);
    EXPECT_EQ(rect.right, c.right);
  }
}

TEST_F(FontProviderTest, GlyphsAreDrawnAtTheirAdvancesAndPartlyCoveredPixelsMix) {
  // "iW": the i's box at column 0..1, the W's at 3..12.
  ASSERT_TRUE(TextOutA(dc_, 0, 0, "iW", 2));
  EXPECT_EQ(InkColumns(), std::make_pair(0, 12));
  EXPECT_EQ(GetPixel(dc_, 2, 5), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc_, 3, 5), RGB(0, 0, 0));

  // Half coverage: half way between the text and the white beneath.
  Clear();
  ASSERT_TRUE(TextOutA(dc_, 0, 0, "g", 1));
  EXPECT_EQ(GetPixel(dc_, 1, 5), RGB(127, 127, 127));

  // An opaque background and an underline span the measured width.
  Clear();
  (void)SetBkMode(dc_, OPAQUE);
  (void)SetBkColor(dc_, RGB(0, 0, 255));
  RECT rect{0, 0, 80, 13};
  ASSERT_NE(DrawTextA(dc_, "i&W", -1, &rect, DT_SINGLELINE | DT_NOCLIP), 0);
  EXPECT_EQ(GetPixel(dc_, 13, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc_, 14, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc_, 2, 11), RGB(0, 0, 255));  // "i" is not underlined
  EXPECT_EQ(GetPixel(dc_, 13, 11), RGB(0, 0, 0));   // the "W" is

  // Centred and cut with an ellipsis by the measured width.
  struct CaseT {
    const char* text;
    int32_t width;
    uint32_t format;
    std::pair<int, int> ink;
  } cases[] = {
      {"iW", 80, DT_SINGLELINE | DT_CENTER, {33, 45}},  // 14 pixels wide, from 33
      // "WW..." (28 pixels): nothing drawn past the rectangle.
      {"WWWWW", 30, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP, {0, 26}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    Clear();
    RECT box{0, 0, c.width, 13};
    ASSERT_NE(DrawTextA(dc_, c.text, -1, &box, c.format), 0);
    EXPECT_EQ(InkColumns(), c.ink);
  }
}

// An edit control in the proportional face: the caret after "iiW" is 17
// pixels from the text's start, a click goes to the nearer edge of the
// character under it, a long text scrolls just enough to show the caret,
// and a multi-line edit wraps by width.
TEST_F(FontProviderTest, EditsPlaceTheCaretAndWrapByTheCharactersAdvances) {
  WNDCLASSA wc;
  wc.lpfnWndProc = &DefWindowProcA;
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  wc.lpszClassName = "WyFontParent";
  (void)RegisterClassA(&wc);
  HWND top = CreateWindowExA(0, "WyFontParent", "Fonts", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  const auto make = [&](uint32_t style, int32_t y, int32_t width, int32_t height) {
    HWND edit = CreateWindowExA(0, WC_EDITA, "", WS_CHILD | WS_VISIBLE | style, 10, y, width,
                                height, top, nullptr, nullptr, nullptr);
    (void)SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
    (void)SendMessageA(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    return edit;
  };
  HWND edit = make(ES_AUTOHSCROLL, 10, 40, 13);
  ShowWindow(top, SW_SHOW);
  SetFocus(edit);
  const auto pump = [] {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  };
  // The caret's column and the first inked column of the edit's first row
  // of glyphs, from the edit's left (the caret alone reaches its top row).
  const auto caretAndInk = [&] {
    UpdateWindow(top);
    pump();
    const CanvasT* canvas = HeadlessBackend().Canvas(top);
    int caret = -1, ink = -1;
    for (int x = 0; canvas != nullptr && x < 40; ++x) {
      if (canvas->Pixel(10 + x, 10) == RGB(0, 0, 0) && caret < 0) caret = x;
      if (canvas->Pixel(10 + x, 15) == RGB(0, 0, 0) && ink < 0 && x != caret) ink = x;
    }
    return std::make_pair(caret, ink);
  };
  const auto selection = [&] {
    uint32_t start = 0, end = 0;
    (void)SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                       reinterpret_cast<LPARAM>(&end));
    return start;
  };

  ASSERT_TRUE(SetWindowTextA(edit, "iiW"));
  (void)SendMessageA(edit, EM_SETSEL, 3, 3);
  EXPECT_EQ(caretAndInk(), std::make_pair(17, 0));
  struct ClickT {
    int32_t x;
    uint32_t offset;
  } clicks[] = {{1, 0}, {2, 1}, {10, 2}, {12, 3}, {39, 3}};
  for (const ClickT& c : clicks) {
    SCOPED_TRACE(c.x);
    HeadlessBackend().Click(top, 10 + c.x, 15);
    pump();
    EXPECT_EQ(selection(), c.offset);
  }

  // "WWWWW" (55 pixels) in 40: the first two letters scroll out.
  ASSERT_TRUE(SetWindowTextA(edit, "WWWWW"));
  (void)SendMessageA(edit, EM_SETSEL, 5, 5);
  EXPECT_EQ(caretAndInk(), std::make_pair(33, 0));

  // 30 pixels hold "iii " and then two "W"s a line (cells of the average
  // width would hold four characters: two lines).
  HWND lines = make(ES_MULTILINE, 40, 30, 50);
  ASSERT_TRUE(SetWindowTextA(lines, "iii WWW"));
  EXPECT_EQ(SendMessageA(lines, EM_GETLINECOUNT, 0, 0), 3);
  DestroyWindow(top);
  UnregisterClassA("WyFontParent", nullptr);
}

}  // namespace
