// The window layer's fonts and text: the faces of the built-in bitmap
// font and of the system font provider, font objects and their metrics,
// and the text calls.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/window/BuiltinFont.h"
#include "os/window/ControlsCore.h"
#include "os/window/FontProvider.h"
#include "os/window/Gdi.h"
#include "os/window/WindowCore.h"

namespace window_internal {

namespace {

// The cell height and average width here are the base from which BuiltinFaceC scales to other
// sizes.
struct FaceT {
  std::string name;
  int32_t height;
  int32_t width;
  int32_t externalLeading;
};

// The order matters: the first face is the default for a font whose name is not found.
std::vector<FaceT> DefaultFaces() {
  return {{"MS Sans Serif", 13, 6, 0}, {"Courier New", 13, 6, 0}};
}

// The list is made on first use and deliberately left undeleted, so it can still be used while
// other static objects are being destroyed at exit. Adding or removing a face can invalidate
// pointers into it.
std::vector<FaceT>& Faces() {
  static std::vector<FaceT>* faces = new std::vector<FaceT>(DefaultFaces());
  return *faces;
}

// Names compare without regard to case. The result points into the list, so it must not be kept
// across a change of the faces.
const FaceT* FindFace(const std::string& name) {
  for (const FaceT& face : Faces()) {
    if (strcasecmp(face.name.c_str(), name.c_str()) == 0) return &face;
  }
  return nullptr;
}

// The built-in font at one size: the face's current metrics scaled to the
// height asked for, every character advancing by the same width.
class BuiltinFaceC final : public FontFaceI {
 public:
  explicit BuiltinFaceC(const FontT& font) {
    static const FaceT kFallback{"MS Sans Serif", 13, 6, 0};
    // A system font's name belongs to the provider and is not looked up among the built-in faces.
    // Fonts without a match take the first face, or the constant one when every face has been
    // removed, so face is not null below this point.
    const FaceT* face = font.system ? nullptr : FindFace(font.face);
    if (face == nullptr) face = Faces().empty() ? &kFallback : &Faces().front();
    family_ = face->name;
    // A negative height is the character height, to which a fifth, at least 1, is added for the
    // cell: -10 gives 12 and -3 gives 4. The clamp comes after that, since -400 would otherwise
    // grow to 480.
    height_ = font.height > 0   ? font.height
              : font.height < 0 ? -font.height + std::max(1, -font.height / 5)
                                : face->height;
    height_ = std::clamp(height_, 1, 400);
    // Without a usable width, the face's own width is scaled with the height and rounded to the
    // nearest pixel: a 13 by 6 face at height 20 gives (240 + 13) / 26, that is 9.
    width_ = font.width > 0 && !font.system
                 ? font.width
                 : std::max(1, (face->width * height_ * 2 + face->height) / (2 * face->height));
    externalLeading_ = face->externalLeading;
    // Glyphs grow only in whole multiples, so a cell 11 wide still draws at scale 1 and one 12
    // wide at scale 2; the rest of the cell is left as space around the glyph.
    scaleX_ = std::max(1, width_ / 6);
    scaleY_ = std::max(1, height_ / 12);
    // The same centring is repeated in DrawGlyph, and the two must stay alike for the ascent to
    // match where the glyph is drawn. Capping the ascent at the height keeps Descent from going
    // below zero.
    const int32_t top = std::max(0, (height_ - kGlyphBoxHeight * scaleY_) / 2);
    ascent_ = std::min(height_, top + kGlyphHeight * scaleY_);
    bold_ = font.weight >= 600;
  }

  const std::string& Family() const override { return family_; }
  int32_t Ascent() const override { return ascent_; }
  int32_t Descent() const override { return height_ - ascent_; }
  int32_t ExternalLeading() const override { return externalLeading_; }
  int32_t AverageWidth() const override { return width_; }
  int32_t MaximumWidth() const override { return width_; }
  bool Utf8() const override { return false; }
  int32_t Advance(char32_t /*c*/) const override { return width_; }

  // Draws into the cell whose top-left corner is (x, y), with the glyph and one column of spacing
  // centred in it. When the cell is too small the offset is 0, so the glyph starts at the corner
  // and not before it.
  void DrawGlyph(char32_t c, int32_t x, int32_t y, const GlyphPutT& put) const override {
    if (c == U' ') return;
    const int32_t glyphTop = y + std::max(0, (height_ - kGlyphBoxHeight * scaleY_) / 2);
    const int32_t left = x + std::max(0, (width_ - (kGlyphWidth + 1) * scaleX_) / 2);
    // CharacterAt gives this face single bytes, since Utf8 is false, so the conversion back to a
    // char loses nothing.
    const char byte = static_cast<char>(c);
    // The bitmap glyphs have no partly covered pixels, so each one is reported with full coverage.
    const std::function<void(int, int)> full = [&put](int px, int py) { put(px, py, 255); };
    DrawBuiltinGlyph(byte, left, glyphTop, scaleX_, scaleY_, full);
    // Bold is the same glyph drawn again one scaled pixel to the right. The advance does not
    // change, so bold text measures the same as normal text.
    if (bold_) DrawBuiltinGlyph(byte, left + scaleX_, glyphTop, scaleX_, scaleY_, full);
  }

