// Reading and writing ".reg" text. The reader walks the text once, line by
// line, and builds values in reused buffers (no copy of a line, no
// allocation per character), since real exports run to hundreds of
// megabytes; a file is read in blocks and decoded as they arrive.
#include "os/registry/RegFileFormat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/process/ProcessStop.h"
#include "os/registry/RegCodePage.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryI.h"
#include "os/text/AsciiCase.h"

namespace {

constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRegedit4 = "REGEDIT4";

// Hex digit values; 0xFF for anything else.
struct HexTableT {
  uint8_t value[256];
  constexpr HexTableT() : value() {
    for (int i = 0; i < 256; ++i) value[i] = 0xFF;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
      value['a' + i] = static_cast<uint8_t>(10 + i);
      value['A' + i] = static_cast<uint8_t>(10 + i);
    }
  }
};
constexpr HexTableT kHex;

inline uint8_t HexValue(char c) { return kHex.value[static_cast<unsigned char>(c)]; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (IsBlank(s[n - 1]) || s[n - 1] == '\r')) --n;
  return s.substr(0, n);
}

// Reads a quoted text starting after its opening quote. "\\" and "\"" are
// the escapes an export writes; a backslash before anything else is kept
// as it is, so hand-written paths like "C:\Windows" read as meant.
// Returns false when the closing quote is missing.
bool ReadQuoted(std::string_view line, size_t* pos, std::string* out) {
  size_t i = *pos;
  size_t runStart = i;
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') {
      out->append(line.data() + runStart, i - runStart);
      *pos = i + 1;
      return true;
    }
    if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
      out->append(line.data() + runStart, i - runStart);
      out->push_back(line[i + 1]);
      i += 2;
      runStart = i;
      continue;
    }
    ++i;
  }
  return false;
}

class ParserC {
 public:
  ParserC(RegLineSourceI& lines, RegTextSinkI& sink, RegParseErrorT* error,
          std::string_view ansiPage)
      : lines_(lines), sink_(sink), error_(error), ansiPage_(ansiPage) {}

  bool Run();

 private:
  bool Fail(std::string message) {
    error_->line = lines_.Number();
    error_->message = std::move(message);
    return false;
  }
  bool ParseValue(std::string_view line);
  bool ParseHexList(std::string_view rest, std::string* data);

  RegLineSourceI& lines_;
  RegTextSinkI& sink_;
  RegParseErrorT* error_;
  std::string_view ansiPage_;
  bool regedit4_ = false;
  bool inKey_ = false;
  bool inRemovedKey_ = false;
  std::string scratch_;
  // The value being read, kept between values for their storage.
  std::u16string name_;
  std::string data_;
};

bool ParserC::Run() {
  std::string_view line;
  bool headerSeen = false;
  while (lines_.Next(&line)) {
    std::string_view trimmed = TrimRight(TrimLeft(line));
    if (!headerSeen) {
      if (trimmed.empty()) continue;
      if (trimmed == kVersion5) {
        headerSeen = true;
        continue;
      }
      if (trimmed == kRegedit4) {
        headerSeen = true;
        regedit4_ = true;
        continue;
      }
      return Fail(
          "not a registry file: the first line is not \"Windows Registry Editor "
          "Version 5.00\" or \"REGEDIT4\"");
    }
    if (trimmed.empty() || trimmed.front() == ';') continue;
    if (trimmed.front() == '[') {
      size_t close = trimmed.rfind(']');
      if (close == std::string_view::npos || close != trimmed.size() - 1) {
        return Fail("a key line must end with \"]\"");
      }
      std::string_view path = trimmed.substr(1, close - 1);
      const bool remove = !path.empty() && path.front() == '-';
      if (remove) path.remove_prefix(1);
      if (path.empty()) return Fail("empty key name");
      for (size_t start = 0; start <= path.size();) {
        size_t end = std::min(path.find('\\', start), path.size());
        // A name of at most 255 bytes has at most 255 units.
        if (end - start > 255 && RegUtf16(path.substr(start, end - start)).size() > 255) {
          return Fail("a key name longer than 255 characters");
        }
        start = end + 1;
      }
      sink_.Key(path, lines_.Number(), remove);
      inKey_ = true;
      inRemovedKey_ = remove;
      continue;
    }
    if (trimmed.front() == '"' || trimmed.front() == '@') {
      if (!inKey_) return Fail("a value before the first key line");
      if (!ParseValue(trimmed)) return false;
      continue;
    }
    return Fail("unexpected text; expected a key line, a value line or a comment");
  }
  if (!headerSeen) return Fail("empty file: no \"Windows Registry Editor Version 5.00\" header");
  return true;
}

