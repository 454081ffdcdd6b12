// The machine's fonts behind the window layer's text on a desktop: a
// family is found and listed only when it is installed, a missing one
// (the windows' "Tahoma" and "MS Sans Serif" on most Linux desktops) is
// drawn in fontconfig's nearest match, so every letter of a title or a
// folder's name is drawn, not a box of the built-in font a byte; text is
// measured proportionally, and what is drawn stays inside the box measured
// for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/window/FontProvider.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "tests/display/tests/DisplayTestSupport.h"
#include "tests/support/PngImage.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_MessagePump.h"

namespace {

class SystemFontsTest : public displaytest::DisplayTestBase {
 protected:
  void SetUp() override {
    DisplayTestBase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The layer loads the machine's fonts once a desktop display is asked
    // for and DISPLAY names one.
    EnsureSystemFonts();
    provider_ = CurrentFontProvider();
    ASSERT_NE(provider_, nullptr) << "the display library gave no fonts";
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, 400, 60);
    (void)SelectObject(dc_, bitmap_);
  }
  void TearDown() override {
    if (dc_ != nullptr) {
      (void)SelectObject(dc_, GetStockObject(SYSTEM_FONT));
      (void)DeleteDC(dc_);
      (void)DeleteObject(bitmap_);
      for (HFONT font : fonts_) (void)DeleteObject(font);
    }
    DisplayTestBase::TearDown();
  }
  HFONT Font(const char* face, int32_t height, int32_t weight = 0) {
    HFONT font = CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, face);
    fonts_.push_back(font);
    return font;
  }
  std::string FaceOf(HFONT font) {
    (void)SelectObject(dc_, font);
    char face[kLfFaceSize] = {};
    (void)GetTextFaceA(dc_, sizeof face, face);
    return face;
  }
  int32_t Width(HFONT font, const std::string& text) {
    (void)SelectObject(dc_, font);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32A(dc_, text.data(), static_cast<int>(text.size()), &size));
    return size.cx;
  }

  // The second line of the text drawn at the left (each line the font's
  // height, width wide) is the line given drawn alone after a
  // left-to-right mark.
  void ExpectSecondLineAsMarked(const std::string& second, int32_t width, int32_t line,
                                const char* how) {
    const std::string marked = "\xE2\x80\x8E" + second;  // left-to-right mark
    RECT alone{200, line, 200 + width, 2 * line};
    (void)DrawTextA(dc_, marked.c_str(), -1, &alone, DT_SINGLELINE | DT_NOPREFIX);
    int differing = 0, ink = 0;
    for (int32_t y = line; y < 2 * line; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        if (GetPixel(dc_, x, y) != RGB(255, 255, 255)) ++ink;
        if (GetPixel(dc_, x, y) != GetPixel(dc_, 200 + x, y)) ++differing;
      }
    }
    EXPECT_GT(ink, 20) << how;
    EXPECT_EQ(differing, 0) << how;
  }

  FontProviderI* provider_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  std::vector<HFONT> fonts_;
};

