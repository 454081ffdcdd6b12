// The streaming filter that raises the entity-reference event in front of
// expat.
#include "xml/XmlEntityFilterC.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "xml/XmlParserC.h"
#include "xml/XmlStatus.h"

namespace {

// Longest entity name looked for; a longer one passes through unchanged.
constexpr size_t kMaxNameBytes = 256;

// Bytes that end a run of plain bytes in each fast-scanned state: up to
// three of the state's own, and the line ends.
struct StopTableT {
  bool stop[256] = {};
  char own[3] = {};
  constexpr explicit StopTableT(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      stop[static_cast<uint8_t>(bytes[i])] = true;
      own[i] = bytes[i];
    }
    // A smaller set repeats its first byte in the free places.
    for (size_t i = bytes.size(); i < 3; ++i) own[i] = bytes[0];
    stop[static_cast<uint8_t>('\r')] = true;
    stop[static_cast<uint8_t>('\n')] = true;
  }
};
constexpr StopTableT kContentStops("<&");
constexpr StopTableT kTagStops("\"'>");
constexpr StopTableT kEndTagStops(">");
constexpr StopTableT kDoubleQuotedStops("\"&");
constexpr StopTableT kSingleQuotedStops("'&");

// The first byte from at on that ends a run of plain bytes, or end. Texts
// and values make up most of a document, so the runs are long: sixteen
// bytes are compared at a time where the processor can.
const char* SkipPlainBytes(const char* at, const char* end, const StopTableT& stops) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i first = _mm_set1_epi8(stops.own[0]);
  const __m128i second = _mm_set1_epi8(stops.own[1]);
  const __m128i third = _mm_set1_epi8(stops.own[2]);
  while (end - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, first),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, second), _mm_cmpeq_epi8(bytes, third))));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask));
    at += 16;
  }
#endif
  while (at < end && !stops.stop[static_cast<uint8_t>(*at)]) ++at;
  return at;
}

// The ASCII characters that may start a name and follow in one.
bool IsNameStart(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':';
}

bool IsNameByte(uint8_t b) {
  return IsNameStart(b) || (b >= '0' && b <= '9') || b == '-' || b == '.';
}

// XML's NameStartChar and NameChar beyond ASCII.
bool IsNameStartCodePoint(uint32_t c) {
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameCodePoint(uint32_t c) {
  return IsNameStartCodePoint(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F ||
         c == 0x2040;
}

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that
// starts none.
size_t Utf8SequenceLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsPrefixOf(const std::string& text, std::string_view whole) {
  return text.size() <= whole.size() && whole.compare(0, text.size(), text) == 0;
}

void AppendCharacterReference(std::string& out, uint32_t codePoint) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char digits[8];
  int count = 0;
  do {
    digits[count++] = kHex[codePoint & 0xF];
    codePoint >>= 4;
  } while (codePoint != 0);
  out.append("&#x");
  while (count > 0) out.push_back(digits[--count]);
  out.push_back(';');
}

// Decodes the UTF-8 sequence at text; 0 when it is not a whole, valid one.
size_t DecodeUtf8(const uint8_t* text, size_t length, uint32_t* codePoint) {
  uint8_t lead = text[0];
  size_t size = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5 || size == 0 || size > length) return 0;
  uint32_t value = lead & (0x7F >> size);
  for (size_t i = 1; i < size; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (text[i] & 0x3F);
  }
  *codePoint = value;
  return size;
}

void AppendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// A byte no UTF-8 text holds, so expat reports broken UTF-16 as not well
// formed.
constexpr char kInvalidByte = static_cast<char>(0xFF);

struct FreeDeleterT {
  void operator()(char* text) const { std::free(text); }
};

