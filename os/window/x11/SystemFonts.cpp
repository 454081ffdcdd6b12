// The machine's font families for the window layer's text: fontconfig
// says which families are installed and where their files are, FreeType
// measures and renders their glyphs (anti-aliased coverage). A family is
// found and listed only under its own name; the family drawn in place of
// a missing one is fontconfig's match for it (the machine's nearest, its
// default sans face for a name it does not know), so the built-in font,
// which has no letter beyond ASCII, draws only where the machine has no
// font at all. A letter the face lacks is drawn from the first face of
// fontconfig's sorted list for the family that has it, as desktop toolkits
// draw it: a face with Japanese letters and no Latin ones (the nearest
// face for "Tahoma" on a Japanese desktop) draws its Latin letters from
// the next face, and a Japanese name in a Latin face is drawn too. A line
// is laid out by its direction (FriBidi: the line's direction from its
// first strong letter, right-to-left runs drawn from the right) and shaped
// run by run in the face that draws it (HarfBuzz: Arabic letters joined,
// lam and alef one ligature, marks over their letters).
#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/paths/AccountFolders.h"
#include "os/status/IgnoreStatus.h"
#include "os/window/FontProvider.h"

namespace {

// The family names a listed font answers to.
std::vector<std::string> FamiliesOf(const FcPattern* font) {
  std::vector<std::string> names;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    names.emplace_back(reinterpret_cast<const char*>(name));
  }
  return names;
}

// The name of the font's families that equals family (letter case aside);
// empty when none does.
std::string SpellingIn(const FcPattern* font, const std::string& family) {
  for (const std::string& name : FamiliesOf(font)) {
    if (strcasecmp(name.c_str(), family.c_str()) == 0) return name;
  }
  return {};
}

// One rendered glyph: its advance and its coverage bitmap placed against
// the pen on the baseline.
struct GlyphT {
  int32_t advance = 0;
  // What emboldening added to the advance.
  int32_t bolder = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t rows = 0;
  std::vector<uint8_t> coverage;
  // A glyph in colours of its own (a colour emoji): red, green, blue and
  // alpha a pixel, premultiplied; empty for one drawn in the text's.
  std::vector<uint8_t> colour;
};

// A face a letter may be drawn from in place of the family's own: its file,
// the letters it has, and its face opened at the family's size once a
// letter is drawn from it.
struct FallbackT {
  std::string file;
  int index = 0;
  FcCharSet* letters = nullptr;  // owned
  bool embolden = false;
  bool slant = false;
  bool tried = false;
  FT_Face face = nullptr;
  hb_font_t* shaper = nullptr;  // owned, with face
  // A face of fixed sizes only (a colour emoji's pictures) is drawn from
  // its nearest size scaled by this to the family's em.
  double scale = 1.0;
};

// A HarfBuzz font over a face, measuring glyphs as they are rendered
// (hinted).
hb_font_t* NewShaper(FT_Face face) {
  hb_font_t* shaper = hb_ft_font_create_referenced(face);
  hb_ft_font_set_load_flags(shaper, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL);
  return shaper;
}

// Scripts drawn a glyph a character with its own advance, as before any
// shaping: no kerning and no ligature there.
bool IsSimpleScript(hb_script_t script) {
  return script == HB_SCRIPT_LATIN || script == HB_SCRIPT_GREEK || script == HB_SCRIPT_CYRILLIC ||
         script == HB_SCRIPT_COMMON;
}

// Visual order of runs given their levels (the rule of the bidirectional
// algorithm: from the highest level down to the lowest odd one, every
// stretch at that level or above is reversed).
std::vector<size_t> VisualRunOrder(const std::vector<FriBidiLevel>& levels) {
  std::vector<size_t> order(levels.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (levels.empty()) return order;
  const FriBidiLevel highest = *std::max_element(levels.begin(), levels.end());
  FriBidiLevel lowestOdd = highest + 1;
  for (const FriBidiLevel level : levels) {
    if ((level & 1) != 0) lowestOdd = std::min(lowestOdd, level);
  }
  for (int level = highest; level >= lowestOdd; --level) {
    for (size_t at = 0; at < order.size();) {
      if (levels[order[at]] < level) {
        ++at;
        continue;
      }
      size_t end = at;
      while (end < order.size() && levels[order[end]] >= level) ++end;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(at),
                   order.begin() + static_cast<std::ptrdiff_t>(end));
      at = end;
    }
  }
  return order;
}

