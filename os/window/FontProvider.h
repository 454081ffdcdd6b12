// Where the window layer's text gets its glyphs.
//
// Text is laid out glyph by glyph: every character moves the pen by its
// own advance, and a glyph is drawn as coverage (1..255, 255 fully
// covered) that the renderer blends between the text and the canvas. The
// built-in bitmap font is one such face (fully covered pixels, every
// character advancing alike, ASCII only); a system font provider,
// installed by a desktop display, adds the font families installed on the
// machine, each listed only under its own name. Where the provider is
// installed, a font of a family the machine lacks (and a stock font)
// draws in the machine's nearest face, as Windows' font mapper
// substitutes one, so every letter of a text is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// put(x, y, coverage) for one pixel of a glyph.
using GlyphPutT = std::function<void(int32_t, int32_t, uint8_t)>;
// paint(x, y, red, green, blue, alpha) for one pixel of a glyph in colours
// of its own (an emoji's), its colour premultiplied by its alpha.
using GlyphPaintT = std::function<void(int32_t, int32_t, uint8_t, uint8_t, uint8_t, uint8_t)>;

// One glyph of a line as it is drawn.
struct PlacedGlyphT {
  // The face's own number for the glyph (DrawPlaced takes it back); for a
  // face that draws character by character, the character.
  uint32_t glyph = 0;
  // Which of the face's files draws it (0 its own; a face that draws a
  // letter from another file numbers those from 1).
  uint32_t source = 0;
  // Where its pen stands, from the line's left end, and where the glyph
  // sits against the pen (a mark over its letter).
  int32_t pen = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  // How far it moves the pen.
  int32_t advance = 0;
  // The first byte of the characters it draws.
  size_t byte = 0;
};

// The direction a line is laid out in: its own first strong letter's (left
// to right where it has none), or its paragraph's.
enum class LineDirectionE { kFromText, kLeftToRight, kRightToLeft };

// The character that starts at text[at] of UTF-8 text and its length in
// bytes (a malformed sequence is a replacement character one byte long).
char32_t Utf8CharacterAt(const std::string& text, size_t at, size_t* length);

// One face at one size and weight.
class FontFaceI {
 public:
  virtual ~FontFaceI() = default;
  // The family's name as the face is known (the face a context reports).
  virtual const std::string& Family() const = 0;
  // Pixels above and below the baseline: the cell is their sum.
  virtual int32_t Ascent() const = 0;
  virtual int32_t Descent() const = 0;
  virtual int32_t ExternalLeading() const = 0;
  virtual int32_t AverageWidth() const = 0;
  virtual int32_t MaximumWidth() const = 0;
  // True when text is UTF-8 for this face (a character may take several
  // bytes); the built-in font draws every byte as a character of its own.
  virtual bool Utf8() const = 0;
  // How far a character moves the pen.
  virtual int32_t Advance(char32_t c) const = 0;
  // Draws a character with its cell's top-left corner at (x, y).
  virtual void DrawGlyph(char32_t c, int32_t x, int32_t y, const GlyphPutT& put) const = 0;
  // The underline's first row below the cell's top, and its thickness.
  virtual void Underline(int32_t* row, int32_t* thickness) const = 0;
  // A line's glyphs from left to right as they are drawn. Here each
  // character is a glyph of its own, in the order of the text; a face
  // that lays text out by its direction and shapes it (joined letters,
  // ligatures, marks) puts right-to-left runs in their visual order, in a
  // line of that direction.
  virtual std::vector<PlacedGlyphT> LayOutLine(const std::string& line,
                                               LineDirectionE direction) const;
  // A paragraph's direction, which each line it is broken into keeps.
  virtual LineDirectionE ParagraphDirection(const std::string& /*paragraph*/) const {
    return LineDirectionE::kLeftToRight;
  }
  // Draws a glyph LayOutLine placed with its pen's cell top-left corner at
  // (x, y).
  virtual void DrawPlaced(const PlacedGlyphT& glyph, int32_t x, int32_t y,
                          const GlyphPutT& put) const {
    DrawGlyph(glyph.glyph, x + glyph.offsetX, y + glyph.offsetY, put);
  }
  // The same where a glyph may have colours of its own (a colour emoji):
  // those are painted, every other glyph put in the text's colour.
  virtual void DrawPlacedInColour(const PlacedGlyphT& glyph, int32_t x, int32_t y,
                                  const GlyphPutT& put, const GlyphPaintT& /*paint*/) const {
    DrawPlaced(glyph, x, y, put);
  }
};

// The font families of the machine.
class FontProviderI {
 public:
  virtual ~FontProviderI() = default;
  // The installed families, each once, as the machine spells them.
  virtual std::vector<std::string> Families() = 0;
  // The installed family of that name (letter case aside), as the
  // machine spells it; empty when it is not installed (never another
  // family in its place).
  virtual std::string FindFamily(const std::string& family) = 0;
  // A face of an installed family. height as CreateFontA takes it:
  // positive the cell, negative the character height, 0 the default;
  // weight 400 normal, 700 bold. Null when the family is not installed or
  // its file does not load. The face lives as long as the provider.
  virtual const FontFaceI* Face(const std::string& family, int32_t height, int32_t weight,
                                bool italic) = 0;
  // The installed family the machine's font configuration matches to
  // family: the family itself where installed, else its nearest (for a
  // name the configuration does not know, its default sans face); empty
  // when the machine has no font.
  virtual std::string NearestFamily(const std::string& family) = 0;
};

// The system font provider of the process (null: the built-in font only).
FontProviderI* CurrentFontProvider();
// Installs a provider (borrowed; null: none). Returns the previous one.
FontProviderI* SetFontProvider(FontProviderI* provider);

// The display library's entry for the machine's fonts: a provider, or
// null when the machine's font configuration does not load.
using SystemFontsOpenT = FontProviderI* (*)();
inline constexpr char kSystemFontsEntry[] = "WyOpenSystemFonts";

// Loads the system fonts of the desktop display when a desktop display was
// asked for (RequestDesktopDisplay) and DISPLAY names one; tried once.
void EnsureSystemFonts();
