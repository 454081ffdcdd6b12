// The small XML document library: loading, lookup, sorting and saving.
#include "xml/mini/MiniXmlDocumentC.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "common/errors/ErrBufI.h"
#include "common/text/StringC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "platform/FileNameC.h"
#include "platform/RegularFileC.h"
#include "platform/streams/FileStreamC.h"

namespace {

// The declaration a document without one gets (with a space before "?>").
constexpr std::string_view kDefaultDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";
// The mark stays at the front of the declaration text that Parse keeps, so Serialise writes it
// back without a step of its own.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";
// The most digits a character reference may have.
constexpr size_t kMaxReferenceDigits = 10;
// The pieces the file is read and written in.
constexpr size_t kPiece = 64 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

// The end of an ordinary tag that starts at lt: the position of its first
// "/" or ">" (with stopAtSlash) or of its ">" outside quoted values; npos
// when there is none before end.
size_t TagEnd(std::string_view text, size_t lt, size_t end, bool stopAtSlash) {
  // Holds the quote character that opened the current value, or 0 outside one; the other kind of
  // quote is plain text meanwhile. In <a b="x>y"> the ">" after x is passed over and the last one
  // is found.
  char quote = 0;
  for (size_t i = lt + 1; i < end; ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (IsQuote(c)) {
      quote = c;
    } else if (c == '>' || (stopAtSlash && c == '/')) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Writes one to four bytes by the size of cp; U+20AC becomes E2 82 AC. It checks nothing itself:
// both callers keep cp at or below 0x10FFFF and keep surrogates out.
void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | cp >> 6);
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | cp >> 12);
    *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | cp >> 18);
    *out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16LE text (after its byte-order mark, up to its first NUL unit) as
// UTF-8, the mark becoming EF BB BF. An odd last byte is dropped; a lone
// surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes) {
  std::string out(kByteOrderMark);
  size_t i = 2;
  // Reads two bytes, low byte first; the caller must make sure that at + 1 is still inside the
  // text.
  auto unit = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  while (i + 1 < bytes.size()) {
    uint32_t cp = unit(i);
    i += 2;
    if (cp == 0) break;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate at the very end gets 0 as its partner, which fails the range test below
      // and so counts as lone.
      const uint32_t low = i + 1 < bytes.size() ? unit(i) : 0;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        // The unit after a lone high surrogate is not consumed; the next pass decodes it by
        // itself.
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(&out, cp);
  }
  return out;
}

// Reads the whole regular file; false when it cannot be opened as one,
// cannot be read or holds more than the limit.
bool ReadRegularFile(const StringC& name, std::string* content) {
  RegularFileC file;
  if (!file.Open(name)) return false;
  // Turns an oversized file away before anything is read into memory.
  if (file.Size() > MiniXmlDocumentC::kMaxFileSize) return false;
  content->clear();
  std::string piece(kPiece, '\0');
  for (;;) {
    const int64_t got = file.Read(piece.data(), piece.size());
    if (got < 0) return false;
    if (got == 0) return true;
    content->append(piece.data(), static_cast<size_t>(got));
    // A file that grew past the limit since it was opened.
    if (static_cast<int64_t>(content->size()) > MiniXmlDocumentC::kMaxFileSize) return false;
  }
}

// Any kind other than the wide one is read as a byte string, so the pointer must match the kind
// passed with it.
StringC NameText(const void* name, int32_t kind) {
  if (kind == kMiniXmlWideName) return StringC(static_cast<const char16_t*>(name));
  return StringC(static_cast<const char*>(name), "system-8");
}

// The end of the markup starting at lt (the position after it), or npos.
size_t MarkupEnd(std::string_view text, size_t lt, size_t end) {
  // Cut off at end, so a closing mark that lies beyond the enclosing element is not found.
  std::string_view rest = text.substr(lt, end - lt);
  std::string_view closing = ">";
  size_t from = 1;
  if (rest.substr(0, 8) == "<![CDATA") {
    closing = "]]>";
    from = 8;
  } else if (rest.substr(0, 4) == "<!--") {
    closing = "-->";
    // The search starts behind the opening mark so that the two cannot share characters: "<!-->"
    // does not close itself.
    from = 4;
  } else if (rest.substr(0, 2) == "<?") {
    closing = "?>";
    from = 2;
  } else if (rest.substr(0, 2) != "<!") {
    // A tag: a ">" or "/>" inside a quoted value is part of the value.
    const size_t at = TagEnd(text, lt, end, false);
    return at == std::string_view::npos ? at : at + 1;
  }
  const size_t at = rest.find(closing, from);
  // The position found counts from lt, so lt is added back to give a position in text.
  return at == std::string_view::npos ? std::string_view::npos : lt + at + closing.size();
}

