// The window layer's fonts and text: the faces of the built-in bitmap
// font, font objects and their metrics, and the text calls.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/window/BuiltinFont.h"
#include "os/window/Gdi.h"
#include "os/window/WindowCore.h"

namespace window_internal {

namespace {

struct FaceT {
  std::string name;
  int32_t height;
  int32_t width;
  int32_t externalLeading;
};

std::vector<FaceT> DefaultFaces() {
  return {{"MS Sans Serif", 13, 6, 0}, {"Courier New", 13, 6, 0}};
}

std::vector<FaceT>& Faces() {
  static std::vector<FaceT>* faces = new std::vector<FaceT>(DefaultFaces());
  return *faces;
}

const FaceT* FindFace(const std::string& name) {
  for (const FaceT& face : Faces()) {
    if (strcasecmp(face.name.c_str(), name.c_str()) == 0) return &face;
  }
  return nullptr;
}

// A font as it draws now: the face's current metrics scaled to the
// height asked for.
struct ResolvedT {
  std::string face;
  int32_t height;  // the cell
  int32_t width;   // the advance
  int32_t externalLeading;
  int32_t scaleX;
  int32_t scaleY;
  int32_t ascent;
  bool bold;
  bool underline;
};

ResolvedT Resolve(const FontT& font) {
  static const FaceT kFallback{"MS Sans Serif", 13, 6, 0};
  const FaceT* face = FindFace(font.face);
  if (face == nullptr) face = Faces().empty() ? &kFallback : &Faces().front();
  ResolvedT r;
  r.face = face->name;
  r.height = font.height > 0   ? font.height
             : font.height < 0 ? -font.height + std::max(1, -font.height / 5)
                               : face->height;
  r.height = std::clamp(r.height, 1, 400);
  r.width = font.width > 0
                ? font.width
                : std::max(1, (face->width * r.height * 2 + face->height) / (2 * face->height));
  r.externalLeading = face->externalLeading;
  r.scaleX = std::max(1, r.width / 6);
  r.scaleY = std::max(1, r.height / 12);
  const int32_t top = std::max(0, (r.height - kGlyphBoxHeight * r.scaleY) / 2);
  r.ascent = std::min(r.height, top + kGlyphHeight * r.scaleY);
  r.bold = font.weight >= 600;
  r.underline = font.underline;
  return r;
}

ResolvedT ResolveDC(const DeviceContextT* dc) {
  if (dc->font != nullptr && IsLiveObject(dc->font)) return Resolve(dc->font->font);
  return Resolve(StockObject(SYSTEM_FONT)->font);
}

DeviceContextT* LiveDC(HDC dc) {
  if (!IsLiveObject(dc)) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  return dc;
}

void FillMetrics(const ResolvedT& r, int32_t weight, TEXTMETRICA* tm) {
  *tm = TEXTMETRICA{};
  tm->tmHeight = r.height;
  tm->tmAscent = r.ascent;
  tm->tmDescent = r.height - r.ascent;
  tm->tmInternalLeading = 0;
  tm->tmExternalLeading = r.externalLeading;
  tm->tmAveCharWidth = r.width;
  tm->tmMaxCharWidth = r.width;
  tm->tmWeight = weight;
  tm->tmCharSet = ANSI_CHARSET;
}

// One line to draw: its characters and which of them are underlined (the
// prefix character's mark).
struct LineT {
  std::string text;
  std::vector<bool> marked;
};

// Draws a line's characters with their cells' top-left corner at (x, y),
// clipped to clip (canvas coordinates).
void DrawChars(DeviceContextT* dc, const ResolvedT& r, int32_t x, int32_t y, const LineT& line,
               const RECT& clip) {
  if (dc->canvas == nullptr) return;
  const COLORREF colour = dc->textColour;
  CanvasT& canvas = *dc->canvas;
  const RECT limit{std::max(clip.left, 0), std::max(clip.top, 0),
                   std::min(clip.right, canvas.width), std::min(clip.bottom, canvas.height)};
  auto put = [&](int px, int py) {
    const int cx = px + dc->origin.x, cy = py + dc->origin.y;
    if (cx >= limit.left && cx < limit.right && cy >= limit.top && cy < limit.bottom) {
      canvas.SetPixel(cx, cy, colour);
    }
  };
  if (dc->bkMode == OPAQUE) {
    const COLORREF bk = dc->bkColour;
    const int32_t width = static_cast<int32_t>(line.text.size()) * r.width;
    for (int32_t py = y; py < y + r.height; ++py) {
      for (int32_t px = x; px < x + width; ++px) {
        const int cx = px + dc->origin.x, cy = py + dc->origin.y;
        if (cx >= limit.left && cx < limit.right && cy >= limit.top && cy < limit.bottom) {
          canvas.SetPixel(cx, cy, bk);
        }
      }
    }
  }
  const int32_t glyphTop = y + std::max(0, (r.height - kGlyphBoxHeight * r.scaleY) / 2);
  const int32_t inset = std::max(0, (r.width - (kGlyphWidth + 1) * r.scaleX) / 2);
  for (size_t i = 0; i < line.text.size(); ++i) {
    const int32_t cell = x + static_cast<int32_t>(i) * r.width;
    const char c = line.text[i];
    if (c != ' ') {
      DrawBuiltinGlyph(c, cell + inset, glyphTop, r.scaleX, r.scaleY, put);
      if (r.bold) DrawBuiltinGlyph(c, cell + inset + r.scaleX, glyphTop, r.scaleX, r.scaleY, put);
    }
    if (r.underline || line.marked[i]) {
      const int32_t row = std::min(y + r.height - 1, y + r.ascent + r.scaleY - 1);
      for (int32_t px = cell; px < cell + r.width; ++px) {
        for (int32_t t = 0; t < r.scaleY; ++t) put(px, row + t);
      }
    }
  }
}

// The characters of a text as lines: prefixes resolved, tabs expanded,
// line ends and word breaks applied as the format asks.
std::vector<LineT> LayOut(const char* text, int count, uint32_t format, int32_t maxWidth,
                          int32_t charWidth) {
  const bool prefix = (format & DT_NOPREFIX) == 0;
  const bool single = (format & DT_SINGLELINE) != 0;
  std::vector<LineT> paragraphs(1);
  for (int i = 0; i < count; ++i) {
    char c = text[i];
    bool mark = false;
    if (prefix && c == '&') {
      if (i + 1 >= count) break;
      c = text[++i];
      mark = c != '&';
    }
    if (c == '\r' || c == '\n') {
      if (single) continue;
      if (c == '\r' && i + 1 < count && text[i + 1] == '\n') ++i;
      paragraphs.emplace_back();
      continue;
    }
    LineT& line = paragraphs.back();
    if (c == '\t' && (format & DT_EXPANDTABS) != 0) {
      do {
        line.text.push_back(' ');
        line.marked.push_back(false);
      } while (line.text.size() % 8 != 0);
      continue;
    }
    line.text.push_back(c);
    line.marked.push_back(mark);
  }
  if (single || (format & DT_WORDBREAK) == 0) return paragraphs;
  const size_t perLine = static_cast<size_t>(std::max(1, maxWidth / std::max(1, charWidth)));
  std::vector<LineT> lines;
  for (const LineT& paragraph : paragraphs) {
    const std::string& t = paragraph.text;
    size_t start = 0;
    if (t.empty()) lines.push_back(LineT{});
    while (start < t.size()) {
      size_t end;
      size_t next;
      if (t.size() - start <= perLine) {
        end = t.size();
        next = end;
      } else {
        const size_t limit = start + perLine;
        size_t space = t.rfind(' ', limit);
        if (t[limit] == ' ') space = limit;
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
      line.text = t.substr(start, end - start);
      line.marked.assign(paragraph.marked.begin() + static_cast<std::ptrdiff_t>(start),
                         paragraph.marked.begin() + static_cast<std::ptrdiff_t>(end));
      lines.push_back(std::move(line));
      start = next;
    }
  }
  return lines;
}

}  // namespace

}  // namespace window_internal

using namespace window_internal;

bool AddFontFace(const char* face, int32_t height, int32_t aveCharWidth, int32_t externalLeading) {
  if (face == nullptr || face[0] == '\0' || std::strlen(face) >= kLfFaceSize) return false;
  if (height < 1 || height > 200 || aveCharWidth < 1 || aveCharWidth > 200 || externalLeading < 0 ||
      externalLeading > 200) {
    return false;
  }
  for (FaceT& existing : Faces()) {
    if (strcasecmp(existing.name.c_str(), face) == 0) {
      existing = FaceT{face, height, aveCharWidth, externalLeading};
      return true;
    }
  }
  Faces().push_back(FaceT{face, height, aveCharWidth, externalLeading});
  return true;
}

bool RemoveFontFace(const char* face) {
  if (face == nullptr) return false;
  return std::erase_if(Faces(), [face](const FaceT& f) {
           return strcasecmp(f.name.c_str(), face) == 0;
         }) != 0;
}

void ResetFontFaces() { Faces() = DefaultFaces(); }

int EnumFontFamiliesA(HDC /*dc*/, const char* family, FONTENUMPROCA proc, LPARAM data) {
  if (proc == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  int answer = 0;
  const std::vector<FaceT> faces = Faces();  // the callback may change them
  for (const FaceT& face : faces) {
    if (family != nullptr && strcasecmp(face.name.c_str(), family) != 0) continue;
    LOGFONTA logFont;
    logFont.lfHeight = face.height;
    logFont.lfWidth = face.width;
    logFont.lfWeight = FW_NORMAL;
    logFont.lfCharSet = ANSI_CHARSET;
    std::memcpy(logFont.lfFaceName, face.name.c_str(), face.name.size() + 1);
    FontT font;
    font.face = face.name;
    font.height = 0;
    font.width = 0;
    TEXTMETRICA metrics;
    FillMetrics(Resolve(font), FW_NORMAL, &metrics);
    answer = proc(&logFont, &metrics, RASTER_FONTTYPE, data);
    if (answer == 0) break;
  }
  return answer;
}

HFONT CreateFontA(int32_t height, int32_t width, int32_t /*escapement*/, int32_t /*orientation*/,
                  int32_t weight, uint32_t italic, uint32_t underline, uint32_t /*strikeOut*/,
                  uint32_t /*charSet*/, uint32_t /*outPrecision*/, uint32_t /*clipPrecision*/,
                  uint32_t /*quality*/, uint32_t /*pitchAndFamily*/, const char* face) {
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
  // A face that is not present is replaced by the default face, as
  // Windows substitutes fonts.
  const std::string name = face != nullptr ? std::string(face, strnlen(face, kLfFaceSize - 1)) : "";
  const FaceT* found = FindFace(name);
  object->font.face = found != nullptr ? found->name : Faces().empty() ? "" : Faces().front().name;
  object->font.height = height;
  object->font.width = width;
  object->font.weight = weight == 0 ? FW_NORMAL : weight;
  object->font.italic = italic != 0;
  object->font.underline = underline != 0;
  AddObject(object);
  return object;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  if (LiveDC(dc) == nullptr) return 0;
  if (metrics == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  const int32_t weight = dc->font != nullptr ? dc->font->font.weight : FW_NORMAL;
  FillMetrics(ResolveDC(dc), weight, metrics);
  return 1;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
  if (LiveDC(dc) == nullptr) return 0;
  if (size == nullptr || count < 0 || (count > 0 && text == nullptr)) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  const ResolvedT r = ResolveDC(dc);
  size->cx = count * r.width;
  size->cy = r.height;
  return 1;
}

int GetTextFaceA(HDC dc, int size, char* face) {
  if (LiveDC(dc) == nullptr) return 0;
  const std::string name = ResolveDC(dc).face;
  if (face == nullptr || size <= 0) return static_cast<int>(name.size()) + 1;
  const size_t length = std::min(name.size(), static_cast<size_t>(size - 1));
  std::memcpy(face, name.data(), length);
  face[length] = '\0';
  return static_cast<int>(length);
}

int DrawTextA(HDC dc, const char* text, int count, RECT* rect, uint32_t format) {
  if (LiveDC(dc) == nullptr) return 0;
  if (rect == nullptr || (text == nullptr && count != 0)) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  if (count < 0) count = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
  const ResolvedT r = ResolveDC(dc);
  const int32_t width = rect->right - rect->left;
  std::vector<LineT> lines = LayOut(text, count, format, width, r.width);
  if ((format & DT_END_ELLIPSIS) != 0 && (format & DT_CALCRECT) == 0) {
    const size_t fit = static_cast<size_t>(std::max(0, width / r.width));
    for (LineT& line : lines) {
      if (line.text.size() <= fit) continue;
      const size_t keep = fit > 3 ? fit - 3 : 0;
      line.text = line.text.substr(0, keep) + std::string(std::min<size_t>(3, fit), '.');
      line.marked.resize(line.text.size(), false);
    }
  }
  int32_t widest = 0;
  for (const LineT& line : lines) {
    widest = std::max(widest, static_cast<int32_t>(line.text.size()) * r.width);
  }
  const int32_t height = static_cast<int32_t>(lines.size()) * r.height;
  if ((format & DT_CALCRECT) != 0) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  int32_t y = rect->top;
  if ((format & DT_SINGLELINE) != 0) {
    if ((format & DT_VCENTER) != 0) y = rect->top + (rect->bottom - rect->top - r.height) / 2;
    if ((format & DT_BOTTOM) != 0) y = rect->bottom - r.height;
  }
  RECT clip = dc->clip;
  if ((format & DT_NOCLIP) == 0) {
    clip.left = std::max(clip.left, rect->left + dc->origin.x);
    clip.top = std::max(clip.top, rect->top + dc->origin.y);
    clip.right = std::min(clip.right, rect->right + dc->origin.x);
    clip.bottom = std::min(clip.bottom, rect->bottom + dc->origin.y);
  }
  for (const LineT& line : lines) {
    const int32_t lineWidth = static_cast<int32_t>(line.text.size()) * r.width;
    int32_t x = rect->left;
    if ((format & DT_CENTER) != 0) x = rect->left + (width - lineWidth) / 2;
    if ((format & DT_RIGHT) != 0) x = rect->right - lineWidth;
    DrawChars(dc, r, x, y, line, clip);
    y += r.height;
  }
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
  if (rect != nullptr && (options & ETO_OPAQUE) != 0) FillCanvasRect(dc, *rect, dc->bkColour);
  RECT clip = dc->clip;
  if (rect != nullptr && (options & ETO_CLIPPED) != 0) {
    clip.left = std::max(clip.left, rect->left + dc->origin.x);
    clip.top = std::max(clip.top, rect->top + dc->origin.y);
    clip.right = std::min(clip.right, rect->right + dc->origin.x);
    clip.bottom = std::min(clip.bottom, rect->bottom + dc->origin.y);
  }
  LineT line;
  line.text.assign(text != nullptr ? text : "", std::min<uint32_t>(count, 1u << 20));
  line.marked.assign(line.text.size(), false);
  DrawChars(dc, ResolveDC(dc), x, y, line, clip);
  return 1;
}

BOOL TextOutA(HDC dc, int32_t x, int32_t y, const char* text, int count) {
  if (count < 0) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  return ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<uint32_t>(count), nullptr);
}