TEST_F(SystemFontsTest, AFamilyIsFoundOnlyWhenInstalledAndNeverReplacedByAnother) {
  ASSERT_FALSE(HasFatalFailure());
  // fonts-dejavu-core is installed with the build's packages; the test's
  // font configuration leaves out "Tahoma", which fontconfig would
  // otherwise match with another family.
  struct CaseT {
    const char* asked;
    const char* found;  // "" not installed
    const char* drawn;  // the face a font of that name draws with; null: the nearest
    int listed;         // faces the enumeration lists under the name
  } cases[] = {
      {"DejaVu Sans", "DejaVu Sans", "DejaVu Sans", 1},
      {"dejavu sans", "DejaVu Sans", "DejaVu Sans", 1},
      {"Tahoma", "", nullptr, 0},
      // The built-in face of that name is listed (a raster face).
      {"MS Sans Serif", "", nullptr, 1},
      {"No Such Family Anywhere", "", nullptr, 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(provider_->FindFamily(c.asked), c.found);
    const std::string drawn = FaceOf(Font(c.asked, 13));
    if (c.drawn != nullptr) {
      EXPECT_EQ(drawn, c.drawn);
    } else {
      // A family of the machine's, never the built-in font's.
      EXPECT_EQ(provider_->FindFamily(drawn), drawn);
      EXPECT_EQ(drawn, provider_->NearestFamily(c.asked));
      EXPECT_NE(drawn, c.asked);
    }
    int listed = 0;
    (void)EnumFontFamiliesA(
        nullptr, c.asked,
        [](const LOGFONTA*, const TEXTMETRICA*, uint32_t, LPARAM data) {
          ++*reinterpret_cast<int*>(data);
          return 1;
        },
        reinterpret_cast<LPARAM>(&listed));
    EXPECT_EQ(listed, c.listed);
  }
  const std::vector<std::string> families = provider_->Families();
  EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
  EXPECT_EQ(std::find(families.begin(), families.end(), "Tahoma"), families.end());
}

TEST_F(SystemFontsTest, TextIsMeasuredByEachGlyphsAdvance) {
  ASSERT_FALSE(HasFatalFailure());
  HFONT regular = Font("DejaVu Sans", 13);
  EXPECT_LT(Width(regular, "iii"), Width(regular, "WWW"));
  EXPECT_EQ(Width(regular, "iiiWWW"), Width(regular, "iii") + Width(regular, "WWW"));
  // A two-byte UTF-8 character is one glyph.
  EXPECT_EQ(Width(regular, "\xC3\xA9"), Width(regular, "e"));
  EXPECT_GE(Width(Font("DejaVu Sans", 13, FW_BOLD), "WWW"), Width(regular, "WWW"));

  // A positive height is the cell, a negative one the characters' height.
  TEXTMETRICA metrics;
  (void)SelectObject(dc_, regular);
  ASSERT_TRUE(GetTextMetricsA(dc_, &metrics));
  EXPECT_NEAR(metrics.tmHeight, 13, 1);
  EXPECT_GT(metrics.tmAscent, metrics.tmDescent);
  EXPECT_GT(metrics.tmAveCharWidth, 0);
  EXPECT_GT(metrics.tmMaxCharWidth, metrics.tmAveCharWidth);
  (void)SelectObject(dc_, Font("DejaVu Sans", -20));
  ASSERT_TRUE(GetTextMetricsA(dc_, &metrics));
  EXPECT_GT(metrics.tmHeight, 20);
}

TEST_F(SystemFontsTest, DrawnTextHasItsInkInsideItsMeasuredBox) {
  ASSERT_FALSE(HasFatalFailure());
  const RECT all{0, 0, 400, 60};
  for (const int32_t weight : {FW_NORMAL, FW_BOLD}) {
    SCOPED_TRACE(weight);
    (void)FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    (void)SelectObject(dc_, Font("DejaVu Sans", 16, weight));
    (void)SetBkMode(dc_, TRANSPARENT);
    (void)SetTextColor(dc_, RGB(0, 0, 0));
    static const char kText[] = "Inventory of WWW: 42 files, gq iii";
    RECT box{20, 10, 400, 10};
    ASSERT_GT(DrawTextA(dc_, kText, -1, &box, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT), 0);
    ASSERT_GT(DrawTextA(dc_, kText, -1, &box, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP), 0);
    int ink = 0, outside = 0, partial = 0;
    for (int32_t y = 0; y < 60; ++y) {
      for (int32_t x = 0; x < 400; ++x) {
        const COLORREF pixel = GetPixel(dc_, x, y);
        if (pixel == RGB(255, 255, 255)) continue;
        ++ink;
        if (pixel != RGB(0, 0, 0)) ++partial;
        if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) ++outside;
      }
    }
    EXPECT_GT(ink, 100);
    EXPECT_GT(partial, 0) << "no anti-aliased edge";
    EXPECT_EQ(outside, 0) << "box " << box.left << "," << box.top << " - " << box.right << ","
                          << box.bottom;
  }
}

// The picture of a text drawn black on white in the font, cut to the
// text's measured box.
PngImageT Drawn(HDC dc, HFONT font, const std::string& text) {
  const RECT all{0, 0, 400, 60};
  (void)FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  (void)SelectObject(dc, font);
  (void)SetBkMode(dc, TRANSPARENT);
  (void)SetTextColor(dc, RGB(0, 0, 0));
  SIZE size{};
  (void)GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
  (void)TextOutA(dc, 0, 0, text.data(), static_cast<int>(text.size()));
  PngImageT picture{std::min<int32_t>(size.cx, 400), std::min<int32_t>(size.cy, 60), {}};
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const COLORREF pixel = GetPixel(dc, x, y);
      picture.rgb.insert(picture.rgb.end(), {GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)});
    }
  }
  return picture;
}