// The references expat knows without a declaration, as it spells them.
bool IsPredefinedName(const std::string& name) {
  return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

// The bytes of the whole predefined reference ("&amp;" and the rest) that
// starts at the "&" at at, when it ends before end; 0 otherwise.
size_t PredefinedReferenceAt(const char* at, const char* end) {
  static constexpr std::string_view kReferences[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
  const auto left = static_cast<size_t>(end - at);
  for (std::string_view reference : kReferences) {
    if (left >= reference.size() && std::memcmp(at, reference.data(), reference.size()) == 0) {
      return reference.size();
    }
  }
  return 0;
}

}  // namespace

XmlEntityFilterC::XmlEntityFilterC(XmlExpatParserC& reader, XML_Parser parser, const char* encoding)
    : reader_(reader), parser_(parser) {
  // A reader that names its input's encoding: UTF-16 is transcoded, any
  // other name is taken as ASCII-compatible and left to expat.
  if (encoding != nullptr && *encoding != '\0') {
    std::string name;
    for (const char* c = encoding; *c != '\0'; ++c) {
      if (*c != '-' && *c != '_') name.push_back(static_cast<char>(std::toupper(*c)));
    }
    if (name == "UTF16LE") {
      encoding_ = kUtf16Le;
    } else if (name == "UTF16BE") {
      encoding_ = kUtf16Be;
    } else if (name != "UTF16") {
      encoding_ = kAsciiCompatible;
    }
    if (encoding_ == kUtf16Le || encoding_ == kUtf16Be) XML_SetEncoding(parser_, "UTF-8");
  }
}

int XmlEntityFilterC::Parse(const char* bytes, int length, bool final) {
  if (failed_) return 0;
  size_t size = length > 0 ? static_cast<size_t>(length) : 0;
  std::string first;
  if (encoding_ == kUndecided) {
    head_.append(bytes, size);
    if (head_.size() < 2 && !final) return 1;
    first = std::move(head_);
    head_.clear();
    bytes = first.data();
    size = first.size();
    if (!DecideEncoding(bytes, size, final)) return 0;
  }
  if (encoding_ == kUtf16Le || encoding_ == kUtf16Be) {
    Transcode(bytes, size);
    if (final && (!oddByte_.empty() || pendingUnit_ != 0)) utf8_.push_back(kInvalidByte);
    bytes = utf8_.data();
    size = utf8_.size();
  }
  return Filter(bytes, size, final);
}

bool XmlEntityFilterC::DecideEncoding(const char*& bytes, size_t& length, bool) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  encoding_ = kAsciiCompatible;
  if (length >= 2) {
    if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)) {
      encoding_ = b[0] == 0xFF ? kUtf16Le : kUtf16Be;
      bytes += 2;
      length -= 2;
    } else if (b[0] == '<' && b[1] == 0) {
      encoding_ = kUtf16Le;
    } else if (b[0] == 0 && b[1] == '<') {
      encoding_ = kUtf16Be;
    }
  }
  if (encoding_ != kAsciiCompatible) {
    return XML_SetEncoding(parser_, "UTF-8") == XML_STATUS_OK;
  }
  // expat skips a UTF-8 byte-order mark without counting it.
  if (length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    out_.append(bytes, 3);
    bytes += 3;
    length -= 3;
  }
  return true;
}

void XmlEntityFilterC::Transcode(const char* bytes, size_t length) {
  utf8_.clear();
  utf8_.reserve(length * 3 / 2 + 4);
  std::string joined;
  if (!oddByte_.empty()) {
    joined = oddByte_;
    joined.append(bytes, length);
    oddByte_.clear();
    bytes = joined.data();
    length = joined.size();
  }
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  size_t i = 0;
  for (; i + 1 < length; i += 2) {
    uint32_t unit = encoding_ == kUtf16Le ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1]);
    if (pendingUnit_ != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        AppendUtf8(utf8_, 0x10000 + ((pendingUnit_ - 0xD800) << 10) + (unit - 0xDC00));
        pendingUnit_ = 0;
        continue;
      }
      utf8_.push_back(kInvalidByte);
      pendingUnit_ = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      pendingUnit_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      utf8_.push_back(kInvalidByte);
    } else {
      AppendUtf8(utf8_, unit);
    }
  }
  if (i < length) oddByte_.assign(bytes + i, 1);
}

namespace {

// Characters in a UTF-8 run: the bytes that are no continuation byte.
uint32_t CountCharacters(const char* from, const char* to) {
  uint32_t characters = 0;
  for (const char* c = from; c < to; ++c) characters += (static_cast<uint8_t>(*c) & 0xC0) != 0x80;
  return characters;
}

}  // namespace

void XmlEntityFilterC::Count(const char* at) {
  const auto byte = static_cast<uint8_t>(*at);
  if (byte == '\n' || byte == '\r') {
    // A line feed right after a carriage return ends the same line.
    if (byte == '\r' || !afterCr_) {
      ++line_;
      delta_ = 0;
    }
    columnBase_ = 0;
    columnFrom_ = at + 1;
    afterCr_ = byte == '\r';
  } else {
    afterCr_ = false;
  }
}