// Opens a face at the size asked for (height as CreateFontA takes it);
// null when the file does not load (*loaded false) or not at that size.
FT_Face OpenSized(FT_Library library, const std::string& file, int index, int32_t height,
                  bool* loaded = nullptr) {
  FT_Face face = nullptr;
  const bool opened = FT_New_Face(library, file.c_str(), index, &face) == 0;
  if (loaded != nullptr) *loaded = opened;
  if (!opened) return nullptr;
  FT_Size_RequestRec request{};
  // A positive height is the cell (ascent and descent), a negative one
  // the character height; 0 the layer's usual 13-pixel cell.
  request.type = height < 0 ? FT_SIZE_REQUEST_TYPE_NOMINAL : FT_SIZE_REQUEST_TYPE_REAL_DIM;
  request.height = static_cast<FT_Long>(height == 0 ? 13 : std::abs(height)) * 64;
  if (FT_Request_Size(face, &request) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

// The face's em in whole pixels (26.6), as its size gives it.
FT_Long EmOf(FT_Face face) { return static_cast<FT_Long>(face->size->metrics.y_ppem) * 64; }

// Opens a face at an em size (26.6 pixels), as a letter drawn beside
// another face's is: the same em whatever the two faces' ascents and
// descents (a Thai face's tall ones would shrink its letters in the
// family's cell). A face of fixed sizes only is set to the nearest size at
// or above the em (else its largest), *scale then the factor to the em.
// Null when it does not open.
FT_Face OpenAtEm(FT_Library library, const std::string& file, int index, FT_Long em,
                 double* scale) {
  *scale = 1.0;
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), index, &face) != 0) return nullptr;
  if (FT_IS_SCALABLE(face)) {
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
    request.height = std::max<FT_Long>(em, 64);
    if (FT_Request_Size(face, &request) == 0) return face;
  } else if (face->num_fixed_sizes > 0) {
    int chosen = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
      const FT_Pos best = face->available_sizes[chosen].y_ppem;
      const FT_Pos size = face->available_sizes[i].y_ppem;
      if ((best < em && size > best) || (size >= em && size < best)) chosen = i;
    }
    const FT_Pos ppem = face->available_sizes[chosen].y_ppem;
    if (FT_Select_Size(face, chosen) == 0 && ppem > 0) {
      *scale = static_cast<double>(em) / static_cast<double>(ppem);
      return face;
    }
  }
  FT_Done_Face(face);
  return nullptr;
}

// The colour glyph a slot holds (premultiplied blue, green, red, alpha
// rows), scaled by scale as averages of the areas each pixel covers.
void ScaleColour(const FT_Bitmap& bitmap, double scale, GlyphT* glyph) {
  const auto width = static_cast<int32_t>(bitmap.width);
  const auto rows = static_cast<int32_t>(bitmap.rows);
  if (width <= 0 || rows <= 0 || bitmap.buffer == nullptr) return;
  glyph->width = std::max(1, static_cast<int32_t>(width * scale + 0.5));
  glyph->rows = std::max(1, static_cast<int32_t>(rows * scale + 0.5));
  glyph->colour.assign(static_cast<size_t>(glyph->width) * static_cast<size_t>(glyph->rows) * 4, 0);
  for (int32_t y = 0; y < glyph->rows; ++y) {
    const int32_t top = y * rows / glyph->rows;
    const int32_t bottom = std::max(top + 1, (y + 1) * rows / glyph->rows);
    for (int32_t x = 0; x < glyph->width; ++x) {
      const int32_t left = x * width / glyph->width;
      const int32_t right = std::max(left + 1, (x + 1) * width / glyph->width);
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int32_t sy = top; sy < bottom; ++sy) {
        const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(sy) * bitmap.pitch;
        for (int32_t sx = left; sx < right; ++sx) {
          for (int c = 0; c < 4; ++c) sum[c] += line[sx * 4 + c];
        }
      }
      const auto count = static_cast<uint32_t>((bottom - top) * (right - left));
      uint8_t* out =
          glyph->colour.data() +
          (static_cast<size_t>(y) * static_cast<size_t>(glyph->width) + static_cast<size_t>(x)) * 4;
      // Blue, green, red, alpha in; red, green, blue, alpha out.
      out[0] = static_cast<uint8_t>((sum[2] + count / 2) / count);
      out[1] = static_cast<uint8_t>((sum[1] + count / 2) / count);
      out[2] = static_cast<uint8_t>((sum[0] + count / 2) / count);
      out[3] = static_cast<uint8_t>((sum[3] + count / 2) / count);
    }
  }
}