// The rows holding ink (a pixel that is not white), first and last; -1
// when none does.
std::pair<int32_t, int32_t> InkRows(const PngImageT& picture) {
  int32_t first = -1, last = -1;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const size_t at =
          (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) *
          3;
      if (picture.rgb[at] != 255 || picture.rgb[at + 1] != 255 || picture.rgb[at + 2] != 255) {
        if (first < 0) first = y;
        last = y;
      }
    }
  }
  return {first, last};
}

// The fonts the agent's windows draw with on a machine without "Tahoma"
// (the GUI state's three, in the face "MS Sans Serif" the machine lacks
// too) and the stock font of the tool tips and controls draw a letter
// beyond ASCII as one glyph of the machine's nearest face: "ö" as wide as
// "o" with its dots above the o's top, the dash "–" a thin bar as wide as
// one glyph, and no box of the built-in font anywhere in a German title.
TEST_F(SystemFontsTest, ALetterBeyondAsciiIsOneGlyphInTheWindowsFonts) {
  ASSERT_FALSE(HasFatalFailure());
  ngw_GUIStateC state;
  ASSERT_NE(state.normalFont, nullptr);
  const struct {
    const char* name;
    HFONT font;
  } fonts[] = {
      {"the normal font", state.normalFont},
      {"the bold font", state.boldFont},
      {"the large bold font", state.largeBoldFont},
      {"the stock font of tool tips and controls",
       static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))},
  };
  for (const auto& f : fonts) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(FaceOf(f.font), provider_->NearestFamily("MS Sans Serif"));
    EXPECT_EQ(Width(f.font, "\xC3\xB6"), Width(f.font, "o"));
    const std::pair<int32_t, int32_t> o = InkRows(Drawn(dc_, f.font, "o"));
    const std::pair<int32_t, int32_t> umlaut = InkRows(Drawn(dc_, f.font, "\xC3\xB6"));
    ASSERT_GE(o.first, 0);
    EXPECT_LT(umlaut.first, o.first) << "no dots above the o";
    EXPECT_EQ(umlaut.second, o.second);
    const std::pair<int32_t, int32_t> dash = InkRows(Drawn(dc_, f.font, "\xE2\x80\x93"));
    ASSERT_GE(dash.first, 0);
    EXPECT_LE(dash.second - dash.first, 2) << "not a dash's bar";
    EXPECT_LT(Width(f.font, "\xE2\x80\x93"), 2 * Width(f.font, "o"));
    const std::string title =
        "Gr\xC3\xB6\xC3\x9F"
        "en\xC3\xA4nderungspr\xC3\xBC"
        "fung \xE2\x80\x93 Ordner \xE2\x82\xAC";
    EXPECT_EQ(displaytest::BuiltInBoxes(Drawn(dc_, f.font, title), RGB(0, 0, 0)), 0);
  }
  state.DeleteFonts();
}

// The characters of a line in the order the face draws them, left to
// right (a glyph drawing several characters stands for the first).
std::string VisualOrder(const FontFaceI& face, const std::string& line,
                        LineDirectionE direction = LineDirectionE::kFromText) {
  std::string order;
  int32_t pen = 0;
  for (const PlacedGlyphT& glyph : face.LayOutLine(line, direction)) {
    EXPECT_EQ(glyph.pen, pen) << "glyphs not side by side";
    pen += glyph.advance;
    size_t length = 1;
    (void)Utf8CharacterAt(line, glyph.byte, &length);
    order += line.substr(glyph.byte, length);
  }
  return order;
}