uint32_t XmlEntityFilterC::ColumnAt(const char* at) {
  columnBase_ += CountCharacters(columnFrom_, at);
  columnFrom_ = at;
  return columnBase_;
}

int XmlEntityFilterC::Filter(const char* bytes, size_t length, bool final) {
  const char* at = bytes;
  const char* end = bytes + length;
  runStart_ = at;
  columnFrom_ = at;
  blockStart_ = bytes;
  while (at < end) {
    // Plain bytes of the common states, in one sweep.
    const StopTableT* stops = nullptr;
    if (state_ == kContent) {
      stops = &kContentStops;
    } else if (state_ == kAttrValue) {
      stops = quote_ == '"' ? &kDoubleQuotedStops : &kSingleQuotedStops;
    } else if (state_ == kStartTag) {
      stops = &kTagStops;
    } else if (state_ == kEndTag) {
      stops = &kEndTagStops;
    }
    if (stops != nullptr) {
      const char* from = at;
      at = SkipPlainBytes(at, end, *stops);
      if (at != from) {
        afterCr_ = false;
        if (state_ == kStartTag) lastTagByte_ = at[-1];
      }
      if (at == end) break;
    }
    // The bytes that open and close tags and values, the most frequent
    // stops, taken as Step and Count would take them: none is a line end.
    const char b = *at;
    if (state_ == kContent && b == '<' && end - at >= 2) {
      const char next = at[1];
      if (next == '/') {
        state_ = kEndTag;
        afterCr_ = false;
        at += 2;
        continue;
      }
      if (next != '!' && next != '?' && next != '\r' && next != '\n') {
        state_ = kStartTag;
        tagStart_ = filtered_ + static_cast<uint64_t>(at - bytes);
        lastTagByte_ = next;
        afterCr_ = false;
        at += 2;
        continue;
      }
    } else if (state_ == kStartTag && (b == '"' || b == '\'')) {
      quote_ = b;
      state_ = kAttrValue;
      lastTagByte_ = b;
      afterCr_ = false;
      ++at;
      continue;
    } else if (state_ == kAttrValue && b == quote_) {
      state_ = kStartTag;
      lastTagByte_ = b;
      afterCr_ = false;
      ++at;
      continue;
    }
    if (*at == '&' && (state_ == kContent || state_ == kAttrValue)) {
      // A predefined reference the reader leaves to expat passes unchanged
      // whatever the state around it; taken whole here, it costs no look at
      // its name and no copy of the block.
      const size_t known = PredefinedReferenceAt(at, end);
      if (known != 0 && reader_.LeavesPredefinedEntitiesToExpat()) {
        at += known;
        afterCr_ = false;
        continue;
      }
    }
    if (Step(at)) {
      Count(at);
      ++at;
    }
    if (failed_) return 0;
  }
  // The next block starts where this one ends.
  ColumnAt(end);
  const uint64_t limit = reader_.startTagLimit_;
  filtered_ += length;
  if (limit != 0 && InStartTag() && filtered_ - tagStart_ > limit) {
    FailLongTag(end);
    return 0;
  }
  if (state_ == kReference) {
    runStart_ = end;
    if (final) PassReferenceThrough();
    runStart_ = end;
  }
  return Send(runStart_, static_cast<size_t>(end - runStart_), final) ? 1 : 0;
}