  // The line lies just under the ascent and is as thick as one scaled pixel. Its first row is held
  // to the last row of the cell when there is no room below.
  void Underline(int32_t* row, int32_t* thickness) const override {
    *row = std::min(height_ - 1, ascent_ + scaleY_ - 1);
    *thickness = scaleY_;
  }

 private:
  std::string family_;
  int32_t height_ = 0;
  int32_t width_ = 0;
  int32_t externalLeading_ = 0;
  int32_t scaleX_ = 1;
  int32_t scaleY_ = 1;
  int32_t ascent_ = 0;
  bool bold_ = false;
};

// A font as it draws now: a face of the system font provider while the
// provider has it, else the built-in font. Where a provider is installed,
// a font of a family the machine lacks (the built-in faces' names, the
// stock fonts') draws in the machine's nearest face, as Windows' font
// mapper substitutes one: the built-in font has no letter beyond ASCII.
class TextFontC {
 public:
  // The provider is asked each time a font is resolved, so a font object created while a provider
  // was installed still draws, in the built-in face, once the provider is gone.
  explicit TextFontC(const FontT& font) : builtin_(font), underline_(font.underline) {
    const FontFaceI* system = nullptr;
    if (FontProviderI* provider = CurrentFontProvider()) {
      // A system font already carries an installed family's name; another font's name is first
      // mapped to the nearest family the provider has. An empty family or a null face leads to the
      // built-in one.
      const std::string family = font.system ? font.face : provider->NearestFamily(font.face);
      if (!family.empty()) system = provider->Face(family, font.height, font.weight, font.italic);
    }
    face_ = system != nullptr ? system : &builtin_;
  }
  // Copying is ruled out because face_ may point at this object's own builtin_ member; a copy
  // would keep pointing into the original.
  TextFontC(const TextFontC&) = delete;
  TextFontC& operator=(const TextFontC&) = delete;

  const FontFaceI& Face() const { return *face_; }
  // External leading is left out, so DrawTextA sets its lines directly under one another.
  int32_t Height() const { return face_->Ascent() + face_->Descent(); }
  bool Underlined() const { return underline_; }