bool ParserC::ParseValue(std::string_view line) {
  name_.clear();
  data_.clear();
  uint32_t valueType = 0;
  bool remove = false;
  size_t pos = 0;
  if (line.front() == '@') {
    pos = 1;
  } else {
    pos = 1;
    scratch_.clear();
    // An empty quoted name is the default value, as "@" is.
    if (!ReadQuoted(line, &pos, &scratch_)) return Fail("value name without closing quote");
    RegAppendUtf16(scratch_, &name_);
    if (name_.size() > 16383) return Fail("a value name longer than 16,383 characters");
  }
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos >= line.size() || line[pos] != '=') return Fail("expected \"=\" after the value name");
  ++pos;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  std::string_view rest = line.substr(pos);
  if (rest.empty()) return Fail("value without data");

  if (rest == "-") {
    remove = true;
  } else if (rest.front() == '"') {
    size_t at = 1;
    scratch_.clear();
    if (!ReadQuoted(rest, &at, &scratch_)) return Fail("string without closing quote");
    if (!TrimLeft(rest.substr(at)).empty()) return Fail("text after the closing quote");
    valueType = REG_SZ;
    RegAppendUtf16Bytes(scratch_, &data_);
    data_.append(2, '\0');
  } else if (StartsWithIgnoringAsciiCase(rest, "dword:")) {
    std::string_view digits = TrimLeft(rest.substr(6));
    if (digits.empty() || digits.size() > 8) return Fail("dword: needs 1 to 8 hex digits");
    uint32_t number = 0;
    for (char c : digits) {
      uint8_t v = HexValue(c);
      if (v == 0xFF) return Fail("dword: needs 1 to 8 hex digits");
      number = (number << 4) | v;
    }
    valueType = REG_DWORD;
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
  } else if (StartsWithIgnoringAsciiCase(rest, "hex")) {
    size_t at = 3;
    uint32_t type = REG_BINARY;
    if (at < rest.size() && rest[at] == '(') {
      size_t close = rest.find(')', at);
      if (close == std::string_view::npos || close == at + 1 || close - at - 1 > 8) {
        return Fail("hex(N): needs a type number of 1 to 8 hex digits");
      }
      type = 0;
      for (size_t i = at + 1; i < close; ++i) {
        uint8_t v = HexValue(rest[i]);
        if (v == 0xFF) return Fail("hex(N): needs a type number of 1 to 8 hex digits");
        type = (type << 4) | v;
      }
      at = close + 1;
    }
    if (at >= rest.size() || rest[at] != ':') return Fail("expected \":\" after hex");
    valueType = type;
    // The continuation lines that follow replace the line's text.
    if (!ParseHexList(rest.substr(at + 1), &data_)) return false;
    if (regedit4_ && (type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
      // The old format kept these as 8-bit text in the ANSI code page; the
      // store holds UTF-16.
      std::string text;
      size_t bad = 0;
      if (RegCodePageIsUtf8(ansiPage_)) {
        if (RegInvalidUtf8At(data_) != std::string_view::npos) {
          return Fail("hex(" + std::to_string(type) + ") text is not UTF-8");
        }
        text = data_;
      } else if (RegDecodeCodePage(data_, ansiPage_, &text, &bad) != 0) {
        return Fail("hex(" + std::to_string(type) + ") text is not in the code page " +
                    std::string(ansiPage_));
      }
      data_.clear();
      RegAppendUtf16Bytes(text, &data_);
    }
  } else {
    return Fail("unknown value form; expected \"text\", dword:, hex: or hex(N):");
  }

  if (inRemovedKey_) return true;  // values under [-key] have nothing to go to
  sink_.Value(name_, valueType, &data_, remove);
  return true;
}