bool XmlEntityFilterC::Step(const char* at) {
  const auto b = static_cast<uint8_t>(*at);
  switch (state_) {
    case kContent:
      if (b == '<') {
        state_ = kMarkup;
      } else if (b == '&' && depth_ > 0 && !rootClosed_) {
        // Only inside the root element: elsewhere expat refuses any
        // reference, so it gets the bytes as they are.
        BeginReference(at);
      }
      return true;
    case kMarkup:
      if (b == '/') {
        state_ = kEndTag;
      } else if (b == '!') {
        state_ = kBang;
        bang_.clear();
      } else if (b == '?') {
        state_ = kPi;
        returnState_ = kContent;
        run_ = 0;
      } else {
        state_ = kStartTag;
        // The "<" came just before, in this block or the one before.
        tagStart_ = filtered_ + static_cast<uint64_t>(at - blockStart_);
        if (tagStart_ > 0) --tagStart_;
        lastTagByte_ = static_cast<char>(b);
      }
      return true;
    case kBang:
      bang_.push_back(static_cast<char>(b));
      if (bang_ == "--") {
        state_ = kComment;
        returnState_ = kContent;
        run_ = 0;
      } else if (bang_ == "[CDATA[") {
        state_ = kCdata;
        run_ = 0;
      } else if (bang_ == "DOCTYPE" || (!IsPrefixOf(bang_, "--") && !IsPrefixOf(bang_, "[CDATA[") &&
                                        !IsPrefixOf(bang_, "DOCTYPE"))) {
        // The document type, or a declaration out of place, which expat
        // refuses: followed as a declaration either way.
        const bool known = bang_ == "DOCTYPE";
        state_ = kDoctype;
        quote_ = 0;
        bracketDepth_ = 0;
        if (!known) return false;
      }
      return true;
    case kStartTag:
      if (b == '"' || b == '\'') {
        quote_ = static_cast<char>(b);
        state_ = kAttrValue;
      } else if (b == '>') {
        const uint64_t limit = reader_.startTagLimit_;
        if (limit != 0 &&
            filtered_ + static_cast<uint64_t>(at - blockStart_) + 1 - tagStart_ > limit) {
          FailLongTag(at);
          return true;
        }
        if (lastTagByte_ != '/') {
          ++depth_;
        } else if (depth_ == 0) {
          rootClosed_ = true;  // an empty root element
        }
        state_ = kContent;
      }
      lastTagByte_ = static_cast<char>(b);
      return true;
    case kAttrValue:
      if (b == static_cast<uint8_t>(quote_)) {
        state_ = kStartTag;
        lastTagByte_ = static_cast<char>(b);
      } else if (b == '&' && !rootClosed_) {
        BeginReference(at);
      }
      return true;
    case kEndTag:
      if (b == '>') {
        if (depth_ > 0 && --depth_ == 0) rootClosed_ = true;
        state_ = kContent;
      }
      return true;
    case kComment:
      if (ClosesAfterTwo(b, '-')) state_ = returnState_;
      return true;
    case kPi:
      if (b == '>' && run_ == 1) state_ = returnState_;
      run_ = b == '?' ? 1 : 0;
      return true;
    case kCdata:
      if (ClosesAfterTwo(b, ']')) state_ = kContent;
      return true;
    case kDoctype:
      if (quote_ != 0) {
        if (b == static_cast<uint8_t>(quote_)) quote_ = 0;
      } else if (b == '"' || b == '\'') {
        quote_ = static_cast<char>(b);
      } else if (b == '[') {
        ++bracketDepth_;
      } else if (b == ']') {
        if (bracketDepth_ > 0) --bracketDepth_;
      } else if (b == '<' && bracketDepth_ > 0) {
        state_ = kSubsetMarkup;
      } else if (b == '>' && bracketDepth_ == 0) {
        state_ = kContent;
      }
      return true;
    case kSubsetMarkup:
      if (b == '?') {
        state_ = kPi;
        returnState_ = kDoctype;
        run_ = 0;
        return true;
      }
      if (b == '!') {
        state_ = kSubsetBang;
        return true;
      }
      state_ = kDoctype;
      return false;
    case kSubsetBang:
      if (b == '-') {
        state_ = kSubsetBangDash;
        return true;
      }
      state_ = kDoctype;
      return false;
    case kSubsetBangDash:
      if (b == '-') {
        state_ = kComment;
        returnState_ = kDoctype;
        run_ = 0;
        return true;
      }
      state_ = kDoctype;
      return false;
    case kReference:
      if (nameCharLeft_ > 0) {
        if ((b & 0xC0) != 0x80) {
          // A sequence cut short: no name, expat judges the bytes.
          nameCharLeft_ = 0;
          runStart_ = at;
          PassReferenceThrough();
          return false;
        }
        name_.push_back(static_cast<char>(b));
        runStart_ = at + 1;
        if (--nameCharLeft_ == 0 && !EndsWithNameCharacter()) PassReferenceThrough();
        return true;
      }
      if (b == ';' && !name_.empty()) {
        if (IsPredefinedName(name_) && reader_.LeavesPredefinedEntitiesToExpat()) {
          // Unchanged and the same length: no edit, nothing to hand over first.
          PassReferenceThrough();
          out_.push_back(';');
          runStart_ = at + 1;
          return true;
        }
        if (!Answer(ColumnAt(at) + 1)) return true;
        state_ = referenceState_;
        runStart_ = at + 1;
        return true;
      }
      if (name_.size() < kMaxNameBytes && (name_.empty() ? IsNameStart(b) : IsNameByte(b))) {
        name_.push_back(static_cast<char>(b));
        runStart_ = at + 1;
        return true;
      }
      if (b >= 0x80 && Utf8SequenceLength(b) != 0 &&
          name_.size() + Utf8SequenceLength(b) <= kMaxNameBytes) {
        // A character beyond ASCII, whole once its last byte is here.
        nameCharLeft_ = static_cast<uint8_t>(Utf8SequenceLength(b) - 1);
        nameCharFirst_ = name_.empty();
        name_.push_back(static_cast<char>(b));
        runStart_ = at + 1;
        return true;
      }
      // A character reference, or no reference at all: unchanged.
      runStart_ = at;
      PassReferenceThrough();
      return false;
  }
  return true;
}