class SystemFaceC final : public FontFaceI {
 public:
  SystemFaceC(std::mutex* lock, FT_Library library, FT_Face face, std::string family,
              int32_t height, bool embolden, bool slant, std::vector<FallbackT> fallbacks)
      : lock_(lock),
        library_(library),
        face_(face),
        family_(std::move(family)),
        height_(height),
        embolden_(embolden),
        slant_(slant),
        fallbacks_(std::move(fallbacks)),
        shaper_(NewShaper(face)) {
    const FT_Size_Metrics& metrics = face_->size->metrics;
    ascent_ = static_cast<int32_t>((metrics.ascender + 63) >> 6);
    descent_ = static_cast<int32_t>((-metrics.descender + 63) >> 6);
    const int32_t lineGap = static_cast<int32_t>((metrics.height + 32) >> 6) - ascent_ - descent_;
    externalLeading_ = std::max(0, lineGap);
    maximum_ = std::max(1, static_cast<int32_t>((metrics.max_advance + 32) >> 6));
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    if (os2 != nullptr && os2->xAvgCharWidth > 0) {
      average_ = static_cast<int32_t>((FT_MulFix(os2->xAvgCharWidth, metrics.x_scale) + 32) >> 6);
    } else {
      average_ = Glyph(U'x').advance;
    }
    average_ = std::clamp(average_, 1, maximum_);
  }
  ~SystemFaceC() override {
    for (FallbackT& fallback : fallbacks_) {
      if (fallback.shaper != nullptr) hb_font_destroy(fallback.shaper);
      if (fallback.face != nullptr) FT_Done_Face(fallback.face);
      if (fallback.letters != nullptr) FcCharSetDestroy(fallback.letters);
    }
    hb_font_destroy(shaper_);
    FT_Done_Face(face_);
  }
  SystemFaceC(const SystemFaceC&) = delete;
  SystemFaceC& operator=(const SystemFaceC&) = delete;

  const std::string& Family() const override { return family_; }
  int32_t Ascent() const override { return ascent_; }
  int32_t Descent() const override { return descent_; }
  int32_t ExternalLeading() const override { return externalLeading_; }
  int32_t AverageWidth() const override { return average_; }
  int32_t MaximumWidth() const override { return maximum_; }
  bool Utf8() const override { return true; }

  int32_t Advance(char32_t c) const override {
    std::lock_guard<std::mutex> guard(*lock_);
    return Glyph(c).advance;
  }

  void DrawGlyph(char32_t c, int32_t x, int32_t y, const GlyphPutT& put) const override {
    std::lock_guard<std::mutex> guard(*lock_);
    Paint(Glyph(c), x, y, put);
  }

  void DrawPlaced(const PlacedGlyphT& glyph, int32_t x, int32_t y,
                  const GlyphPutT& put) const override {
    std::lock_guard<std::mutex> guard(*lock_);
    Paint(Rendered(glyph.source, glyph.glyph), x + glyph.offsetX, y + glyph.offsetY, put);
  }

  void DrawPlacedInColour(const PlacedGlyphT& glyph, int32_t x, int32_t y, const GlyphPutT& put,
                          const GlyphPaintT& paint) const override {
    std::lock_guard<std::mutex> guard(*lock_);
    const GlyphT& rendered = Rendered(glyph.source, glyph.glyph);
    if (rendered.colour.empty()) {
      Paint(rendered, x + glyph.offsetX, y + glyph.offsetY, put);
      return;
    }
    const int32_t left = x + glyph.offsetX + rendered.left;
    const int32_t top = y + glyph.offsetY + ascent_ - rendered.top;
    for (int32_t row = 0; row < rendered.rows; ++row) {
      for (int32_t column = 0; column < rendered.width; ++column) {
        const uint8_t* pixel = rendered.colour.data() +
                               (static_cast<size_t>(row) * static_cast<size_t>(rendered.width) +
                                static_cast<size_t>(column)) *
                                   4;
        if (pixel[3] != 0) paint(left + column, top + row, pixel[0], pixel[1], pixel[2], pixel[3]);
      }
    }
  }