 private:
  BuiltinFaceC builtin_;
  // Not owned: it points either to a face of the provider or to builtin_.
  const FontFaceI* face_;
  bool underline_;
};

// Falls back to the stock system font when the context has no live font. The reference is into the
// font object, so it lasts only as long as that object.
const FontT& FontOfDC(const DeviceContextT* dc) {
  if (dc->font != nullptr && IsLiveObject(dc->font)) return dc->font->font;
  return StockObject(SYSTEM_FONT)->font;
}

DeviceContextT* LiveDC(HDC dc) {
  if (!IsLiveObject(dc)) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  return dc;
}

// The structure is cleared first, so members not set here hold their defaults. The weight is
// passed in because it comes from the font that was asked for, not from the face.
void FillMetrics(const FontFaceI& face, int32_t weight, TEXTMETRICA* tm) {
  *tm = TEXTMETRICA{};
  tm->tmHeight = face.Ascent() + face.Descent();
  tm->tmAscent = face.Ascent();
  tm->tmDescent = face.Descent();
  tm->tmInternalLeading = 0;
  tm->tmExternalLeading = face.ExternalLeading();
  tm->tmAveCharWidth = face.AverageWidth();
  tm->tmMaxCharWidth = face.MaximumWidth();
  tm->tmWeight = weight;
  tm->tmCharSet = ANSI_CHARSET;
}

// The character that starts at text[at] and its length in bytes: a byte
// of its own for the built-in font, a UTF-8 sequence for a face that reads
// UTF-8.
char32_t CharacterAt(const FontFaceI& face, const std::string& text, size_t at, size_t* length) {
  if (face.Utf8()) return Utf8CharacterAt(text, at, length);
  *length = 1;
  // Going through unsigned char keeps bytes from 0x80 up in the range 128 to 255; a signed char
  // would turn into a huge character value.
  return static_cast<unsigned char>(text[at]);
}

// Each byte's advance as the face lays the text out: a glyph's on the first
// byte of the characters it draws, 0 on the rest.
std::vector<int32_t> Advances(const FontFaceI& face, const std::string& text) {
  // The result runs parallel to the bytes, so a caller can add up any stretch of the text by byte
  // offsets. A two-byte character 7 pixels wide gives {7, 0}.
  std::vector<int32_t> advances(text.size(), 0);
  for (const PlacedGlyphT& glyph : face.LayOutLine(text, LineDirectionE::kFromText)) {
    // Advances are added, not assigned, because more than one glyph may name the same first byte.
    if (glyph.byte < advances.size()) advances[glyph.byte] += glyph.advance;
  }
  return advances;
}

int32_t TextWidth(const FontFaceI& face, const std::string& text) {
  int32_t width = 0;
  for (const int32_t advance : Advances(face, text)) width += advance;
  return width;
}

// One line to draw: its characters and which of them are underlined (the
// prefix character's mark).
struct LineT {
  // marked holds one flag for each byte of text, and code that changes the one must change the
  // other to match.
  std::string text;
  std::vector<bool> marked;
  // A line broken from a paragraph keeps the paragraph's direction.
  LineDirectionE direction = LineDirectionE::kFromText;
};

// Draws a line's characters with their cells' top-left corner at (x, y),
// clipped to clip (canvas coordinates). A glyph's partly covered pixels
// mix the text colour into the canvas.
void DrawChars(DeviceContextT* dc, const TextFontC& font, int32_t x, int32_t y, const LineT& line,
               const RECT& clip) {
  if (dc->canvas == nullptr) return;
  const COLORREF colour = dc->textColour;
  CanvasT& canvas = *dc->canvas;
  // The pixel writers below test against this limit only, so clip must already include the
  // context's own clip, as both callers arrange. The canvas bounds are added here because the
  // pixels are read as well as written.
  const RECT limit{std::max(clip.left, 0), std::max(clip.top, 0),
                   std::min(clip.right, canvas.width), std::min(clip.bottom, canvas.height)};
  const FontFaceI& face = font.Face();
  const int32_t height = font.Height();
  const GlyphPutT put = [&](int32_t px, int32_t py, uint8_t coverage) {
    const int32_t cx = px + dc->origin.x, cy = py + dc->origin.y;
    if (cx < limit.left || cx >= limit.right || cy < limit.top || cy >= limit.bottom) return;
    NoteDamage(dc, cx, cy, cx + 1, cy + 1);
    // Full coverage replaces the pixel, so the canvas need not be read; this is the usual path for
    // the built-in font.
    if (coverage == 255) {
      canvas.SetPixel(cx, cy, colour);
      return;
    }
    const COLORREF under = canvas.Pixel(cx, cy);
    // A weighted mean of text and canvas, where the 127 rounds to the nearest value: 255 over 0 at
    // coverage 128 gives (32640 + 127) / 255, that is 128.
    auto mix = [coverage](uint8_t top, uint8_t bottom) {
      return static_cast<uint8_t>((top * coverage + bottom * (255 - coverage) + 127) / 255);
    };
    canvas.SetPixel(
        cx, cy,
        RGB(mix(GetRValue(colour), GetRValue(under)), mix(GetGValue(colour), GetGValue(under)),
            mix(GetBValue(colour), GetBValue(under))));
  };
  // A glyph's own colours over the canvas.
  const GlyphPaintT paint = [&](int32_t px, int32_t py, uint8_t red, uint8_t green, uint8_t blue,
                                uint8_t alpha) {
    const int32_t cx = px + dc->origin.x, cy = py + dc->origin.y;
    if (alpha == 0 || cx < limit.left || cx >= limit.right || cy < limit.top ||
        cy >= limit.bottom) {
      return;
    }
    NoteDamage(dc, cx, cy, cx + 1, cy + 1);
    const COLORREF under = canvas.Pixel(cx, cy);
    // The glyph's colour is added unscaled, so it is taken as already multiplied by its alpha;
    // only the canvas is reduced. With alpha 128, 100 over 200 gives 100 + 100 = 200. The cap at
    // 255 keeps the sum from wrapping in a byte.
    auto over = [alpha](uint8_t top, uint8_t bottom) {
      return static_cast<uint8_t>(std::min(255, top + (bottom * (255 - alpha) + 127) / 255));
    };
    canvas.SetPixel(cx, cy,
                    RGB(over(red, GetRValue(under)), over(green, GetGValue(under)),
                        over(blue, GetBValue(under))));
  };
  const std::vector<PlacedGlyphT> glyphs = face.LayOutLine(line.text, line.direction);
  // The background has to be filled before any glyph is drawn: the blending reads the canvas, and
  // a later fill would wipe the letters out. It covers the line's advances in width and the font's
  // height.
  if (dc->bkMode == OPAQUE) {
    int32_t width = 0;
    for (const PlacedGlyphT& glyph : glyphs) width += glyph.advance;
    const COLORREF bk = dc->bkColour;
    NoteDamage(dc, std::max(x + dc->origin.x, limit.left), std::max(y + dc->origin.y, limit.top),
               std::min(x + width + dc->origin.x, limit.right),
               std::min(y + height + dc->origin.y, limit.bottom));
    for (int32_t py = y; py < y + height; ++py) {
      for (int32_t px = x; px < x + width; ++px) {
        const int cx = px + dc->origin.x, cy = py + dc->origin.y;
        if (cx >= limit.left && cx < limit.right && cy >= limit.top && cy < limit.bottom) {
          canvas.SetPixel(cx, cy, bk);
        }
      }
    }
  }
  int32_t underlineRow = 0, underlineThickness = 1;
  face.Underline(&underlineRow, &underlineThickness);
  const int32_t row = y + underlineRow;
  // Glyphs left to right, each where the layout put its pen.
  for (const PlacedGlyphT& glyph : glyphs) {
    const int32_t pen = x + glyph.pen;
    face.DrawPlacedInColour(glyph, pen, y, put, paint);
    // The mark is found through the byte the glyph came from, not its place in the list, since a
    // layout may order glyphs differently from the text.
    const bool marked = glyph.byte < line.marked.size() && line.marked[glyph.byte];
    if (font.Underlined() || marked) {
      // The underline spans the glyph's whole advance, so neighbouring underlined glyphs join up.
      // Going through put gives it the text colour and the clipping.
      for (int32_t px = pen; px < pen + glyph.advance; ++px) {
        for (int32_t t = 0; t < underlineThickness; ++t) put(px, row + t, 255);
      }
    }
  }
}

// The characters of a text as lines: prefixes resolved, tabs expanded,
// line ends and word breaks applied as the format asks.
std::vector<LineT> LayOut(const char* text, int count, uint32_t format, int32_t maxWidth,
                          const FontFaceI& face) {
  // Prefixes are on unless the format turns them off: "&File" becomes "File" with the F marked,
  // and "&&" becomes one plain "&".
  const bool prefix = (format & DT_NOPREFIX) == 0;
  const bool single = (format & DT_SINGLELINE) != 0;
  std::vector<LineT> paragraphs(1);
  for (int i = 0; i < count; ++i) {
    char c = text[i];
    bool mark = false;
    if (prefix && c == '&') {
      // A lone "&" at the very end has no character to mark and is dropped.
      if (i + 1 >= count) break;
      c = text[++i];
      mark = c != '&';
    }
    if (c == '\r' || c == '\n') {
      // In single-line mode line ends vanish and the text on both sides is joined.
      if (single) continue;
      // A carriage return with its line feed is one line end. Each line end opens a new paragraph,
      // so "a\n" yields two lines, the second one empty.
      if (c == '\r' && i + 1 < count && text[i + 1] == '\n') ++i;
      paragraphs.emplace_back();
      continue;
    }
    LineT& line = paragraphs.back();
    if (c == '\t' && (format & DT_EXPANDTABS) != 0) {
      // Pads to the next multiple of eight bytes of the line, with at least one blank: after "ab"
      // six are added, after eight bytes another eight.
      do {
        line.text.push_back(' ');
        line.marked.push_back(false);
      } while (line.text.size() % 8 != 0);
      continue;
    }
    line.text.push_back(c);
    line.marked.push_back(mark);
  }
  // Single-line mode wins over word breaking.
  if (single || (format & DT_WORDBREAK) == 0) return paragraphs;
  std::vector<LineT> lines;
  for (const LineT& paragraph : paragraphs) {
    const std::string& t = paragraph.text;
    // The paragraph is measured once as a whole, and the width of each candidate line is summed
    // from these values.
    const std::vector<int32_t> advances = Advances(face, t);
    // Taken from the whole paragraph, because a broken-off line may start with text of the other
    // direction and would give a different answer by itself.
    const LineDirectionE direction = face.ParagraphDirection(t);
    size_t start = 0;
    // An empty paragraph still takes up one line of height.
    if (t.empty()) lines.push_back(LineT{});
    while (start < t.size()) {
      // The bytes that fit in the width from start (at least one
      // character, and never part of one).
      size_t perLine = 0;
      // Bytes with advance 0 never exceed the width, so the remaining bytes of a character follow
      // its first one. With characters 6 wide and a width of 40, six fit, as a seventh would need
      // 42.
      for (int32_t width = 0;
           start + perLine < t.size() && width + advances[start + perLine] <= maxWidth; ++perLine) {
        width += advances[start + perLine];
      }
      // Not even one character fits, or the width is not positive. One whole character is taken
      // anyway, as the loop would otherwise not move on.
      if (perLine == 0) {
        size_t length;
        (void)CharacterAt(face, t, start, &length);
        perLine = length;
      }
      size_t end;
      size_t next;
      // The rest of the paragraph fits, so it becomes the last line with its trailing blanks kept.
      if (t.size() - start <= perLine) {
        end = t.size();
        next = end;
      } else {
        // limit is the first byte that did not fit. A blank exactly there counts as a break, so a
        // word that just fills the width stays on the line. With six characters fitting, "hello
        // world" breaks at the blank at 5 into "hello" and "world".
        const size_t limit = start + perLine;
        size_t space = t.rfind(' ', limit);
        if (t[limit] == ' ') space = limit;
        // A blank at start itself does not count, as the line before it would be empty.
        if (space != std::string::npos && space > start) {
          end = space;
          next = space;
        } else {
          // A word wider than the rectangle breaks where it reaches the edge.
          end = limit;
          next = limit;
        }
      }
      while (next < t.size() && t[next] == ' ') ++next;
      LineT line;
      line.direction = direction;
      line.text = t.substr(start, end - start);
      // The marks are cut over the same range as the text, which keeps the two parallel.
      line.marked.assign(paragraph.marked.begin() + static_cast<std::ptrdiff_t>(start),
                         paragraph.marked.begin() + static_cast<std::ptrdiff_t>(end));
      lines.push_back(std::move(line));
      // next lies past start in every branch, which is what ends the loop. The blanks at the break
      // have been skipped and belong to neither line.
      start = next;
    }
  }
  return lines;
}

// Cuts a line wider than width to the characters that fit with "..."
// after them (as many dots as fit when not even three do).
void EndWithEllipsis(const FontFaceI& face, int32_t width, LineT* line) {
  // A line that fits is left as it is. Otherwise the dots are reserved first and the text gets
  // what remains.
  if (TextWidth(face, line->text) <= width) return;
  const int32_t dot = face.Advance(U'.');
  // With dots 6 wide, a width of 15 holds two of them and no text at all; characters are kept only
  // when all three dots fit.
  size_t dots = 0;
  while (dots < 3 && static_cast<int32_t>(dots + 1) * dot <= width) ++dots;
  size_t keep = 0;
  if (dots == 3) {
    const std::vector<int32_t> advances = Advances(face, line->text);
    // The dots' width counts from the start: at a width of 40 with characters 6 wide, 18 are used,
    // three characters bring it to 36, and a fourth would make 42. So three are kept.
    int32_t used = 3 * dot;
    for (size_t at = 0; at < advances.size();) {
      size_t length;
      (void)CharacterAt(face, line->text, at, &length);
      if (used + advances[at] > width) break;
      used += advances[at];
      // Moves by whole characters, so the cut does not fall inside a UTF-8 sequence.
      at += length;
      keep = at;
    }
  }
  line->text = line->text.substr(0, keep) + std::string(dots, '.');
  line->marked.resize(line->text.size(), false);
}

}  // namespace

// Returns one more entry than there are bytes: entry i is the offset at which byte i starts, and
// the last is the total width. Three characters 6 wide give 0, 6, 12, 18; inside a longer
// character the entries repeat its end. A null or dead font measures as the default GUI font, and
// a negative size as empty text.
std::vector<int32_t> MeasurePositions(HFONT font, const char* text, int32_t size) {
  const FontT& chosen =
      font != nullptr && IsLiveObject(font) ? font->font : StockObject(DEFAULT_GUI_FONT)->font;
  const TextFontC resolved(chosen);
  const std::vector<int32_t> advances =
      Advances(resolved.Face(), std::string(text, static_cast<size_t>(std::max(0, size))));
  std::vector<int32_t> positions(advances.size() + 1, 0);
  for (size_t i = 0; i < advances.size(); ++i) positions[i + 1] = positions[i] + advances[i];
  return positions;
}

}  // namespace window_internal