bool XmlEntityFilterC::ClosesAfterTwo(uint8_t byte, char mark) {
  if (byte == static_cast<uint8_t>(mark)) {
    if (run_ < 2) ++run_;
    return false;
  }
  const bool closes = byte == '>' && run_ >= 2;
  run_ = 0;
  return closes;
}

void XmlEntityFilterC::BeginReference(const char* at) {
  out_.append(runStart_, at);
  name_.clear();
  referenceState_ = state_;
  referenceLine_ = line_;
  referenceColumn_ = ColumnAt(at);
  state_ = kReference;
  runStart_ = at + 1;
}

bool XmlEntityFilterC::EndsWithNameCharacter() const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(name_.data());
  size_t start = name_.size();
  while (start > 0 && (bytes[start - 1] & 0xC0) == 0x80) --start;
  if (start == 0) return false;
  --start;
  uint32_t codePoint = 0;
  const size_t size = DecodeUtf8(bytes + start, name_.size() - start, &codePoint);
  // The shortest form only, of a scalar value.
  const uint32_t least = size == 2 ? 0x80 : size == 3 ? 0x800 : 0x10000;
  if (size == 0 || start + size != name_.size() || codePoint < least || codePoint > 0x10FFFF) {
    return false;
  }
  return nameCharFirst_ ? IsNameStartCodePoint(codePoint) : IsNameCodePoint(codePoint);
}

void XmlEntityFilterC::PassReferenceThrough() {
  out_.push_back('&');
  out_.append(name_);
  name_.clear();
  nameCharLeft_ = 0;
  state_ = referenceState_;
}

bool XmlEntityFilterC::Expat(const char* bytes, size_t length, bool final) {
  if (XML_Parse(parser_, bytes, static_cast<int>(length), final ? XML_TRUE : XML_FALSE) ==
      XML_STATUS_ERROR) {
    failed_ = true;
    return false;
  }
  // expat's position after a call is the end of what it took: later errors
  // lie at or after it, so edits on earlier lines are no longer needed.
  if (!edits_.empty()) ForgetEditsBefore(static_cast<uint32_t>(XML_GetCurrentLineNumber(parser_)));
  return true;
}

bool XmlEntityFilterC::Send(const char* slice, size_t length, bool final) {
  const char* bytes = slice;
  if (!out_.empty()) {
    out_.append(slice, length);
    bytes = out_.data();
    length = out_.size();
  }
  // expat keeps a final "]" or carriage return of content back until it
  // sees the next byte; keeping it here instead lets the next reference
  // see it (see the header).
  char held = 0;
  if (!final && length > 0 && (bytes[length - 1] == ']' || bytes[length - 1] == '\r')) {
    held = bytes[length - 1];
    --length;
  }
  bool sent = Expat(bytes, length, final);
  out_.clear();
  if (held != 0) out_.push_back(held);
  return sent;
}