  LineDirectionE ParagraphDirection(const std::string& paragraph) const override {
    const std::vector<FriBidiChar> characters = Characters(paragraph, nullptr);
    std::vector<FriBidiCharType> types(characters.size());
    fribidi_get_bidi_types(characters.data(), static_cast<FriBidiStrIndex>(characters.size()),
                           types.data());
    return fribidi_get_par_direction(types.data(), static_cast<FriBidiStrIndex>(types.size())) ==
                   FRIBIDI_PAR_RTL
               ? LineDirectionE::kRightToLeft
               : LineDirectionE::kLeftToRight;
  }

  std::vector<PlacedGlyphT> LayOutLine(const std::string& line,
                                       LineDirectionE direction) const override {
    std::lock_guard<std::mutex> guard(*lock_);
    std::vector<size_t> bytes;
    const std::vector<FriBidiChar> characters = Characters(line, &bytes);
    const size_t count = characters.size();
    if (count == 0) return {};
    const std::vector<FriBidiLevel> levels = Levels(characters, direction);
    // Each character's face and script: a mark or joiner stays in its
    // letter's face where that face has it; a character of no script of its
    // own (blanks, digits, punctuation) takes the script around it.
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<uint32_t> sources(count);
    std::vector<hb_script_t> scripts(count);
    for (size_t i = 0; i < count; ++i) {
      const hb_codepoint_t c = characters[i];
      const hb_unicode_general_category_t category = hb_unicode_general_category(unicode, c);
      const bool mark = category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
                        category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK || c == 0x200C ||
                        c == 0x200D;
      sources[i] = mark && i > 0 && FT_Get_Char_Index(FaceOf(sources[i - 1]), c) != 0
                       ? sources[i - 1]
                       : SourceOf(c);
      scripts[i] = hb_unicode_script(unicode, c);
    }
    const auto shared = [](hb_script_t script) {
      return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
             script == HB_SCRIPT_UNKNOWN;
    };
    const auto own = std::find_if(scripts.begin(), scripts.end(),
                                  [&shared](hb_script_t script) { return !shared(script); });
    hb_script_t current = own != scripts.end() ? *own : HB_SCRIPT_COMMON;
    for (hb_script_t& script : scripts) {
      if (shared(script)) {
        script = current;
      } else {
        current = script;
      }
    }
    // Runs of one level, face and script, in the order of the text.
    std::vector<std::pair<size_t, size_t>> runs;
    std::vector<FriBidiLevel> runLevels;
    for (size_t i = 0; i < count; ++i) {
      if (i == 0 || levels[i] != levels[i - 1] || sources[i] != sources[i - 1] ||
          scripts[i] != scripts[i - 1]) {
        runs.emplace_back(i, 0);
        runLevels.push_back(levels[i]);
      }
      ++runs.back().second;
    }
    std::vector<PlacedGlyphT> glyphs;
    int32_t pen = 0;
    hb_buffer_t* buffer = hb_buffer_create();
    for (const size_t run : VisualRunOrder(runLevels)) {
      const auto [start, length] = runs[run];
      hb_buffer_clear_contents(buffer);
      // The whole line is the run's context (letters join across runs).
      hb_buffer_add_utf32(buffer, characters.data(), static_cast<int>(count),
                          static_cast<unsigned>(start), static_cast<int>(length));
      hb_buffer_set_direction(buffer,
                              (runLevels[run] & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_script(buffer, scripts[start]);
      hb_buffer_guess_segment_properties(buffer);
      static const hb_feature_t kPlain[] = {
          {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
          {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
          {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      };
      const uint32_t source = sources[start];
      // A colour face's sequences (an emoji with its joiners and skin
      // tone) are its ligatures.
      const bool plain = IsSimpleScript(scripts[start]) && !FT_HAS_COLOR(FaceOf(source));
      hb_shape(ShaperOf(source), buffer, plain ? kPlain : nullptr, plain ? 3 : 0);
      unsigned int shaped = 0;
      const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &shaped);
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &shaped);
      const double scale = source == 0 ? 1.0 : fallbacks_[source - 1].scale;
      // A character no face has is one box for its whole cluster (a letter
      // with its marks, an emoji with its joiners and skin tone).
      uint32_t boxed = UINT32_MAX;
      for (unsigned int g = 0; g < shaped; ++g) {
        if (infos[g].codepoint == 0) {
          if (infos[g].cluster == boxed) continue;
          boxed = infos[g].cluster;
        }
        PlacedGlyphT glyph;
        glyph.glyph = infos[g].codepoint;
        glyph.source = source;
        glyph.pen = pen;
        glyph.offsetX = Pixels(positions[g].x_offset, scale);
        glyph.offsetY = -Pixels(positions[g].y_offset, scale);
        glyph.advance = Pixels(positions[g].x_advance, scale);
        if (positions[g].x_advance != 0) glyph.advance += Rendered(source, glyph.glyph).bolder;
        glyph.byte = bytes[std::min<size_t>(infos[g].cluster, count - 1)];
        pen += glyph.advance;
        glyphs.push_back(glyph);
      }
    }
    hb_buffer_destroy(buffer);
    return glyphs;
  }

  void Underline(int32_t* row, int32_t* thickness) const override {
    *thickness = 1;
    if (FT_IS_SCALABLE(face_)) {
      const FT_Fixed scale = face_->size->metrics.y_scale;
      *thickness = std::max(
          1, static_cast<int32_t>((FT_MulFix(face_->underline_thickness, scale) + 32) >> 6));
    }
    *row = std::min(ascent_ + std::max(1, descent_ / 3), ascent_ + descent_ - *thickness);
  }

 private:
  static int32_t Pixels(hb_position_t position, double scale = 1.0) {
    if (scale != 1.0) return static_cast<int32_t>(std::lround(position * scale / 64.0));
    return static_cast<int32_t>((position + 32) >> 6);
  }

  // The characters of UTF-8 text, and the byte each starts at.
  static std::vector<FriBidiChar> Characters(const std::string& text, std::vector<size_t>* bytes) {
    std::vector<FriBidiChar> characters;
    for (size_t at = 0; at < text.size();) {
      size_t length = 1;
      characters.push_back(Utf8CharacterAt(text, at, &length));
      if (bytes != nullptr) bytes->push_back(at);
      at += length;
    }
    return characters;
  }

  // The line's embedding levels in the direction asked for; all left to
  // right when FriBidi fails.
  static std::vector<FriBidiLevel> Levels(const std::vector<FriBidiChar>& characters,
                                          LineDirectionE line) {
    const auto count = static_cast<FriBidiStrIndex>(characters.size());
    std::vector<FriBidiCharType> types(characters.size());
    std::vector<FriBidiBracketType> brackets(characters.size());
    std::vector<FriBidiLevel> levels(characters.size(), 0);
    fribidi_get_bidi_types(characters.data(), count, types.data());
    fribidi_get_bracket_types(characters.data(), count, types.data(), brackets.data());
    FriBidiParType direction = line == LineDirectionE::kLeftToRight   ? FRIBIDI_PAR_LTR
                               : line == LineDirectionE::kRightToLeft ? FRIBIDI_PAR_RTL
                                                                      : FRIBIDI_PAR_ON;
    // The line's levels, trailing blanks at the line's own (the rule for a
    // line's end).
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &direction,
                                            levels.data()) == 0 ||
        fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), count, 0, direction,
                             levels.data(), nullptr, nullptr) == 0) {
      std::fill(levels.begin(), levels.end(), 0);
    }
    return levels;
  }

  // Draws a rendered glyph with its pen's cell top-left corner at (x, y).
  // A glyph in colours of its own is put as its outline here, in the
  // text's colour.
  void Paint(const GlyphT& glyph, int32_t x, int32_t y, const GlyphPutT& put) const {
    const int32_t left = x + glyph.left;
    const int32_t top = y + ascent_ - glyph.top;
    const bool coloured = !glyph.colour.empty();
    for (int32_t row = 0; row < glyph.rows; ++row) {
      for (int32_t column = 0; column < glyph.width; ++column) {
        const size_t at = static_cast<size_t>(row) * static_cast<size_t>(glyph.width) +
                          static_cast<size_t>(column);
        const uint8_t coverage = coloured ? glyph.colour[at * 4 + 3] : glyph.coverage[at];
        if (coverage != 0) put(left + column, top + row, coverage);
      }
    }
  }

  // The fallback's face, opened at the family's size on first use; null
  // when it does not open.
  FT_Face Opened(FallbackT& fallback) const {
    if (!fallback.tried) {
      fallback.tried = true;
      fallback.face =
          OpenAtEm(library_, fallback.file, fallback.index, EmOf(face_), &fallback.scale);
      if (fallback.face != nullptr) fallback.shaper = NewShaper(fallback.face);
    }
    return fallback.face;
  }

  // Which face draws c: the family's own (0) where it has it, else the
  // first of the family's list that does (its place + 1); the family's own
  // box where none does (the lock held).
  uint32_t SourceOf(char32_t c) const {
    if (FT_Get_Char_Index(face_, c) != 0) return 0;
    for (size_t i = 0; i < fallbacks_.size(); ++i) {
      FallbackT& fallback = fallbacks_[i];
      if (FcCharSetHasChar(fallback.letters, c) == 0) continue;
      FT_Face face = Opened(fallback);
      if (face != nullptr && FT_Get_Char_Index(face, c) != 0) return static_cast<uint32_t>(i + 1);
    }
    return 0;
  }
  FT_Face FaceOf(uint32_t source) const {
    return source == 0 ? face_ : fallbacks_[source - 1].face;
  }
  hb_font_t* ShaperOf(uint32_t source) const {
    return source == 0 ? shaper_ : fallbacks_[source - 1].shaper;
  }

  // The glyph of a character (the lock held).
  const GlyphT& Glyph(char32_t c) const {
    const uint32_t source = SourceOf(c);
    return Rendered(source, FT_Get_Char_Index(FaceOf(source), c));
  }

  // A glyph of a face, loaded and rendered on first use (the lock held).
  const GlyphT& Rendered(uint32_t source, uint32_t index) const {
    const auto key = std::make_pair(source, index);
    auto found = glyphs_.find(key);
    if (found != glyphs_.end()) return found->second;
    GlyphT& glyph = glyphs_[key];
    FT_Face face = FaceOf(source);
    const bool slant = source == 0 ? slant_ : fallbacks_[source - 1].slant;
    const bool embolden = source == 0 ? embolden_ : fallbacks_[source - 1].embolden;
    const double scale = source == 0 ? 1.0 : fallbacks_[source - 1].scale;
    const FT_Int32 colour = FT_HAS_COLOR(face) ? FT_LOAD_COLOR : 0;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL | colour) != 0) {
      return glyph;
    }
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_BITMAP && slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
      // A picture of its own colours, at the family's em.
      glyph.advance = static_cast<int32_t>(std::lround(slot->advance.x * scale / 64.0));
      glyph.left = static_cast<int32_t>(std::lround(slot->bitmap_left * scale));
      glyph.top = static_cast<int32_t>(std::lround(slot->bitmap_top * scale));
      ScaleColour(slot->bitmap, scale, &glyph);
      return glyph;
    }
    const int32_t plain = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (slant) FT_GlyphSlot_Oblique(slot);
      if (embolden) FT_GlyphSlot_Embolden(slot);
    }
    glyph.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    glyph.bolder = glyph.advance - plain;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int32_t>(bitmap.width);
    glyph.rows = static_cast<int32_t>(bitmap.rows);
    glyph.coverage.assign(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.rows), 0);
    for (int32_t row = 0; row < glyph.rows; ++row) {
      const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
      for (int32_t column = 0; column < glyph.width; ++column) {
        uint8_t value = 0;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
          value = (line[column / 8] & (0x80 >> (column % 8))) != 0 ? 255 : 0;
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
          value =
              bitmap.num_grays == 256
                  ? line[column]
                  : static_cast<uint8_t>(line[column] * 255 / std::max(1, bitmap.num_grays - 1));
        }
        glyph.coverage[static_cast<size_t>(row) * static_cast<size_t>(glyph.width) +
                       static_cast<size_t>(column)] = value;
      }
    }
    return glyph;
  }

  std::mutex* lock_;
  FT_Library library_;
  FT_Face face_;
  std::string family_;
  int32_t height_;
  bool embolden_;
  bool slant_;
  // The faces after the family's own in fontconfig's list for it, in its
  // order (opened on first use, the lock held).
  mutable std::vector<FallbackT> fallbacks_;
  hb_font_t* shaper_;  // owned
  int32_t ascent_ = 0;
  int32_t descent_ = 0;
  int32_t externalLeading_ = 0;
  int32_t average_ = 1;
  int32_t maximum_ = 1;
  // Rendered glyphs by face and glyph number.
  mutable std::map<std::pair<uint32_t, uint32_t>, GlyphT> glyphs_;
};