bool ParserC::ParseHexList(std::string_view rest, std::string* data) {
  std::string_view segment = rest;
  for (;;) {
    segment = TrimRight(TrimLeft(segment));
    bool continues = false;
    if (!segment.empty() && segment.back() == '\\') {
      continues = true;
      segment.remove_suffix(1);
    }
    size_t i = 0;
    size_t n = segment.size();
    bool expectByte = true;
    bool afterComma = false;
    while (i < n) {
      char c = segment[i];
      if (IsBlank(c)) {
        ++i;
        continue;
      }
      if (c == ',') {
        if (expectByte) return Fail("empty item in a hex list");
        expectByte = true;
        afterComma = true;
        ++i;
        continue;
      }
      if (!expectByte) return Fail("hex bytes must be separated by \",\"");
      uint8_t high = HexValue(c);
      uint8_t low = i + 1 < n ? HexValue(segment[i + 1]) : 0xFF;
      if (high == 0xFF || low == 0xFF) return Fail("a hex list item must be two hex digits");
      if (i + 2 < n && HexValue(segment[i + 2]) != 0xFF) {
        return Fail("a hex list item must be two hex digits");
      }
      data->push_back(static_cast<char>((high << 4) | low));
      expectByte = false;
      afterComma = false;
      i += 2;
    }
    // An export ends a wrapped line with ",\"; a list ending in "," alone
    // was cut short, and its value would load shortened.
    if (!continues && afterComma)
      return Fail("the hex list ends with \",\": the file is cut short");
    if (!continues) return true;
    std::string_view next;
    if (!lines_.Next(&next)) return Fail("the hex list continues past the end of the file");
    segment = next;
  }
}

void AppendQuoted(std::string_view text, std::string* out) {
  out->push_back('"');
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' || c == '"') {
      out->append(text.data() + runStart, i - runStart);
      out->push_back('\\');
      out->push_back(c);
      runStart = i + 1;
    }
  }
  out->append(text.data() + runStart, text.size() - runStart);
  out->push_back('"');
}

// True when the data is a terminated UTF-16 text that the quoted form
// gives back byte for byte.
bool IsPlainString(std::string_view data, std::u16string* text) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  size_t units = data.size() / 2;
  text->resize(units - 1);
  for (size_t i = 0; i < units; ++i) {
    auto unit = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                      (static_cast<unsigned char>(data[2 * i + 1]) << 8));
    if (i == units - 1) return unit == 0;
    if (unit == 0 || unit == u'\r' || unit == u'\n') return false;
    (*text)[i] = unit;
  }
  return true;
}

bool HasUnpairedSurrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        ++i;
        continue;
      }
      return true;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return true;
  }
  return false;
}