// Text is laid out by its direction: a right-to-left run (Hebrew, Arabic)
// reads from the right, numbers and Latin words inside it keep their own
// order, and the line's direction is its first strong letter's.
TEST_F(SystemFontsTest, ALineIsLaidOutInTheVisualOrderOfItsDirections) {
  ASSERT_FALSE(HasFatalFailure());
  const FontFaceI* face =
      provider_->Face(provider_->NearestFamily("MS Sans Serif"), 13, FW_NORMAL, false);
  ASSERT_NE(face, nullptr);
  const struct {
    const char* line;
    const char* visual;
  } cases[] = {
      {"Inventory 42", "Inventory 42"},
      {"\xD7\x9E\xD7\xA1\xD7\x9E\xD7\x9B\xD7\x99\xD7\x9D",  // documents
       "\xD7\x9D\xD7\x99\xD7\x9B\xD7\x9E\xD7\xA1\xD7\x9E"},
      // A Latin path with Hebrew folders: the two Hebrew names and the
      // separator between them are one right-to-left run.
      {"C:\\Users\\dana\\\xD7\x9E\xD7\xA1\xD7\x9E\xD7\x9B\xD7\x99\xD7\x9D\\\xD7\x93\xD7\x95"
       "\xD7\x97\xD7\x95\xD7\xAA",
       "C:\\Users\\dana\\\xD7\xAA\xD7\x95\xD7\x97\xD7\x95\xD7\x93\\\xD7\x9D\xD7\x99\xD7\x9B"
       "\xD7\x9E\xD7\xA1\xD7\x9E"},
      // A Hebrew line with a Latin file name: the name keeps its order,
      // at the line's left end.
      {"\xD7\x93\xD7\x95\xD7\x97 report.txt", "report.txt \xD7\x97\xD7\x95\xD7\x93"},
      // An Arabic name with a year.
      {"\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1 2024",
       "2024 \xD8\xB1\xD9\x8A\xD8\xB1\xD9\x82\xD8\xAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(VisualOrder(*face, c.line), c.visual);
  }
  // A line of a left-to-right paragraph that starts with a Hebrew word.
  EXPECT_EQ(VisualOrder(*face, "\xD7\x93\xD7\x95\xD7\x97 report.txt", LineDirectionE::kLeftToRight),
            "\xD7\x97\xD7\x95\xD7\x93 report.txt");
}

// A paragraph broken into lines keeps its direction on every line: where
// a Latin message's second line starts with a Hebrew folder name, that
// line still reads from the left (the name, then the Latin words after
// it), as the same line drawn alone after a left-to-right mark. (A name
// followed by a number alone reads the same in either direction.)
TEST_F(SystemFontsTest, ABrokenParagraphKeepsItsDirectionOnEveryLine) {
  ASSERT_FALSE(HasFatalFailure());
  HFONT font = Font("DejaVu Sans", 13);
  const std::string first = "Missing folder of the run:";
  const std::string second = "\xD7\x9E\xD7\xA1\xD7\x9E\xD7\x9B\xD7\x99\xD7\x9D is gone";
  const int32_t width = Width(font, first) + 2;
  ASSERT_LT(Width(font, second), width);
  const RECT all{0, 0, 400, 60};
  (void)FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  (void)SetBkMode(dc_, TRANSPARENT);
  (void)SetTextColor(dc_, RGB(0, 0, 0));
  (void)SelectObject(dc_, font);
  const std::string paragraph = first + " " + second;
  RECT probe{0, 0, 400, 60};
  const int32_t line = DrawTextA(dc_, "0", 1, &probe, DT_CALCRECT | DT_SINGLELINE);
  RECT broken{0, 0, width, 60};
  ASSERT_EQ(DrawTextA(dc_, paragraph.c_str(), -1, &broken, DT_WORDBREAK | DT_NOPREFIX), 2 * line);
  ExpectSecondLineAsMarked(second, width, line, "broken by DrawText");
}

// The ink of text drawn black on white in the font: its rows and columns,
// and whether any pixel has a colour (not a grey).
struct InkT {
  int32_t top = -1;
  int32_t bottom = -1;
  int32_t left = -1;
  int32_t right = -1;
  bool coloured = false;
  int32_t Height() const { return top < 0 ? 0 : bottom - top; }
  int32_t Width() const { return left < 0 ? 0 : right - left; }
};

// Letters and pictures a family lacks come from another face of the
// machine at the family's size: a Thai letter beside a Latin x is about as
// tall (a face drawn in the family's cell would shrink it by its tall
// ascent and descent), and an emoji is drawn in its own colours from the
// colour emoji face, a sequence of joined emoji and one with a skin tone
// each one picture as wide as a single emoji.
TEST_F(SystemFontsTest, LettersOfAnotherFaceAreDrawnAtTheFamilysSize) {
  ASSERT_FALSE(HasFatalFailure());
  HFONT font = Font("DejaVu Sans", 13);
  const auto ink = [&](const std::string& text) {
    const RECT all{0, 0, 400, 60};
    (void)FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    (void)SetBkMode(dc_, TRANSPARENT);
    (void)SetTextColor(dc_, RGB(0, 0, 0));
    (void)SelectObject(dc_, font);
    RECT at{10, 10, 390, 60};
    (void)DrawTextA(dc_, text.c_str(), -1, &at, DT_SINGLELINE | DT_NOPREFIX);
    InkT found;
    for (int32_t y = 0; y < 60; ++y) {
      for (int32_t x = 0; x < 400; ++x) {
        const COLORREF pixel = GetPixel(dc_, x, y);
        if (pixel == RGB(255, 255, 255)) continue;
        if (found.top < 0) found.top = y;
        found.bottom = y + 1;
        found.left = found.left < 0 ? x : std::min(found.left, x);
        found.right = std::max(found.right, x + 1);
        const int r = GetRValue(pixel), g = GetGValue(pixel), b = GetBValue(pixel);
        if (std::max({r, g, b}) - std::min({r, g, b}) > 40) found.coloured = true;
      }
    }
    return found;
  };
  for (const int32_t height : {11, 16}) {
    SCOPED_TRACE("height " + std::to_string(height));
    font = Font("DejaVu Sans", height);
    const InkT x = ink("x");
    const InkT thai = ink("\xE0\xB8\x99");  // no nu: a letter of the x-height's band
    ASSERT_GT(x.Height(), 0);
    ASSERT_GT(thai.Height(), 0);
    EXPECT_GE(thai.Height() * 10, x.Height() * 9)
        << "the Thai letter is " << thai.Height() << " pixels high beside an x of " << x.Height();
  }
  font = Font("DejaVu Sans", 13);
  const InkT x = ink("x");
  const InkT fox = ink("\xF0\x9F\xA6\x8A");  // an emoji the family lacks
  EXPECT_TRUE(fox.coloured) << "the emoji was not drawn in its colours";
  EXPECT_GT(fox.Height(), x.Height());
  EXPECT_LE(fox.Height(), 20);
  const struct {
    const char* name;
    const char* text;
  } sequences[] = {
      {"a woman at a computer", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
      {"a thumb with a skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
  };
  for (const auto& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    const InkT drawn = ink(sequence.text);
    EXPECT_TRUE(drawn.coloured);
    EXPECT_LE(drawn.Width(), fox.Width() + 3) << "drawn as more than one picture";
  }
}

// A message whose paragraph begins with Latin and whose wrapped line
// begins with a Hebrew folder name: broken between the path's folders as
// the dialogs break their texts, that line still reads from the left (the
// name, then the Latin words after it), drawn there and as the static text
// the wrapped text becomes draws it, as the same line drawn alone after a
// left-to-right mark.
TEST_F(SystemFontsTest, AWrappedMessageLineKeepsItsParagraphsDirection) {
  ASSERT_FALSE(HasFatalFailure());
  HFONT font = Font("DejaVu Sans", 13);
  const std::string first = "Missing folder: C:\\data\\";
  const std::string second = "\xD7\x9E\xD7\xA1\xD7\x9E\xD7\x9B\xD7\x99\xD7\x9D is gone";
  const std::string message = first + second;
  const int32_t width = Width(font, first) + 2;
  ASSERT_LT(Width(font, second), width);
  (void)SetBkMode(dc_, TRANSPARENT);
  (void)SetTextColor(dc_, RGB(0, 0, 0));
  (void)SelectObject(dc_, font);
  RECT probe{0, 0, 400, 60};
  const int32_t line = DrawTextA(dc_, "0", 1, &probe, DT_CALCRECT | DT_SINGLELINE);
  const RECT all{0, 0, 400, 60};
  (void)FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT drawn{0, 0, width, 60};
  std::string wrapped;
  ASSERT_EQ(ngw_DrawWrappedText(dc_, message.c_str(), &drawn, false, false, &wrapped), 2 * line);
  ExpectSecondLineAsMarked(second, width, line, "drawn by the wrapping");
  (void)FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT control{0, 0, width, 60};
  (void)DrawTextA(dc_, wrapped.c_str(), -1, &control, DT_WORDBREAK | DT_NOPREFIX);
  ExpectSecondLineAsMarked(second, width, line, "its wrapped text drawn as a static text");
}

// Arabic and Hebrew folder names, and a Latin path ending in Hebrew ones,
// as the progress screen's texts and the tray icon's tip draw them: laid
// out by their direction and shaped (Arabic letters joined, lam and alef
// one ligature), equal to the reference picture. That picture was made
// once from a rendering independent of the layer's layout: FriBidi's own
// reordering and Arabic shaping (fribidi_log2vis with its default flags:
// the text in visual order, each Arabic letter its joined presentation
// form, lam and alef the ligature's form, the place holder it leaves
// dropped) drawn a character after the other from left to right, in the
// same faces, by the layer before it laid text out by direction.
TEST_F(SystemFontsTest, RightToLeftFolderNamesAreDrawnAsTheReferencePicture) {
  ASSERT_FALSE(HasFatalFailure());
  ngw_GUIStateC state;
  ASSERT_NE(state.normalFont, nullptr);
  const HFONT fonts[] = {state.normalFont, state.boldFont,
                         static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))};
  const char* const names[] = {
      // "Safety reports"
      "\xD8\xAA\xD9\x82\xD8\xA7\xD8\xB1\xD9\x8A\xD8\xB1 \xD8\xA7\xD9\x84\xD8\xB3\xD9\x84"
      "\xD8\xA7\xD9\x85\xD8\xA9",
      // "Documents"
      "\xD7\x9E\xD7\xA1\xD7\x9E\xD7\x9B\xD7\x99\xD7\x9D",
      "C:\\Users\\dana\\\xD7\x9E\xD7\xA1\xD7\x9E\xD7\x9B\xD7\x99\xD7\x9D\\\xD7\x93\xD7\x95"
      "\xD7\x97\xD7\x95\xD7\xAA",
  };
  constexpr int32_t kWidth = 240, kRow = 20;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kRow * 9);
  (void)SelectObject(dc, bitmap);
  const RECT all{0, 0, kWidth, kRow * 9};
  (void)FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  (void)SetBkMode(dc, TRANSPARENT);
  (void)SetTextColor(dc, RGB(0, 0, 0));
  int32_t top = 0;
  for (HFONT font : fonts) {
    (void)SelectObject(dc, font);
    for (const char* name : names) {
      RECT row{2, top, kWidth, top + kRow};
      (void)DrawTextA(dc, name, -1, &row, DT_SINGLELINE | DT_NOPREFIX);
      top += kRow;
    }
  }
  PngImageT picture{kWidth, kRow * 9, {}};
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const COLORREF pixel = GetPixel(dc, x, y);
      picture.rgb.insert(picture.rgb.end(), {GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)});
    }
  }
  (void)SelectObject(dc, GetStockObject(SYSTEM_FONT));
  (void)DeleteDC(dc);
  (void)DeleteObject(bitmap);
  state.DeleteFonts();
  const std::string reference = std::string(WY_FIXTURES_DIR) + "/ui/right-to-left-names.png";
  PngImageT expected;
  ASSERT_TRUE(ReadPng(reference, &expected)) << reference;
  if (picture.width != expected.width || picture.height != expected.height ||
      picture.rgb != expected.rgb) {
    const std::string out = std::string(WY_BINARY_DIR) + "/right-to-left-names.actual.png";
    (void)WritePng(out, picture);
    ADD_FAILURE() << "the names differ from " << reference << "; see " << out;
  }
}