// From the "<" of a start tag: the position of the "<" of its matching end
// tag and the position after that tag's ">", by counting nesting without
// looking at names; false when no end tag brings the depth back.
bool FindElementEnd(std::string_view text, size_t lt, size_t end, size_t* endTag, size_t* after) {
  // The start tag at lt raises this to 1, so the end tag met at depth 1 is the matching one. In
  // <a><b/><c>x</c></a> the depth goes 1, stays 1 for b, rises to 2 and falls back to 1 for c, and
  // </a> ends the search.
  int32_t depth = 0;
  size_t at = lt;
  while (at < end) {
    at = text.find('<', at);
    if (at == std::string_view::npos || at >= end) return false;
    const std::string_view rest = text.substr(at, end - at);
    if (rest.substr(0, 2) == "</") {
      const size_t close = text.find('>', at);
      if (close == std::string_view::npos || close >= end) return false;
      if (depth == 1) {
        *endTag = at;
        *after = close + 1;
        return true;
      }
      --depth;
      at = close + 1;
      continue;
    }
    // Comments, instructions and CDATA sections are jumped over whole, since tags written inside
    // them must not change the depth.
    if (rest.substr(0, 4) == "<!--") {
      const size_t close = rest.find("-->", 4);
      if (close == std::string_view::npos) return false;
      at += close + 3;
      continue;
    }
    if (rest.substr(0, 2) == "<?") {
      const size_t close = rest.find("?>", 2);
      if (close == std::string_view::npos) return false;
      at += close + 2;
      continue;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
      const size_t close = rest.find("]]>", 9);
      if (close == std::string_view::npos) return false;
      at += close + 3;
      continue;
    }
    // An ordinary tag ends at its first "/" or ">" outside quoted values.
    const size_t i = TagEnd(text, at, end, true);
    if (i == std::string_view::npos) return false;
    // An empty element stops at its "/" and leaves the depth alone; its ">" is passed by the next
    // search for "<".
    if (text[i] == '>') ++depth;
    at = i + 1;
  }
  return false;
}