bool XmlEntityFilterC::Answer(uint32_t originalEnd) {
  const bool inAttribute = referenceState_ == kAttrValue;
  if (!inAttribute && !out_.empty()) {
    // Nothing may wait in expat while the reader is asked (see the header).
    if (out_.back() == ']') {
      out_.back() = '&';
      out_.append("#93;");
      AddEdit(referenceColumn_ - 1, referenceColumn_, 5);
    } else if (out_.back() == '\r') {
      out_.back() = '\n';
    }
  }
  if (!out_.empty()) {
    if (!Expat(out_.data(), out_.size(), false)) return false;
    out_.clear();
  }

  char* text = nullptr;
  int length = 0;
  int answer = reader_.HandleEntityReference(inAttribute, name_.c_str(), &text, &length);
  std::unique_ptr<char, FreeDeleterT> owned(text);
  if (answer > 0) {
    Fail(answer);
    return false;
  }
  if (answer == 0) {
    const size_t before = out_.size();
    if (text != nullptr && length > 0)
      AppendEscaped(text, static_cast<size_t>(length), inAttribute);
    AddEdit(referenceColumn_, originalEnd, static_cast<uint32_t>(out_.size() - before));
  } else if (text != nullptr && length > 0) {
    Fail(kXmlErrorEntityAnswerRefused);
    return false;
  } else {
    out_.push_back('&');
    out_.append(name_);
    out_.push_back(';');
  }
  name_.clear();
  return true;
}

void XmlEntityFilterC::AppendEscaped(const char* text, size_t length, bool inAttribute) {
  // Every character that expat would read as markup, would normalise (line
  // ends everywhere, white space in values) or would hold back ("]") goes
  // as a character reference, and so does everything beyond ASCII, which
  // makes the answer independent of the document's encoding. No raw line
  // end is ever added, so line numbers stay the original's. The characters
  // of the five predefined references go as character references in both
  // contexts: where a broken document makes expat read the place otherwise
  // than the filter, it meets a reference there, as in the original.
  const auto* b = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  while (i < length) {
    uint8_t c = b[i];
    if (c < 0x80) {
      const bool escape = c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '\r' ||
                          c == '\n' || (inAttribute ? c == '\t' : c == ']');
      if (escape) {
        AppendCharacterReference(out_, c);
      } else {
        out_.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    uint32_t codePoint = 0;
    size_t size = DecodeUtf8(b + i, length - i, &codePoint);
    if (size == 0) {
      // Not UTF-8: the byte goes as it is, for expat to judge.
      out_.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    AppendCharacterReference(out_, codePoint);
    i += size;
  }
}

void XmlEntityFilterC::AddEdit(uint32_t originalStart, uint32_t originalEnd,
                               uint32_t filteredLength) {
  const auto filteredStart = static_cast<uint32_t>(static_cast<int64_t>(originalStart) + delta_);
  edits_.push_back(
      {line_, filteredStart, filteredStart + filteredLength, originalStart, originalEnd});
  delta_ +=
      static_cast<int32_t>(filteredLength) - static_cast<int32_t>(originalEnd - originalStart);
}

void XmlEntityFilterC::ForgetEditsBefore(uint32_t line) {
  while (!edits_.empty() && edits_.front().line < line) edits_.pop_front();
}

void XmlEntityFilterC::Fail(int error) {
  failed_ = true;
  ownError_ = error;
  errorLine_ = referenceLine_;
  errorColumn_ = referenceColumn_;
}

void XmlEntityFilterC::FailLongTag(const char* at) {
  Fail(kXmlErrorStartTagTooLong);
  // Where the bound was found passed: the tag's end, or the block's.
  errorLine_ = line_;
  errorColumn_ = ColumnAt(at);
}

bool XmlEntityFilterC::InStartTag() const {
  return state_ == kStartTag || state_ == kAttrValue ||
         (state_ == kReference && referenceState_ == kAttrValue);
}

uint32_t XmlEntityFilterC::Line(uint32_t expatLine) const {
  return ownError_ != 0 ? errorLine_ : expatLine;
}

uint32_t XmlEntityFilterC::Column(uint32_t expatLine, uint32_t expatColumn) const {
  if (ownError_ != 0) return errorColumn_;
  for (auto edit = edits_.rbegin(); edit != edits_.rend(); ++edit) {
    if (edit->line < expatLine) break;
    if (edit->line > expatLine || edit->filteredStart > expatColumn) continue;
    if (expatColumn < edit->filteredEnd) return edit->originalStart;
    return edit->originalEnd + (expatColumn - edit->filteredEnd);
  }
  return expatColumn;
}