// A Japanese desktop whose only face with Japanese letters has no Latin
// ones (the machine's nearest face for the windows' fonts there): each
// letter is drawn from the first face of fontconfig's list for the font's
// name that has it, so the windows' Latin text is no row of boxes, and a
// Japanese folder's name in a face without Japanese letters is drawn too.
// The desktop's fonts are the test's own, whatever else the machine has
// installed (a Japanese or Chinese desktop's Noto CJK faces, which have
// Latin letters, would be the nearest face there): DejaVu Sans and Droid
// Sans Fallback alone.
class JapaneseDesktopFontsTest : public SystemFontsTest {
 protected:
  void SetUp() override {
    const std::filesystem::path fallback =
        "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
    const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
    if (!std::filesystem::exists(fallback)) {
      GTEST_SKIP() << "fonts-droid-fallback is not installed (tools/install-deps installs it)";
    }
    folder_ = std::filesystem::temp_directory_path() /
              ("wy-japanese-fonts-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "fonts");
    std::filesystem::create_directories(folder_ / "cache");
    for (const std::filesystem::path& font :
         {dejavu / "DejaVuSans.ttf", dejavu / "DejaVuSans-Bold.ttf", fallback}) {
      std::filesystem::create_symlink(font, folder_ / "fonts" / font.filename());
    }
    std::ofstream(folder_ / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (folder_ / "fonts").string()
        << "</dir><cachedir>" << (folder_ / "cache").string() << "</cachedir></fontconfig>\n";
    // Each test runs in its own process: fontconfig takes its languages
    // and its configuration from these when it starts.
    (void)setenv("FONTCONFIG_FILE", (folder_ / "fonts.conf").c_str(), 1);
    for (const char* name : {"LC_ALL", "LC_CTYPE", "FC_LANG"}) (void)unsetenv(name);
    (void)setenv("LANG", "ja_JP.UTF-8", 1);
    SystemFontsTest::SetUp();
  }
  void TearDown() override {
    SystemFontsTest::TearDown();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
};

TEST_F(JapaneseDesktopFontsTest, EachLetterIsDrawnFromTheFirstFaceThatHasIt) {
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(provider_->NearestFamily("Tahoma"), "Droid Sans Fallback");
  ngw_GUIStateC state;
  ASSERT_NE(state.normalFont, nullptr);
  const struct {
    const char* name;
    HFONT font;
    const char* first;  // two letters that look nothing alike
    const char* second;
  } cases[] = {
      {"the windows' normal font", state.normalFont, "l", "o"},
      {"the windows' bold font", state.boldFont, "H", "e"},
      {"Tahoma", Font("Tahoma", 13), "W", "i"},
      {"a Japanese folder name in DejaVu Sans", Font("DejaVu Sans", 13), "\xE6\x97\xA5",
       "\xE6\x9C\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PngImageT first = Drawn(dc_, c.font, c.first);
    const PngImageT second = Drawn(dc_, c.font, c.second);
    EXPECT_GE(InkRows(first).first, 0) << "no ink";
    EXPECT_GE(InkRows(second).first, 0) << "no ink";
    // The face's box for a letter it lacks is the same for every letter.
    EXPECT_FALSE(first.width == second.width && first.rgb == second.rgb)
        << "both letters drawn alike";
  }
  HFONT tahoma = Font("Tahoma", 13);
  EXPECT_LT(Width(tahoma, "iii"), Width(tahoma, "WWW"));
  state.DeleteFonts();
}

// The picture cut to its ink (the pixels that are not white).
PngImageT InkOnly(const PngImageT& picture) {
  int32_t left = picture.width, right = -1, top = picture.height, bottom = -1;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const size_t at =
          (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) *
          3;
      if (picture.rgb[at] == 255 && picture.rgb[at + 1] == 255 && picture.rgb[at + 2] == 255) {
        continue;
      }
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  PngImageT ink{std::max(0, right - left + 1), std::max(0, bottom - top + 1), {}};
  for (int32_t y = top; y <= bottom; ++y) {
    const auto from =
        picture.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * picture.width + left) * 3;
    ink.rgb.insert(ink.rgb.end(), from, from + static_cast<std::ptrdiff_t>(ink.width) * 3);
  }
  return ink;
}

// An Arabic name in a face without Arabic letters is shaped in the face
// its letters are drawn from, at the family's em: the same joined letters
// and ligature as that face draws for it itself at that em (a character
// height of 13 pixels for both).
TEST_F(JapaneseDesktopFontsTest, AnArabicNameIsShapedInTheFaceThatHasItsLetters) {
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(provider_->NearestFamily("Tahoma"), "Droid Sans Fallback");
  // "The safety", one word with lam and alef joined.
  const std::string name = "\xD8\xA7\xD9\x84\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\xD8\xA9";
  const PngImageT borrowed = InkOnly(Drawn(dc_, Font("Tahoma", -13), name));
  const PngImageT own = InkOnly(Drawn(dc_, Font("DejaVu Sans", -13), name));
  EXPECT_GT(own.width, 20);
  EXPECT_EQ(borrowed.width, own.width);
  EXPECT_EQ(borrowed.height, own.height);
  EXPECT_TRUE(borrowed.rgb == own.rgb) << "the letters differ from DejaVu Sans's own";
}

// A font file fontconfig listed but that is damaged by the time its text is
// drawn: the family's text falls back to the built-in font's fixed cells,
// nothing fails, and the warning names the file.
class DamagedFontFileTest : public SystemFontsTest {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("wy-fonts-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "cache");
    copy_ = folder_ / "Sans.ttf";
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", copy_);
    std::ofstream(folder_ / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << folder_.string() << "</dir><cachedir>"
        << (folder_ / "cache").string() << "</cachedir></fontconfig>\n";
    // Each test runs in its own process: the fonts are listed from this
    // configuration alone.
    (void)setenv("FONTCONFIG_FILE", (folder_ / "fonts.conf").c_str(), 1);
    SystemFontsTest::SetUp();
  }
  void TearDown() override {
    SystemFontsTest::TearDown();
    std::filesystem::remove_all(folder_);
  }
  static void Sink(OsDiagnosticE, std::string_view text) { lines_.emplace_back(text); }

  std::filesystem::path folder_;
  std::filesystem::path copy_;
  static std::vector<std::string> lines_;
};
std::vector<std::string> DamagedFontFileTest::lines_;

TEST_F(DamagedFontFileTest, FallsBackToTheBuiltInFontAndNamesTheFile) {
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(provider_->FindFamily("DejaVu Sans"), "DejaVu Sans");
  std::filesystem::resize_file(copy_, 100);
  const OsDiagnosticSinkT previous = SetOsDiagnosticSink(&Sink);
  HFONT font = Font("DejaVu Sans", 13);
  const int32_t narrow = Width(font, "iii");
  const int32_t wide = Width(font, "WWW");
  (void)SetOsDiagnosticSink(previous);
  EXPECT_GT(narrow, 0);
  EXPECT_EQ(narrow, wide) << "not drawn in the built-in font's fixed cells";
  ASSERT_FALSE(lines_.empty());
  EXPECT_NE(lines_.front().find(copy_.string()), std::string::npos) << lines_.front();
}

// A process that inherited another account's HOME (sudo -E, su -m) reads
// neither the fonts nor the font settings of that home, and writes no cache
// where those settings point: that account's settings name a folder only
// root may write as the first cache folder, add its own font folder and
// rename what is found there.
class AnotherAccountsHomeFontsTest : public SystemFontsTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a home to another account";
    const std::string tag = std::to_string(static_cast<long>(getpid()));
    home_ = std::filesystem::temp_directory_path() / ("wy-other-home-" + tag);
    rootOnly_ = std::filesystem::temp_directory_path() / ("wy-root-only-" + tag);
    machine_ = std::filesystem::temp_directory_path() / ("wy-machine-fonts-" + tag);
    for (const auto& folder : {home_, rootOnly_, machine_}) std::filesystem::remove_all(folder);
    std::filesystem::create_directories(home_ / ".config/fontconfig");
    std::filesystem::create_directories(home_ / "fonts");
    std::filesystem::create_directories(rootOnly_);
    std::filesystem::permissions(rootOnly_, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(machine_ / "cache");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               home_ / "fonts/Sans.ttf");
    std::ofstream(home_ / ".config/fontconfig/fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << rootOnly_.string()
        << "</cachedir><dir>" << (home_ / "fonts").string()
        << "</dir><match target=\"scan\"><test name=\"file\" compare=\"contains\"><string>"
        << home_.string() << "</string></test><edit name=\"family\" mode=\"assign\" "
        << "binding=\"strong\"><string>Nobodys Family</string></edit></match></fontconfig>\n";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_)) {
      ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    }
    ASSERT_EQ(lchown(home_.c_str(), 65534, 65534), 0);
    // The machine's settings: its own fonts, then the home's settings as
    // the usual configuration includes them.
    std::ofstream(machine_ / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig><include ignore_missing=\"yes\" "
        << "prefix=\"xdg\">fontconfig/fonts.conf</include><dir>/usr/share/fonts/truetype/dejavu"
        << "</dir><cachedir>" << (machine_ / "cache").string() << "</cachedir></fontconfig>\n";
    (void)setenv("FONTCONFIG_FILE", (machine_ / "fonts.conf").c_str(), 1);
    (void)setenv("HOME", home_.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
      (void)unsetenv(name);
    }
    SystemFontsTest::SetUp();
  }
  void TearDown() override {
    SystemFontsTest::TearDown();
    for (const auto& folder : {home_, rootOnly_, machine_}) std::filesystem::remove_all(folder);
  }

  std::filesystem::path home_;
  std::filesystem::path rootOnly_;
  std::filesystem::path machine_;
};

TEST_F(AnotherAccountsHomeFontsTest, NeitherItsFontsNorItsSettingsAreTaken) {
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(provider_->FindFamily("DejaVu Sans"), "DejaVu Sans");
  EXPECT_EQ(provider_->FindFamily("Nobodys Family"), "");
  EXPECT_TRUE(std::filesystem::is_empty(rootOnly_)) << "a cache was written where nobody named";
}

}  // namespace