// Removes spaces, tabs, line feeds and carriage returns at both ends.
std::string_view Trimmed(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  // Stops at first, so a text of nothing but white space gives an empty view.
  size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The element a tag makes: its name (up to white space, "/", ">" or a
// quote) and attributes (values in double or single quotes, kept as
// written; white space of any kind around names and "=").
std::unique_ptr<MiniXmlElementC> ParseTag(std::string_view tag, MiniXmlElementC* parent) {
  // Skips the "<". The tag passed in reaches to its closing ">", which ends the name and attribute
  // loops.
  size_t i = 1;
  size_t nameEnd = i;
  while (nameEnd < tag.size()) {
    const char c = tag[nameEnd];
    if (IsBlank(c) || c == '/' || c == '>' || IsQuote(c)) break;
    ++nameEnd;
  }
  auto element = std::make_unique<MiniXmlElementC>(tag.substr(i, nameEnd - i), parent);
  i = nameEnd;
  for (;;) {
    while (i < tag.size() && IsBlank(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') break;
    const size_t equals = tag.find('=', i);
    // A missing "=", opening quote or closing quote ends the reading; the attributes found before
    // it are kept.
    if (equals == std::string_view::npos) break;
    std::string_view name = tag.substr(i, equals - i);
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    const size_t open = tag.find_first_of("\"'", equals + 1);
    if (open == std::string_view::npos) break;
    // Only the same kind of quote closes the value, so 'say "hi"' keeps its inner double quotes.
    const size_t close = tag.find(tag[open], open + 1);
    if (close == std::string_view::npos) break;
    element->AppendAttribute(std::string(name),
                             std::string(tag.substr(open + 1, close - open - 1)));
    i = close + 1;
  }
  return element;
}

// A value as written between double quotes: a double quote it holds (it
// was read between single quotes) becomes its reference.
void AppendQuotedValue(std::string* out, std::string_view value) {
  for (const char c : value) {
    if (c == '"') {
      *out += "&quot;";
    } else {
      *out += c;
    }
  }
}

// With no buffer it answers the length without the NUL, for sizing. Otherwise it copies what fits
// and ends it with a NUL: "hello" into 4 bytes gives "hel" and the answer 3. A size of 0 writes
// nothing, not even the NUL.
int32_t CopyOut(const std::string& text, char* buffer, size_t size) {
  if (buffer == nullptr) return static_cast<int32_t>(text.size());
  if (size == 0) return 0;
  const size_t count = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<int32_t>(count);
}

void Indent(std::string* out, int32_t depth) { out->append(static_cast<size_t>(depth), '\t'); }

}  // namespace

// Goes through the text once and does not look again at what it produced, so "&amp;lt;" becomes
// "&lt;" and not "<".
std::string DecodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    static constexpr struct {
      std::string_view entity;
      char character;
    } kNamed[] = {{"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    bool done = false;
    for (const auto& named : kNamed) {
      if (rest.substr(0, named.entity.size()) == named.entity) {
        out += named.character;
        i += named.entity.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    if (rest.size() > 2 && rest[1] == '#') {
      const bool hex = rest[2] == 'x' || rest[2] == 'X';
      // The first digit comes after "&#" or "&#x".
      size_t at = hex ? 3 : 2;
      uint64_t value = 0;
      size_t digits = 0;
      // Lets one digit more than the limit be read, so that an overlong reference is told from one
      // of exactly ten digits and rejected below. Eleven digits still fit the 64-bit value, so it
      // cannot wrap around.
      while (at < rest.size() && digits <= kMaxReferenceDigits) {
        const char d = rest[at];
        int32_t digit = -1;
        if (d >= '0' && d <= '9') {
          digit = d - '0';
        } else if (hex && d >= 'a' && d <= 'f') {
          digit = d - 'a' + 10;
        } else if (hex && d >= 'A' && d <= 'F') {
          digit = d - 'A' + 10;
        }
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        ++digits;
        ++at;
      }
      // For "&#x41;" the loop stops with at on the ";" at 5 and value 65, so "A" is added and i
      // moves on by 6. Zero, surrogates and values above 0x10FFFF are refused, and the text is
      // then copied as it stands.
      const bool valid = digits >= 1 && digits <= kMaxReferenceDigits && at < rest.size() &&
                         rest[at] == ';' && value >= 1 && value <= 0x10FFFF &&
                         !(value >= 0xD800 && value <= 0xDFFF);
      if (valid) {
        AppendUtf8(&out, static_cast<uint32_t>(value));
        i += at + 1;
        continue;
      }
    }
    // An "&" that starts none of these is copied unchanged.
    out += c;
    ++i;
  }
  return out;
}

// Does not recognise named references: "&lt;" becomes "&amp;lt;". A text that may already be
// encoded must therefore go through DecodeEntities first, as WriteElement does with attribute
// values.
std::string EncodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '&':
        // An "&" before "#" is left alone so that a character reference keeps its meaning.
        out += i + 1 < text.size() && text[i + 1] == '#' ? "&" : "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += text[i];
        break;
    }
  }
  return out;
}

// --- Attributes and elements -------------------------------------------------

int32_t MiniXmlAttributeC::GetName(char* buffer, size_t size, bool raw) const {
  // The length of the stored form is given whatever raw says. Decoding shortens each reference it
  // replaces, so a buffer of this length plus one for the NUL is enough for both forms.
  if (buffer == nullptr) return static_cast<int32_t>(name_.size());
  return CopyOut(raw ? name_ : DecodeEntities(name_), buffer, size);
}

int32_t MiniXmlAttributeC::GetValue(char* buffer, size_t size, bool raw) const {
  if (buffer == nullptr) return static_cast<int32_t>(value_.size());
  return CopyOut(raw ? value_ : DecodeEntities(value_), buffer, size);
}

int32_t MiniXmlAttributeC::GetValueInt() const {
  // atoi reads the leading number and gives 0 when there is none: "42px" gives 42. The value has
  // to fit an int.
  return static_cast<int32_t>(std::atoi(DecodeEntities(value_).c_str()));
}

// Stores the name in encoded form. Setting the parent does not put the element into the parent's
// list; AppendChild does that, so until then the creator owns it.
MiniXmlElementC::MiniXmlElementC(std::string_view name, MiniXmlElementC* parent)
    : name_(EncodeEntities(name)), parent_(parent) {}

// The children are owned through plain pointers, and deleting one deletes its subtree by
// recursion. A child must therefore sit in one list only.
MiniXmlElementC::~MiniXmlElementC() {
  for (MiniXmlElementC* child : children_) delete child;
}

MiniXmlElementC* MiniXmlElementC::GetChild(int32_t index) const {
  if (index < 0 || index >= GetChildCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

MiniXmlAttributeC* MiniXmlElementC::GetAttribute(int32_t index) const {
  if (index < 0 || index >= GetAttributeCount()) return nullptr;
  return attributes_[static_cast<size_t>(index)].get();
}

// Compares the decoded stored name with the name as given, case included. When a name occurs twice
// the first is found; the later one can be reached by index.
int32_t MiniXmlElementC::FindAttribute(const char* name) const {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < attributes_.size(); ++i) {
    if (DecodeEntities(attributes_[i]->RawName()) == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// The compare function receives addresses of array slots, so each argument points to a
// MiniXmlElementC*, not to an element. Only the child pointers move: comments, texts and CDATA
// sections keep their positions and do not follow a child. qsort promises no order among equal
// children.
void MiniXmlElementC::SortElements(int (*compare)(const void*, const void*)) {
  if (compare == nullptr || children_.size() < 2) return;
  std::qsort(children_.data(), children_.size(), sizeof(MiniXmlElementC*), compare);
}

// Looks for this very object among the direct children; neither equal content nor deeper
// descendants count.
bool MiniXmlElementC::HasChild(const MiniXmlElementC* child) const {
  for (const MiniXmlElementC* held : children_) {
    if (held == child) return true;
  }
  return false;
}

void MiniXmlElementC::AppendAttribute(std::string name, std::string value) {
  attributes_.push_back(
      std::make_unique<MiniXmlAttributeC>(std::move(name), std::move(value), this));
}

void MiniXmlElementC::AppendComment(std::string text, bool instruction) {
  // The number of children so far is stored as the position: an item added after two children gets
  // 2 and is written before the child with index 2. Texts and CDATA sections use the same scheme.
  comments_.push_back(
      std::make_unique<MiniXmlCommentC>(std::move(text), this, GetChildCount(), instruction));
}

void MiniXmlElementC::AppendText(std::string text) {
  texts_.push_back(std::make_unique<MiniXmlContentC>(std::move(text), this, GetChildCount()));
}

void MiniXmlElementC::AppendCData(std::string text) {
  cdata_.push_back(std::make_unique<MiniXmlCDataC>(std::move(text), this, GetChildCount()));
}

// --- The document --------------------------------------------------------------

MiniXmlDocumentC::MiniXmlDocumentC() { SetDefault(); }

// The answer of Load is dropped; when the file cannot be read, the object still holds the default
// document.
MiniXmlDocumentC::MiniXmlDocumentC(const char* fileName) { (void)Load(fileName, kMiniXmlByteName); }

MiniXmlDocumentC::MiniXmlDocumentC(const char16_t* fileName) {
  (void)Load(fileName, kMiniXmlWideName);
}

MiniXmlDocumentC::~MiniXmlDocumentC() = default;

// Leaves the document without a root, so Load follows it with SetDefault or Parse on each of its
// paths.
void MiniXmlDocumentC::Clear() {
  header_.declaration.clear();
  header_.doctype.clear();
  header_.comments.clear();
  root_.reset();
  fileName_.clear();
  wideName_ = false;
  whole_ = false;
  stopped_ = false;
  topElementRead_ = false;
}

// Sets the declaration and the root and touches nothing else, which is how Load keeps the file
// name after a failed read.
void MiniXmlDocumentC::SetDefault() {
  header_.declaration = std::string(kDefaultDeclaration);
  root_ = std::make_unique<MiniXmlElementC>("root", nullptr);
}

bool MiniXmlDocumentC::Load(const void* name, int32_t kind) {
  Clear();
  try {
    if (name == nullptr) {
      SetDefault();
      return false;
    }
    const StringC text = NameText(name, kind);
    fileName_ = text.ToStdString();
    wideName_ = kind == kMiniXmlWideName;
    std::string content;
    if (!ReadRegularFile(text, &content)) {
      // The default document; the name stays.
      SetDefault();
      return false;
    }
    // FF FE at the front means UTF-16LE, which is turned into UTF-8 because the parser works on
    // single bytes. Content without this mark goes to the parser as it is.
    if (content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0xFF &&
        static_cast<unsigned char>(content[1]) == 0xFE) {
      content = Utf16ToUtf8(content);
    }
    whole_ = Parse(content);
  } catch (const std::exception&) {
    // An exception may leave a half-filled document, so everything is dropped, the file name
    // included, before the default is set.
    Clear();
    SetDefault();
    whole_ = false;
  }
  return whole_;
}

bool MiniXmlDocumentC::Parse(std::string_view text) {
  size_t start = 0;
  const size_t declarationEnd = text.find("?>");
  if (declarationEnd != std::string_view::npos) {
    // Everything up to the first "?>" is kept as it stands, a byte-order mark included, and
    // parsing goes on behind it.
    header_.declaration = std::string(text.substr(0, declarationEnd + 2));
    start = declarationEnd + 2;
  } else {
    // Without a declaration the document cannot be saved under its name.
    fileName_.clear();
    header_.declaration = std::string(kByteOrderMark) + std::string(kDefaultDeclaration);
  }
  const size_t first = text.find('<', start);
  // Markup that starts with "<!" and is no comment is taken as the document type. It is stored
  // without "<!" and ">", so <!DOCTYPE a> is kept as "DOCTYPE a", and Serialise puts both back.
  if (first != std::string_view::npos && text.substr(first, 2) == "<!" &&
      text.substr(first, 4) != "<!--") {
    const size_t close = text.find('>', first);
    if (close != std::string_view::npos) {
      header_.doctype = std::string(text.substr(first + 2, close - first - 2));
      start = close + 1;
    }
  }
  if (text.find('<', start) == std::string_view::npos) {
    // With no markup left there is only the default root; clearing the name makes a Save without a
    // name do nothing.
    fileName_.clear();
    root_ = std::make_unique<MiniXmlElementC>("root", nullptr);
    return true;
  }
  MiniXmlElementC* top = ParseElements(nullptr, text, start, text.size(), 0);
  // ParseElements hands over ownership through its plain pointer, and root_ takes it at once.
  root_.reset(top);
  if (root_ == nullptr) root_ = std::make_unique<MiniXmlElementC>("root", nullptr);
  // When parsing stopped early, what was built stays in the document and only the answer tells
  // that it is not whole.
  return !stopped_;
}

// Reads the markup between begin and end. For an element with content it first finds the matching
// end tag, then calls itself on the part between the two tags, so each level scans its content
// again. With a parent, elements are appended to it and the answer is null; without one, the
// caller owns the element returned.
MiniXmlElementC* MiniXmlDocumentC::ParseElements(MiniXmlElementC* parent, std::string_view text,
                                                 size_t begin, size_t end, int32_t depth) {
  // At the top level: the last element with content, else the first empty
  // element; the others are dropped.
  std::unique_ptr<MiniXmlElementC> current;
  std::unique_ptr<MiniXmlElementC> firstEmpty;
  size_t at = begin;
  while (at < end) {
    size_t lt = text.find('<', at);
    // The search runs over the whole text, so a "<" beyond this range belongs to an outer level
    // and counts as none.
    if (lt >= end) lt = std::string_view::npos;
    const size_t textEnd = lt == std::string_view::npos ? end : lt;
    if (parent != nullptr) {
      const std::string_view run = Trimmed(text.substr(at, textEnd - at));
      if (!run.empty()) parent->AppendText(std::string(run));
    }
    if (lt == std::string_view::npos) break;
    const size_t markupEnd = MarkupEnd(text, lt, end);
    if (markupEnd == std::string_view::npos) {
      // The flag also ends the outer levels, which test it after each nested call.
      stopped_ = true;
      break;
    }
    const std::string_view markup = text.substr(lt, markupEnd - lt);
    if (markup.substr(0, 4) == "<!--" || markup.substr(0, 2) == "<?") {
      const bool instruction = markup[1] == '?';
      // An instruction is kept with its marks, a comment without: 7 is the length of "<!--" plus
      // "-->", so "<!--hi-->" with its 9 characters gives the 2 of "hi". MarkupEnd guarantees at
      // least 7.
      std::string item =
          instruction ? std::string(markup) : std::string(markup.substr(4, markup.size() - 7));
      if (parent != nullptr) {
        parent->AppendComment(std::move(item), instruction);
      } else {
        // Position 0 means before the first top-level element and 1 after it; Serialise writes the
        // two groups around the root.
        header_.comments.push_back(std::make_unique<MiniXmlCommentC>(
            std::move(item), nullptr, topElementRead_ ? 1 : 0, instruction));
      }
      at = markupEnd;
    } else if (markup.substr(0, 9) == "<![CDATA[") {
      // A CDATA section outside the root element has nothing to hold it.
      if (parent != nullptr) parent->AppendCData(std::string(markup.substr(9, markup.size() - 12)));
      at = markupEnd;
    } else if (markup.substr(0, 2) == "</") {
      // The end tag of an element read at this level is jumped by way of after, so one met here
      // closes nothing and is skipped.
      at = markupEnd;
    } else if (markup.size() >= 2 && markup[markup.size() - 2] == '/') {
      std::unique_ptr<MiniXmlElementC> element = ParseTag(markup, parent);
      topElementRead_ = true;
      if (parent != nullptr) {
        parent->AppendChild(element.release());
      } else if (firstEmpty == nullptr && current == nullptr) {
        firstEmpty = std::move(element);
      }
      at = markupEnd;
    } else {
      size_t endTag = 0;
      size_t after = 0;
      // The depth limit bounds this recursion, and with it that of WriteElement and the destructor
      // over the parsed tree. An element refused here is not built at all, unlike one whose
      // content stops later.
      if (depth >= kMaxDepth || !FindElementEnd(text, lt, end, &endTag, &after)) {
        stopped_ = true;
        break;
      }
      std::unique_ptr<MiniXmlElementC> element = ParseTag(markup, parent);
      topElementRead_ = true;
      (void)ParseElements(element.get(), text, markupEnd, endTag, depth + 1);
      // The end tag appends the element (also one whose content was cut
      // short: what was built stays).
      if (parent != nullptr) {
        parent->AppendChild(element.release());
      } else {
        // A later top-level element with content replaces an earlier one, which is deleted by this
        // assignment.
        current = std::move(element);
        firstEmpty.reset();
      }
      if (stopped_) break;
      at = after;
    }
  }
  if (current != nullptr) return current.release();
  return firstEmpty.release();
}

// --- Saving --------------------------------------------------------------------

void MiniXmlDocumentC::WriteElement(std::string* out, const MiniXmlElementC& element, int32_t depth,
                                    bool raw) const {
  Indent(out, depth);
  *out += '<';
  *out += element.GetName();
  for (int32_t i = 0; i < element.GetAttributeCount(); ++i) {
    const MiniXmlAttributeC* attribute = element.GetAttribute(i);
    *out += ' ';
    *out += attribute->RawName();
    *out += "=\"";
    // Raw keeps the value as read, apart from double quotes. Otherwise it is decoded and then
    // encoded, so "a&b" becomes "a&amp;b" while "a&amp;b" stays the same and is not escaped twice.
    if (raw) {
      AppendQuotedValue(out, attribute->RawValue());
    } else {
      *out += EncodeEntities(DecodeEntities(attribute->RawValue()));
    }
    *out += '"';
  }
  const auto& comments = element.Comments();
  const auto& texts = element.Texts();
  const auto& cdata = element.CDataSections();
  if (element.GetChildCount() == 0 && comments.empty() && texts.empty() && cdata.empty()) {
    *out += "/>";
    *out += kLineEnd;
    return;
  }
  *out += '>';
  *out += kLineEnd;
  // Three cursors walk the lists once, side by side with the children. This relies on the
  // positions in each list not decreasing, which holds because items are appended with the current
  // child count.
  size_t comment = 0;
  size_t text = 0;
  size_t section = 0;
  auto writeComment = [&](const MiniXmlCommentC& item) {
    Indent(out, depth + 1);
    if (item.IsInstruction()) {
      *out += item.GetText();
    } else {
      *out += "<!--";
      *out += item.GetText();
      *out += "-->";
    }
    *out += kLineEnd;
  };
  // The text goes out in its stored form, without encoding. The tabs and line end added around it
  // disappear on the next load, where ParseElements trims each run.
  auto writeText = [&](const MiniXmlContentC& item) {
    Indent(out, depth + 1);
    *out += item.GetText();
    *out += kLineEnd;
  };
  auto writeCData = [&](const MiniXmlCDataC& item) {
    Indent(out, depth + 1);
    *out += "<![CDATA[";
    *out += item.GetText();
    *out += "]]>";
    *out += kLineEnd;
  };
  // Before child c come the items whose position is at most c: a text with position 1 lands
  // between the children 0 and 1. Among items at the same place the order is by type, comments
  // first, not the order they were read in.
  for (int32_t c = 0; c < element.GetChildCount(); ++c) {
    while (comment < comments.size() && comments[comment]->GetPosition() <= c) {
      writeComment(*comments[comment++]);
    }
    while (text < texts.size() && texts[text]->GetPosition() <= c) writeText(*texts[text++]);
    while (section < cdata.size() && cdata[section]->GetPosition() <= c) {
      writeCData(*cdata[section++]);
    }
    WriteElement(out, *element.GetChild(c), depth + 1, raw);
  }
  while (comment < comments.size()) writeComment(*comments[comment++]);
  while (section < cdata.size()) writeCData(*cdata[section++]);
  while (text < texts.size()) writeText(*texts[text++]);
  Indent(out, depth);
  *out += "</";
  *out += element.GetName();
  *out += '>';
  *out += kLineEnd;
}

// Builds the whole file in memory: declaration, document type, leading comments, root, trailing
// comments. Each part ends with CR LF.
std::string MiniXmlDocumentC::Serialise(bool raw) const {
  std::string out;
  out += header_.declaration;
  out += kLineEnd;
  if (!header_.doctype.empty()) {
    out += "<!";
    out += header_.doctype;
    out += '>';
    out += kLineEnd;
  }
  auto writeHeaderComment = [&](const MiniXmlCommentC& item) {
    if (item.IsInstruction()) {
      out += item.GetText();
    } else {
      out += "<!--";
      out += item.GetText();
      out += "-->";
    }
    out += kLineEnd;
  };
  for (const auto& item : header_.comments) {
    if (item->GetPosition() == 0) writeHeaderComment(*item);
  }
  if (root_ != nullptr) WriteElement(&out, *root_, 0, raw);
  for (const auto& item : header_.comments) {
    if (item->GetPosition() == 1) writeHeaderComment(*item);
  }
  return out;
}

// Answers 1 when the file was written and closed without error, else 0. A name given here serves
// this call and does not replace the one kept from Load.
int32_t MiniXmlDocumentC::Save(const void* name, bool raw, int32_t kind) {
  // The stream posts what goes wrong; this library reports by its answer
  // alone, so the error buffer is left as it was.
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  int32_t result = 0;
  try {
    StringC target;
    if (name != nullptr) {
      target = NameText(name, kind);
    } else if (!fileName_.empty()) {
      target = StringC::FromUtf8(fileName_);
    }
    if (!target.IsEmpty()) {
      // Built before the file is opened, so running out of memory here leaves an existing file
      // untouched.
      const std::string bytes = Serialise(raw);
      std::unique_ptr<FileStreamC> stream(
          OpenFileStream(FileNameC(target), kOpenCreateAlways, kAccessWrite, 0, false));
      if (stream != nullptr) {
        bool written = true;
        // Writes pieces of at most 64 KB, which keeps each count within int32_t, and stops at the
        // first write that does not answer 0.
        for (size_t at = 0; at < bytes.size() && written; at += kPiece) {
          const size_t count = bytes.size() - at < kPiece ? bytes.size() - at : kPiece;
          written = stream->write(bytes.data() + at, static_cast<int32_t>(count)) == 0;
        }
        // A document not written whole never replaces the old file.
        if (!written) stream->DiscardOnClose();
        // Close can fail after every write went well, so its answer counts too.
        const int32_t closed = stream->Close();
        result = written && closed == 0 ? 1 : 0;
      }
    }
  } catch (const std::exception&) {
    result = 0;
  }
  // Stands after the catch so that the error buffer goes back to its mark on failure as well as on
  // success.
  if (errors != nullptr) errors->RecoverTo(mark);
  return result;
}