size_t Columns(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

namespace {

bool StartsRegedit4(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && (IsBlank(bytes[i]) || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  return bytes.substr(i, kRegedit4.size()) == kRegedit4;
}

size_t CountLines(std::string_view text) {
  size_t count = 0;
  for (const char *p = text.data(), *end = text.data() + text.size();
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
       nullptr;
       ++p) {
    ++count;
  }
  return count;
}

// The line of text cut from its line end (and the carriage return before).
std::string_view Line(std::string_view text, size_t start, size_t end) {
  std::string_view line = text.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The whole-text reader's records.
class CollectorC final : public RegTextSinkI {
 public:
  explicit CollectorC(RegParsedHiveT* hive) : hive_(hive) {}
  void Key(std::string_view path, uint32_t line, bool remove) override {
    RegParsedKeyT key;
    key.path = path;
    key.line = line;
    key.remove = remove;
    key.firstValue = hive_->values.size();
    hive_->keys.push_back(key);
  }
  void Value(std::u16string_view name, uint32_t type, std::string* data, bool remove) override {
    RegParsedValueT value;
    value.name = name;
    value.data = std::move(*data);
    value.type = type;
    value.remove = remove;
    hive_->values.push_back(std::move(value));
    ++hive_->keys.back().valueCount;
  }

 private:
  RegParsedHiveT* hive_;
};

}  // namespace

bool RegTextLinesC::Next(std::string_view* line) {
  if (pos_ >= text_.size()) return false;
  const void* nl = std::memchr(text_.data() + pos_, '\n', text_.size() - pos_);
  size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text_.data()) : text_.size();
  *line = Line(text_, pos_, end);
  pos_ = end + 1;
  ++number_;
  return true;
}

RegFileLinesC::RegFileLinesC(int fd, std::string_view ansiPage, uint64_t maxBytes,
                             size_t blockBytes)
    : fd_(fd),
      ansiPage_(ansiPage),
      maxBytes_(maxBytes),
      blockBytes_(std::max<size_t>(blockBytes, 1)) {
  // A small file is read in one block the size of what is left of it (and
  // one byte to see its end), so its read does not fill a whole block's
  // room first. A file that grows meanwhile is still read whole, in more
  // reads.
  struct stat info {};
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && at >= 0 && info.st_size >= at) {
    blockBytes_ = std::min(blockBytes_, static_cast<size_t>(info.st_size - at) + 1);
  }
}

bool RegFileLinesC::ReadBlock(std::string* into) {
  // A process told to stop (SIGINT, SIGTERM) reads no further: a huge file
  // never holds a run that is ending.
  if (ProcessStopRequested()) {
    readError_ = ECANCELED;
    ended_ = true;
    return false;
  }
  const size_t old = into->size();
  into->resize(old + blockBytes_);
  for (;;) {
    const ssize_t n = read(fd_, into->data() + old, blockBytes_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readError_ = errno;
      into->resize(old);
      ended_ = true;
      return false;
    }
    into->resize(old + static_cast<size_t>(n));
    read_ += static_cast<uint64_t>(n);
    if (read_ > maxBytes_) {
      readError_ = EFBIG;
      ended_ = true;
      return false;
    }
    if (n == 0) ended_ = true;
    return n > 0;
  }
}

void RegFileLinesC::Fail(size_t textOffset, std::string message) {
  failed_ = true;
  decodeError_.line = static_cast<uint32_t>(
      1 + number_ + CountLines(std::string_view(text_).substr(pos_, textOffset - pos_)));
  decodeError_.message = std::move(message);
}

bool RegFileLinesC::Start() {
  started_ = true;
  std::string raw;
  // Enough of the start to tell the form: the marks, or the first word
  // after any blank lines.
  while (!ended_) {
    if (!ReadBlock(&raw) && readError_ != 0) return false;
    const size_t first = raw.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && raw.size() >= first + kRegedit4.size() + 3) break;
  }
  auto b = [&](size_t i) { return i < raw.size() ? static_cast<unsigned char>(raw[i]) : 0u; };
  if ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF)) {
    encoding_ = RegFileEncodingT::kUtf16;
    mode_ = b(0) == 0xFF ? ModeT::kUtf16Little : ModeT::kUtf16Big;
    Decode(std::string_view(raw).substr(2));
    return true;
  }
  const bool mark = b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF;
  if (mark) markBytes_ = 3;
  std::string_view body = std::string_view(raw).substr(markBytes_);
  regedit4_ = !mark && StartsRegedit4(body);
  if (regedit4_ && !RegCodePageIsUtf8(ansiPage_)) {
    // An old file in another code page: small, and decoded whole.
    encoding_ = RegFileEncodingT::kAnsi;
    mode_ = ModeT::kWhole;
    while (!ended_) {
      if (!ReadBlock(&raw) && readError_ != 0) return false;
    }
    size_t bad = 0;
    const int rc = RegDecodeCodePage(raw, ansiPage_, &text_, &bad);
    if (rc != 0) {
      text_ = raw;
      Fail(rc == EILSEQ ? bad : 0, rc == EILSEQ ? "text that the code page " + ansiPage_ +
                                                      " does not define (byte " +
                                                      std::to_string(bad + 1) + ")"
                                                : "unknown code page " + ansiPage_);
      if (rc != EILSEQ) decodeError_.line = 1;
      return false;
    }
    checked_ = text_.size();
    return true;
  }
  Decode(body);
  return !failed_;
}

