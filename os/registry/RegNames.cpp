// Case folding: ASCII units fold by arithmetic; any other unit looks up two
// 64K tables, built from the case-mapping rows the first time a name holds
// such a unit, so comparing and hashing a name costs one step a unit and a
// run whose names are all ASCII never builds them.
#include "os/registry/RegNames.h"

#include "base/CodePoint.h"

namespace {

struct FoldTablesT {
  char16_t lower[0x10000];
  char16_t order[0x10000];  // upper case of the lower-case form
};

bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Writes each row's mapping into table. A mapping that leaves the Basic
// Multilingual Plane, or lands on or starts from a surrogate, is not a unit
// mapping: the unit keeps what table held.
void ApplyRows(std::span<const CodePointCaseRowT> rows, char16_t* table) {
  for (const CodePointCaseRowT& row : rows) {
    for (uint32_t c = row.first; c <= row.last; ++c) {
      auto mapped = static_cast<uint32_t>(static_cast<int64_t>(c) + row.delta);
      if (IsSurrogate(c) || mapped > 0xFFFF || IsSurrogate(mapped)) continue;
      table[c] = static_cast<char16_t>(mapped);
    }
  }
}

const FoldTablesT& Tables() {
  static const FoldTablesT* tables = [] {
    auto* t = new FoldTablesT;
    for (uint32_t c = 0; c < 0x10000; ++c) {
      t->lower[c] = static_cast<char16_t>(c);
      t->order[c] = static_cast<char16_t>(c);
    }
    ApplyRows(CodePointLowerCaseRows(), t->lower);
    ApplyRows(CodePointUpperCaseRows(), t->order);
    // order now holds each unit's upper-case form; the few units with a
    // lower-case form of their own sort by that form's upper case.
    for (const CodePointCaseRowT& row : CodePointLowerCaseRows()) {
      for (uint32_t c = row.first; c <= row.last; ++c) {
        char16_t lower = t->lower[c];
        if (lower == c) continue;
        uint32_t upper = CodePointToUpper(lower);
        t->order[c] = upper > 0xFFFF || IsSurrogate(upper) ? lower : static_cast<char16_t>(upper);
      }
    }
    return t;
  }();
  return *tables;
}

inline char16_t LowerUnit(char16_t unit) {
  if (unit >= 0x80) return Tables().lower[unit];
  return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
}

inline char16_t OrderUnit(char16_t unit) {
  if (unit >= 0x80) return Tables().order[unit];
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
}

}  // namespace

char16_t RegFoldUnit(char16_t unit) { return LowerUnit(unit); }

char16_t RegOrderUnit(char16_t unit) { return OrderUnit(unit); }

bool RegNamesEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && LowerUnit(a[i]) != LowerUnit(b[i])) return false;
  }
  return true;
}

int RegCompareNames(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = OrderUnit(a[i]);
    char16_t y = OrderUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < n; ++i) {
    char16_t x = LowerUnit(a[i]);
    char16_t y = LowerUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

uint64_t RegHashName(std::u16string_view name) {
  uint64_t hash = 1469598103934665603ull;
  for (char16_t unit : name) {
    hash ^= LowerUnit(unit);
    hash *= 1099511628211ull;
  }
  return hash ^ (hash >> 29);
}

namespace {

// Decodes one code point of generalised UTF-8 at text[*pos]; surrogate
// code points are accepted so that unpaired surrogates survive.
uint32_t DecodeUtf8(std::string_view text, size_t* pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = *pos;
  size_t n = text.size();
  unsigned char b = p[i];
  if (b < 0x80) {
    *pos = i + 1;
    return b;
  }
  size_t length;
  uint32_t value;
  uint32_t minimum;
  if ((b & 0xE0) == 0xC0) {
    length = 2;
    value = b & 0x1F;
    minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3;
    value = b & 0x0F;
    minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4;
    value = b & 0x07;
    minimum = 0x10000;
  } else {
    *pos = i + 1;
    return 0xFFFD;
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
      *pos = i + k;
      return 0xFFFD;
    }
    value = (value << 6) | (p[i + k] & 0x3F);
  }
  *pos = i + length;
  if (value < minimum || value > 0x10FFFF) return 0xFFFD;
  return value;
}

template <typename EmitT>
void ForEachUnit(std::string_view utf8, EmitT emit) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[pos]);
    if (b < 0x80) {
      emit(static_cast<char16_t>(b));
      ++pos;
      continue;
    }
    uint32_t c = DecodeUtf8(utf8, &pos);
    if (c >= 0x10000) {
      c -= 0x10000;
      emit(static_cast<char16_t>(0xD800 + (c >> 10)));
      emit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      emit(static_cast<char16_t>(c));
    }
  }
}

}  // namespace

size_t RegInvalidUtf8At(std::string_view utf8) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
      ++pos;
      continue;
    }
    size_t at = pos;
    // U+FFFD itself is the one character whose decoding looks like a fault.
    if (DecodeUtf8(utf8, &pos) == 0xFFFD && utf8.substr(at, pos - at) != "\xEF\xBF\xBD") return at;
  }
  return std::string_view::npos;
}

// Each byte of UTF-8 gives at most one unit (a four-byte sequence gives
// two), so the text is written into room of that size and cut to what was
// written.
void RegAppendUtf16(std::string_view utf8, std::u16string* out) {
  const size_t start = out->size();
  out->resize(start + utf8.size());
  char16_t* at = out->data() + start;
  ForEachUnit(utf8, [&at](char16_t unit) { *at++ = unit; });
  out->resize(static_cast<size_t>(at - out->data()));
}

std::u16string RegUtf16(std::string_view utf8) {
  std::u16string text;
  RegAppendUtf16(utf8, &text);
  return text;
}

void RegAppendUtf16Bytes(std::string_view utf8, std::string* out) {
  const size_t start = out->size();
  out->reserve(start + utf8.size() * 2 + 2);  // room for a terminating unit after it
  out->resize(start + utf8.size() * 2);
  char* at = out->data() + start;
  ForEachUnit(utf8, [&at](char16_t unit) {
    *at++ = static_cast<char>(unit & 0xFF);
    *at++ = static_cast<char>(unit >> 8);
  });
  out->resize(static_cast<size_t>(at - out->data()));
}

void RegAppendUtf8(std::u16string_view utf16, std::string* out) {
  size_t n = utf16.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = utf16[i];
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

std::string RegUtf8(std::u16string_view utf16) {
  std::string text;
  RegAppendUtf8(utf16, &text);
  return text;
}

std::vector<std::u16string_view> RegSplitPath(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find(u'\\', pos);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

size_t RegWideLength(const char16_t* text) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}