using namespace window_internal;

// Malformed input gives U+FFFD with a length of 1, so callers always move on and try again at the
// very next byte.
char32_t Utf8CharacterAt(const std::string& text, size_t at, size_t* length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  *length = 1;
  if (lead < 0x80) return lead;
  // The lead byte tells how many bytes follow. A continuation byte in the lead position gives 0
  // and is rejected, as are leads above 0xF4, which would lie past U+10FFFF.
  const size_t more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (more == 0 || lead > 0xF4) return U'\uFFFD';
  // The shift leaves the lead's payload: five bits with one byte following, four with two, three
  // with three. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
  char32_t c = lead & (0x3F >> more);
  for (size_t i = 1; i <= more; ++i) {
    // A sequence cut off by the end of the text is malformed too; nothing is read past it.
    if (at + i >= text.size()) return U'\uFFFD';
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return U'\uFFFD';
    c = (c << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past the last character.
  static const char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  // kLeast holds the smallest value that needs each length, so C0 80, which decodes to 0, is
  // refused as a two-byte form.
  if (c < kLeast[more] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return U'\uFFFD';
  *length = more + 1;
  return c;
}

// The plain layout: one glyph per character, left to right in text order, whatever direction is
// asked for. The glyph number is the character itself, and byte ties it back to its place in the
// text for the advances and underline marks.
std::vector<PlacedGlyphT> FontFaceI::LayOutLine(const std::string& line,
                                                LineDirectionE /*direction*/) const {
  std::vector<PlacedGlyphT> glyphs;
  int32_t pen = 0;
  for (size_t at = 0; at < line.size();) {
    size_t length = 1;
    PlacedGlyphT glyph;
    glyph.glyph = CharacterAt(*this, line, at, &length);
    glyph.pen = pen;
    glyph.advance = Advance(glyph.glyph);
    glyph.byte = at;
    glyphs.push_back(glyph);
    pen += glyph.advance;
    at += length;
  }
  return glyphs;
}

bool AddFontFace(const char* face, int32_t height, int32_t aveCharWidth, int32_t externalLeading) {
  // The name must leave room for its terminating NUL in a LOGFONTA's fixed field.
  if (face == nullptr || face[0] == '\0' || std::strlen(face) >= kLfFaceSize) return false;
  if (height < 1 || height > 200 || aveCharWidth < 1 || aveCharWidth > 200 || externalLeading < 0 ||
      externalLeading > 200) {
    return false;
  }
  for (FaceT& existing : Faces()) {
    if (strcasecmp(existing.name.c_str(), face) == 0) {
      // Replaced in place, so the face keeps its position in the list; if it is the first, it
      // stays the default. The new spelling of the name is taken over as well.
      existing = FaceT{face, height, aveCharWidth, externalLeading};
      return true;
    }
  }
  Faces().push_back(FaceT{face, height, aveCharWidth, externalLeading});
  return true;
}

bool RemoveFontFace(const char* face) {
  if (face == nullptr) return false;
  // Reports whether anything was actually removed, so an unknown name gives false.
  return std::erase_if(Faces(), [face](const FaceT& f) {
           return strcasecmp(f.name.c_str(), face) == 0;
         }) != 0;
}

void ResetFontFaces() { Faces() = DefaultFaces(); }

namespace {

// Holds a borrowed pointer; null means that only the built-in font is used.
std::atomic<FontProviderI*> g_fontProvider{nullptr};

// Hands one face to an enumeration callback.
int EnumerateFace(const std::string& name, uint32_t type, const FontT& font, FONTENUMPROCA proc,
                  LPARAM data) {
  // The font is resolved as for drawing, so the callback sees the metrics that text in it would
  // really have.
  const TextFontC resolved(font);
  LOGFONTA logFont;
  logFont.lfHeight = resolved.Height();
  logFont.lfWidth = resolved.Face().AverageWidth();
  logFont.lfWeight = FW_NORMAL;
  logFont.lfCharSet = ANSI_CHARSET;
  // A longer name is cut to leave room for the NUL, which is written separately because memcpy
  // copies only the characters.
  const size_t length = std::min(name.size(), static_cast<size_t>(kLfFaceSize - 1));
  std::memcpy(logFont.lfFaceName, name.data(), length);
  logFont.lfFaceName[length] = '\0';
  TEXTMETRICA metrics;
  FillMetrics(resolved.Face(), FW_NORMAL, &metrics);
  return proc(&logFont, &metrics, type, data);
}

}  // namespace

FontProviderI* CurrentFontProvider() { return g_fontProvider.load(); }

// Returns the provider that was installed before, so a caller can put it back.
FontProviderI* SetFontProvider(FontProviderI* provider) {
  return g_fontProvider.exchange(provider);
}

int EnumFontFamiliesA(HDC /*dc*/, const char* family, FONTENUMPROCA proc, LPARAM data) {
  if (proc == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  // Comes before the provider is read, as in CreateFontA, so that both calls see the same state of
  // the system fonts.
  EnsureSystemFonts();
  // The machine's families first; a built-in face of the same name is
  // hidden by the installed family.
  std::vector<std::string> system;
  if (FontProviderI* provider = CurrentFontProvider()) {
    if (family == nullptr) {
      system = provider->Families();
    } else if (std::string found = provider->FindFamily(family); !found.empty()) {
      system.push_back(std::move(found));
    }
  }
  // Stays 0 when no face matches, so a caller cannot tell that case from a callback that stopped
  // the enumeration.
  int answer = 0;
  for (const std::string& name : system) {
    FontT font;
    font.face = name;
    font.height = 0;
    font.system = true;
    answer = EnumerateFace(name, TRUETYPE_FONTTYPE, font, proc, data);
    // A 0 from the callback ends the whole enumeration, the built-in faces included.
    if (answer == 0) return 0;
  }
  const std::vector<FaceT> faces = Faces();  // the callback may change them
  for (const FaceT& face : faces) {
    if (family != nullptr && strcasecmp(face.name.c_str(), family) != 0) continue;
    // Compared without regard to case, as the built-in lookup does, so a family is not listed
    // twice under two spellings.
    if (std::any_of(system.begin(), system.end(), [&face](const std::string& name) {
          return strcasecmp(name.c_str(), face.name.c_str()) == 0;
        })) {
      continue;
    }
    FontT font;
    font.face = face.name;
    font.height = 0;
    font.width = 0;
    answer = EnumerateFace(face.name, RASTER_FONTTYPE, font, proc, data);
    if (answer == 0) break;
  }
  return answer;
}

HFONT CreateFontA(int32_t height, int32_t width, int32_t /*escapement*/, int32_t /*orientation*/,
                  int32_t weight, uint32_t italic, uint32_t underline, uint32_t /*strikeOut*/,
                  uint32_t /*charSet*/, uint32_t /*outPrecision*/, uint32_t /*clipPrecision*/,
                  uint32_t /*quality*/, uint32_t /*pitchAndFamily*/, const char* face) {
  // Heights are held to the same 400 that BuiltinFaceC clamps to. Checking here also means the
  // later negation of a negative height cannot overflow.
  if (width < 0 || height < -400 || height > 400 || width > 400) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  auto* object = new (std::nothrow) GdiObjectT();
  if (object == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  object->kind = ObjectKind::kFont;
  // A family installed on the machine is drawn from it; else a face of the
  // built-in font of that name; else the default face, as Windows
  // substitutes fonts.
  const std::string name = face != nullptr ? std::string(face, strnlen(face, kLfFaceSize - 1)) : "";
  EnsureSystemFonts();
  FontProviderI* provider = CurrentFontProvider();
  // A non-empty answer is the name that is stored, and the system mark tells TextFontC to use it
  // as it stands.
  std::string installed = provider != nullptr && !name.empty() ? provider->FindFamily(name) : "";
  if (!installed.empty()) {
    object->font.face = std::move(installed);
    object->font.system = true;
  } else {
    // The name stored is the one found, not the one asked for, so a substituted font reports its
    // real face. With no faces left it stays empty and BuiltinFaceC supplies its constant one.
    const FaceT* found = FindFace(name);
    object->font.face = found != nullptr  ? found->name
                        : Faces().empty() ? ""
                                          : Faces().front().name;
  }
  object->font.height = height;
  object->font.width = width;
  // Weight 0 means "don't care" in this call and becomes the normal weight.
  object->font.weight = weight == 0 ? FW_NORMAL : weight;
  object->font.italic = italic != 0;
  object->font.underline = underline != 0;
  // Entered in the table only when complete, so no half-filled font has a live handle.
  AddObject(object);
  return object;
}

// Needs no canvas, so contexts that draw nowhere can be asked too.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  if (LiveDC(dc) == nullptr) return 0;
  if (metrics == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  const int32_t weight = dc->font != nullptr ? dc->font->font.weight : FW_NORMAL;
  const TextFontC font(FontOfDC(dc));
  FillMetrics(font.Face(), weight, metrics);
  return 1;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
  if (LiveDC(dc) == nullptr) return 0;
  if (size == nullptr || count < 0 || (count > 0 && text == nullptr)) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  const TextFontC font(FontOfDC(dc));
  // Each byte counts as it stands: "&" and tabs get no special treatment here, unlike in
  // DrawTextA. Empty text is 0 wide but still has the font's height.
  size->cx = count > 0 ? TextWidth(font.Face(), std::string(text, static_cast<size_t>(count))) : 0;
  size->cy = font.Height();
  return 1;
}

int GetTextFaceA(HDC dc, int size, char* face) {
  if (LiveDC(dc) == nullptr) return 0;
  const TextFontC font(FontOfDC(dc));
  const std::string& name = font.Face().Family();
  // Without a buffer the answer is the size needed including the NUL; with one it is the number of
  // characters copied without it. "Courier New" gives 12 for a null buffer, and 7 for a buffer of
  // 8, which receives "Courier".
  if (face == nullptr || size <= 0) return static_cast<int>(name.size()) + 1;
  const size_t length = std::min(name.size(), static_cast<size_t>(size - 1));
  std::memcpy(face, name.data(), length);
  face[length] = '\0';
  return static_cast<int>(length);
}

// Only a face that reads UTF-8 has a direction to report; a bad context or missing text gives
// kNone as well. A negative count means the text runs up to its NUL.
ReadingDirectionE GetTextReadingDirection(HDC dc, const char* text, int count) {
  if (LiveDC(dc) == nullptr || (text == nullptr && count != 0)) return ReadingDirectionE::kNone;
  if (count < 0) count = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
  const TextFontC font(FontOfDC(dc));
  const FontFaceI& face = font.Face();
  if (!face.Utf8()) return ReadingDirectionE::kNone;
  return face.ParagraphDirection(std::string(text, static_cast<size_t>(count))) ==
                 LineDirectionE::kRightToLeft
             ? ReadingDirectionE::kRightToLeft
             : ReadingDirectionE::kLeftToRight;
}

// The text is first broken into lines, then shortened if asked, then measured, and only then
// placed and drawn, because alignment needs the final width of each line.
int DrawTextA(HDC dc, const char* text, int count, RECT* rect, uint32_t format) {
  if (LiveDC(dc) == nullptr) return 0;
  if (rect == nullptr || (text == nullptr && count != 0)) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  if (count < 0) count = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
  const TextFontC font(FontOfDC(dc));
  const FontFaceI& face = font.Face();
  const int32_t lineHeight = font.Height();
  const int32_t width = rect->right - rect->left;
  std::vector<LineT> lines = LayOut(text, count, format, width, face);
  // Skipped when only measuring, so that the rectangle is computed for the full text.
  if ((format & DT_END_ELLIPSIS) != 0 && (format & DT_CALCRECT) == 0) {
    for (LineT& line : lines) EndWithEllipsis(face, width, &line);
  }
  int32_t widest = 0;
  for (const LineT& line : lines) widest = std::max(widest, TextWidth(face, line.text));
  const int32_t height = static_cast<int32_t>(lines.size()) * lineHeight;
  // Only the right and bottom edges move; the top-left corner stays as the caller set it.
  if ((format & DT_CALCRECT) != 0) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  int32_t y = rect->top;
  // Vertical placement applies to single-line text only, and DT_BOTTOM overrides DT_VCENTER. For a
  // 13-pixel line in a rectangle from 0 to 30, centring gives y = 8 and the bottom gives y = 17.
  if ((format & DT_SINGLELINE) != 0) {
    if ((format & DT_VCENTER) != 0) y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    if ((format & DT_BOTTOM) != 0) y = rect->bottom - lineHeight;
  }
  // The clip is in canvas coordinates, so the rectangle's edges get the origin added. DT_NOCLIP
  // lifts only the rectangle's limit; the context's own clip still holds.
  RECT clip = dc->clip;
  if ((format & DT_NOCLIP) == 0) {
    clip.left = std::max(clip.left, rect->left + dc->origin.x);
    clip.top = std::max(clip.top, rect->top + dc->origin.y);
    clip.right = std::min(clip.right, rect->right + dc->origin.x);
    clip.bottom = std::min(clip.bottom, rect->bottom + dc->origin.y);
  }
  for (const LineT& line : lines) {
    const int32_t lineWidth = TextWidth(face, line.text);
    int32_t x = rect->left;
    // DT_RIGHT overrides DT_CENTER when both are given. A 36-pixel line in a width of 100 is
    // centred 32 pixels in; a line wider than the rectangle starts left of it and loses both ends
    // to the clip.
    if ((format & DT_CENTER) != 0) x = rect->left + (width - lineWidth) / 2;
    if ((format & DT_RIGHT) != 0) x = rect->right - lineWidth;
    DrawChars(dc, font, x, y, line, clip);
    y += lineHeight;
  }
  // For centred or bottom-aligned text the result reaches from the rectangle's top to the bottom
  // of the text, so the centred example above returns 21 and not 13.
  if ((format & DT_SINGLELINE) != 0 && (format & (DT_VCENTER | DT_BOTTOM)) != 0) {
    return y - rect->top;
  }
  return height;
}

BOOL ExtTextOutA(HDC dc, int32_t x, int32_t y, uint32_t options, const RECT* rect, const char* text,
                 uint32_t count, const int* /*dx*/) {
  if (LiveDC(dc) == nullptr) return 0;
  if (text == nullptr && count != 0) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  // Filled before the text and over the whole rectangle, even where the text does not reach. This
  // does not depend on the background mode, which governs only the fill behind the characters in
  // DrawChars.
  if (rect != nullptr && (options & ETO_OPAQUE) != 0) FillCanvasRect(dc, *rect, dc->bkColour);
  RECT clip = dc->clip;
  if (rect != nullptr && (options & ETO_CLIPPED) != 0) {
    clip.left = std::max(clip.left, rect->left + dc->origin.x);
    clip.top = std::max(clip.top, rect->top + dc->origin.y);
    clip.right = std::min(clip.right, rect->right + dc->origin.x);
    clip.bottom = std::min(clip.bottom, rect->bottom + dc->origin.y);
  }
  LineT line;
  // The count is capped at 1048576 bytes, which bounds the copy made of the text. Null text gets
  // here only with a count of 0.
  line.text.assign(text != nullptr ? text : "", std::min<uint32_t>(count, 1u << 20));
  // No character is marked, so "&" is drawn as itself and only an underlined font draws a line.
  line.marked.assign(line.text.size(), false);
  const TextFontC font(FontOfDC(dc));
  DrawChars(dc, font, x, y, line, clip);
  return 1;
}

BOOL TextOutA(HDC dc, int32_t x, int32_t y, const char* text, int count) {
  // Tested while the count is still signed: -1 would turn into 4294967295 in the conversion below.
  if (count < 0) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  return ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<uint32_t>(count), nullptr);
}