void RegFileLinesC::Decode(std::string_view raw) {
  if (mode_ == ModeT::kUtf8) {
    text_.append(raw);
    // Text is checked up to its last line end (a character can never span
    // one), the rest once the file has ended.
    size_t until = text_.size();
    if (!ended_) {
      // Only the bytes just added can hold a new line end: a line longer
      // than a block is not searched again from its start at every block.
      const void* last = memrchr(text_.data() + text_.size() - raw.size(), '\n', raw.size());
      until = last == nullptr
                  ? checked_
                  : static_cast<size_t>(static_cast<const char*>(last) - text_.data()) + 1;
    }
    const size_t bad = RegInvalidUtf8At(std::string_view(text_).substr(checked_, until - checked_));
    if (bad != std::string_view::npos) {
      const size_t at = checked_ + bad;
      // A "REGEDIT4" file is read in the machine's ANSI code page, which
      // is UTF-8 here unless the machine names another one.
      Fail(at, "text that is not UTF-8 (byte " + std::to_string(dropped_ + at + 1 + markBytes_) +
                   (regedit4_ ? "), the ANSI code page of this machine that \"REGEDIT4\" files "
                                "are read in"
                              : "): a file that is not Unicode must start with \"REGEDIT4\""));
      return;
    }
    checked_ = until;
    return;
  }
  // UTF-16: whole units, and a high surrogate waits for the unit after it.
  carry_.append(raw);
  const bool little = mode_ == ModeT::kUtf16Little;
  const size_t units = carry_.size() / 2;
  const auto* p = reinterpret_cast<const unsigned char*>(carry_.data());
  std::u16string wide;
  wide.resize(units);
  for (size_t i = 0; i < units; ++i) {
    const unsigned lo = little ? p[2 * i] : p[2 * i + 1];
    const unsigned hi = little ? p[2 * i + 1] : p[2 * i];
    wide[i] = static_cast<char16_t>(lo | (hi << 8));
  }
  size_t keep = carry_.size() % 2;
  if (!ended_ && !wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) {
    wide.pop_back();
    keep += 2;
  }
  RegAppendUtf8(wide, &text_);
  carry_.erase(0, carry_.size() - keep);
  checked_ = text_.size();
  if (ended_ && !carry_.empty()) {
    // Unpaired surrogates survive the trip to UTF-8; half a unit does not.
    Fail(text_.size(), "the UTF-16 text ends in half a character: the file is cut short");
  }
}

bool RegFileLinesC::Fill() {
  if (failed_ || ended_) return false;
  if (pos_ > 0) {
    text_.erase(0, pos_);
    dropped_ += pos_;
    checked_ -= pos_;
    searched_ = searched_ > pos_ ? searched_ - pos_ : 0;
    pos_ = 0;
  }
  std::string raw;
  if (!ReadBlock(&raw) && readError_ != 0) return false;
  Decode(raw);
  return !failed_;
}