class SystemFontsC final : public FontProviderI {
 public:
  SystemFontsC(FcConfig* config, FT_Library library) : config_(config), library_(library) {}

  std::vector<std::string> Families() override {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> families;
    FcPattern* all = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set =
        all != nullptr && objects != nullptr ? FcFontList(config_, all, objects) : nullptr;
    for (int i = 0; set != nullptr && i < set->nfont; ++i) {
      const std::vector<std::string> names = FamiliesOf(set->fonts[i]);
      if (names.empty()) continue;
      const bool known = std::any_of(families.begin(), families.end(), [&](const std::string& f) {
        return strcasecmp(f.c_str(), names.front().c_str()) == 0;
      });
      if (!known) families.push_back(names.front());
    }
    if (set != nullptr) FcFontSetDestroy(set);
    if (objects != nullptr) FcObjectSetDestroy(objects);
    if (all != nullptr) FcPatternDestroy(all);
    std::sort(families.begin(), families.end());
    return families;
  }

  std::string FindFamily(const std::string& family) override {
    std::lock_guard<std::mutex> guard(lock_);
    std::string spelling;
    ForEachFont(family, [&](const FcPattern* font) {
      if (spelling.empty()) spelling = SpellingIn(font, family);
    });
    return spelling;
  }

  std::string NearestFamily(const std::string& family) override {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string key = Lower(family);
    auto found = nearest_.find(key);
    if (found != nearest_.end()) return found->second;
    std::string nearest;
    FcPattern* pattern = FcPatternCreate();
    if (pattern != nullptr &&
        (family.empty() ||
         FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())) !=
             0) &&
        FcConfigSubstitute(config_, pattern, FcMatchPattern) != 0) {
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      if (FcPattern* match = FcFontMatch(config_, pattern, &result)) {
        // The match's own name for its family, under which the family's
        // fonts are listed.
        const std::vector<std::string> names = FamiliesOf(match);
        if (!names.empty()) nearest = names.front();
        FcPatternDestroy(match);
      }
    }
    if (pattern != nullptr) FcPatternDestroy(pattern);
    nearest_[key] = nearest;
    return nearest;
  }

  const FontFaceI* Face(const std::string& family, int32_t height, int32_t weight,
                        bool italic) override {
    std::lock_guard<std::mutex> guard(lock_);
    const auto index = std::make_tuple(Lower(family), height, weight >= 600, italic);
    auto found = faces_.find(index);
    if (found != faces_.end()) return found->second.get();
    std::unique_ptr<SystemFaceC>& slot = faces_[index];
    slot = Open(family, height, weight, italic);
    return slot.get();
  }

 private:
  // Calls each(font) for every installed font of the family's name: file,
  // index, weight, slant and width listed.
  template <typename EachT>
  void ForEachFont(const std::string& family, EachT each) {
    if (family.empty()) return;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
    if (pattern != nullptr &&
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())) !=
            0 &&
        objects != nullptr) {
      if (FcFontSet* set = FcFontList(config_, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) each(set->fonts[i]);
        FcFontSetDestroy(set);
      }
    }
    if (objects != nullptr) FcObjectSetDestroy(objects);
    if (pattern != nullptr) FcPatternDestroy(pattern);
  }

  // The family's file nearest to the weight and slant asked for (of the
  // usual width rather than condensed or expanded), opened at the height;
  // null when none is installed or loads at that size.
  std::unique_ptr<SystemFaceC> Open(const std::string& family, int32_t height, int32_t weight,
                                    bool italic) {
    const int wanted = FcWeightFromOpenType(std::clamp(weight, 1, 1000));
    std::string file, spelling;
    int fileIndex = 0, fileWeight = FC_WEIGHT_REGULAR, best = -1;
    bool fileItalic = false;
    ForEachFont(family, [&](const FcPattern* font) {
      const std::string name = SpellingIn(font, family);
      FcChar8* path = nullptr;
      if (name.empty() || FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch) return;
      int index = 0, fontWeight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      int width = FC_WIDTH_NORMAL;
      IgnoreStatus(FcPatternGetInteger(font, FC_INDEX, 0, &index),
                   "a font without the property keeps the default");
      IgnoreStatus(FcPatternGetInteger(font, FC_WEIGHT, 0, &fontWeight),
                   "a font without the property keeps the default");
      IgnoreStatus(FcPatternGetInteger(font, FC_SLANT, 0, &slant),
                   "a font without the property keeps the default");
      IgnoreStatus(FcPatternGetInteger(font, FC_WIDTH, 0, &width),
                   "a font without the property keeps the default");
      const bool slanted = slant != FC_SLANT_ROMAN;
      const int score = (slanted != italic ? 10000 : 0) + std::abs(width - FC_WIDTH_NORMAL) * 10 +
                        std::abs(fontWeight - wanted);
      if (best >= 0 && score >= best) return;
      best = score;
      file = reinterpret_cast<const char*>(path);
      spelling = name;
      fileIndex = index;
      fileWeight = fontWeight;
      fileItalic = slanted;
    });
    if (best < 0) return nullptr;
    bool loaded = false;
    FT_Face face = OpenSized(library_, file, fileIndex, height, &loaded);
    if (!loaded) {
      // Listed when fontconfig read it, but damaged or gone since: the
      // family's text is drawn in the built-in font.
      OsDiagnostic(OsDiagnosticE::kWarning,
                   "the font file " + file + " of the family " + spelling +
                       " did not open: its text is drawn in the built-in font");
      return nullptr;
    }
    if (face == nullptr) return nullptr;
    const bool embolden = wanted >= FC_WEIGHT_DEMIBOLD && fileWeight < FC_WEIGHT_DEMIBOLD;
    const bool slant = italic && !fileItalic;
    return std::make_unique<SystemFaceC>(&lock_, library_, face, spelling, height, embolden, slant,
                                         Fallbacks(spelling, wanted, italic, file, fileIndex));
  }

  // The faces of fontconfig's sorted list for the family at the weight and
  // slant (those that add letters to the ones before them), less the file
  // drawn as the family's own.
  std::vector<FallbackT> Fallbacks(const std::string& family, int weight, bool italic,
                                   const std::string& ownFile, int ownIndex) {
    std::vector<FallbackT> fallbacks;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return fallbacks;
    if (FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())) !=
            0 &&
        FcPatternAddInteger(pattern, FC_WEIGHT, weight) != 0 &&
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN) != 0 &&
        FcConfigSubstitute(config_, pattern, FcMatchPattern) != 0) {
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      if (FcFontSet* set = FcFontSort(config_, pattern, FcTrue, nullptr, &result)) {
        for (int i = 0; i < set->nfont; ++i) {
          const FcPattern* font = set->fonts[i];
          FcChar8* path = nullptr;
          FcCharSet* letters = nullptr;
          if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch ||
              FcPatternGetCharSet(font, FC_CHARSET, 0, &letters) != FcResultMatch) {
            continue;
          }
          FallbackT fallback;
          fallback.file = reinterpret_cast<const char*>(path);
          IgnoreStatus(FcPatternGetInteger(font, FC_INDEX, 0, &fallback.index),
                       "a font without the property keeps the default");
          if (fallback.file == ownFile && fallback.index == ownIndex) continue;
          int fontWeight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
          IgnoreStatus(FcPatternGetInteger(font, FC_WEIGHT, 0, &fontWeight),
                       "a font without the property keeps the default");
          IgnoreStatus(FcPatternGetInteger(font, FC_SLANT, 0, &slant),
                       "a font without the property keeps the default");
          fallback.embolden = weight >= FC_WEIGHT_DEMIBOLD && fontWeight < FC_WEIGHT_DEMIBOLD;
          fallback.slant = italic && slant == FC_SLANT_ROMAN;
          fallback.letters = FcCharSetCopy(letters);
          fallbacks.push_back(std::move(fallback));
        }
        FcFontSetDestroy(set);
      }
    }
    FcPatternDestroy(pattern);
    return fallbacks;
  }

  static std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  }

  std::mutex lock_;
  FcConfig* config_;
  FT_Library library_;
  // The nearest family of each name asked for, by the name in lower case.
  std::map<std::string, std::string> nearest_;
  std::map<std::tuple<std::string, int32_t, bool, bool>, std::unique_ptr<SystemFaceC>> faces_;
};

}  // namespace

// The machine's fonts; null when fontconfig or FreeType does not start.
// The provider stays for the rest of the process.
extern "C" __attribute__((visibility("default"))) FontProviderI* WyOpenSystemFonts() {
  static SystemFontsC* provider = []() -> SystemFontsC* {
    // fontconfig reads font settings and fonts of the home and writes its
    // caches below it (HOME, the XDG folders). Where the process inherited
    // them from another account (sudo -E, su -m), it would read fonts and
    // follow settings that account wrote and write caches where they
    // point: only the machine's fonts and settings are read then.
    if (!HomeSettingsAreOwn()) {
      (void)FcConfigEnableHome(FcFalse);
      OsDiagnostic(OsDiagnosticE::kTrace,
                   "HOME or an XDG folder is not this account's: the fonts and font settings "
                   "of a home are not read");
    }
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return nullptr;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
      FcConfigDestroy(config);
      return nullptr;
    }
    return new SystemFontsC(config, library);
  }();
  return provider;
}