bool RegFileLinesC::Next(std::string_view* line) {
  if (!started_ && !Start()) return false;
  for (;;) {
    if (failed_) return false;
    // Text up to searched_ holds no line end after pos_: a long line is
    // searched once as it arrives.
    const size_t from = std::max(pos_, searched_);
    const void* nl = std::memchr(text_.data() + from, '\n', checked_ - from);
    if (nl != nullptr) {
      const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - text_.data());
      *line = Line(text_, pos_, end);
      pos_ = end + 1;
      ++number_;
      return true;
    }
    searched_ = checked_;
    if (ended_) {
      if (readError_ != 0 || pos_ >= checked_) return false;
      *line = Line(text_, pos_, checked_);
      pos_ = checked_;
      ++number_;
      return true;
    }
    if (!Fill() && (failed_ || readError_ != 0)) return false;
  }
}

void RegFileLinesC::Drain() {
  std::string_view line;
  while (Next(&line)) {
  }
}

bool RegFileLinesC::DecodeFailed(RegParseErrorT* error) const {
  if (!failed_) return false;
  *error = decodeError_;
  return true;
}

std::string RegEncodeFile(std::string_view utf8, RegFileEncodingT encoding) {
  if (encoding == RegFileEncodingT::kUtf8) return std::string(utf8);
  std::string bytes("\xFF\xFE", 2);
  RegAppendUtf16Bytes(utf8, &bytes);
  return bytes;
}

bool ParseRegLines(RegLineSourceI* lines, RegTextSinkI* sink, RegParseErrorT* error,
                   std::string_view ansiPage) {
  ParserC parser(*lines, *sink, error, ansiPage);
  return parser.Run();
}

bool ParseRegText(std::string_view text, RegParsedHiveT* hive, RegParseErrorT* error,
                  std::string_view ansiPage) {
  hive->keys.clear();
  hive->values.clear();
  RegTextLinesC lines(text);
  CollectorC collector(hive);
  return ParseRegLines(&lines, &collector, error, ansiPage);
}

void RegAppendKeyLine(std::string_view pathUtf8, std::string* out) {
  out->push_back('[');
  out->append(pathUtf8);
  out->append("]\r\n");
}

void RegAppendValueLines(std::u16string_view name, uint32_t type, std::string_view data,
                         std::string* out) {
  size_t lineStart = out->size();
  if (name.empty()) {
    out->push_back('@');
  } else {
    AppendQuoted(RegUtf8(name), out);
  }
  out->push_back('=');

  if (type == REG_SZ) {
    std::u16string text;
    if (IsPlainString(data, &text) && !HasUnpairedSurrogate(text)) {
      AppendQuoted(RegUtf8(text), out);
      out->append("\r\n");
      return;
    }
  }
  if (type == REG_DWORD && data.size() == 4) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(data[i]);
    out->append("dword:");
    for (int shift = 28; shift >= 0; shift -= 4)
      out->push_back(kHexDigits[(number >> shift) & 0xF]);
    out->append("\r\n");
    return;
  }
  if (type == REG_BINARY) {
    out->append("hex:");
  } else {
    out->append("hex(");
    char digits[8];
    int n = 0;
    uint32_t t = type;
    do {
      digits[n++] = kHexDigits[t & 0xF];
      t >>= 4;
    } while (t != 0);
    while (n > 0) out->push_back(digits[--n]);
    out->append("):");
  }
  // An export breaks the list once a line reaches 77 columns, ending it
  // with "," and "\" and going on two blanks in.
  size_t column = Columns(std::string_view(*out).substr(lineStart));
  for (size_t i = 0; i < data.size(); ++i) {
    auto byte = static_cast<unsigned char>(data[i]);
    out->push_back(kHexDigits[byte >> 4]);
    out->push_back(kHexDigits[byte & 0xF]);
    column += 2;
    if (i + 1 < data.size()) {
      out->push_back(',');
      ++column;
      if (column >= 77) {
        out->append("\\\r\n  ");
        column = 2;
      }
    }
  }
  out->append("\r\n");
}
