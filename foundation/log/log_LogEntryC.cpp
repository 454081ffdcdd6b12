// Log entries: catalogue text, values bound by the default text, time and
// process stamps, and the removal of credentials from URLs.
#include "foundation/log/log_LogEntryC.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>

#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"

namespace {

uint32_t Milliseconds(const timeval& value) {
  const uint64_t ms =
      static_cast<uint64_t>(value.tv_sec) * 1000u + static_cast<uint64_t>(value.tv_usec) / 1000u;
  return static_cast<uint32_t>(ms);
}

// A heap copy of the "system-8" bytes of text; null when memory runs out.
char* CopySystem8(const StringC& text) {
  char* bytes = text.ToSystem8();
  const char* source = bytes != nullptr ? bytes : "";
  const size_t length = std::strlen(source);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy != nullptr) std::memcpy(copy, source, length + 1);
  text.FreeSystem8(bytes);
  return copy;
}

// Where the pieces of a text end: blanks, tabs, line ends and every other
// control character. None of them ends the search for a password, which
// may hold any of them.
bool EndsPiece(char c) {
  auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F;
}

// The last "@" of the piece of text that holds the first "@" at or after
// from; npos when there is none.
size_t LastAtOfNextPiece(const std::string& t, size_t from) {
  size_t at = t.find('@', from);
  if (at == std::string::npos) return at;
  for (size_t i = at; i < t.size() && !EndsPiece(t[i]); ++i) {
    if (t[i] == '@') at = i;
  }
  return at;
}

// Removes the user information of the URL whose authority starts at begin
// (just after "://"); returns where to go on searching. The user information
// ends at the last "@" of the first piece (up to the next blank or control
// character), and is removed when a ":" stands before that "@": no
// character of a password ("/", "?", "#", "@", "://") ends it early, and
// over-masking a path that holds "@" costs nothing. A password with a
// blank or a control character in it ends the first piece early: when that
// piece has a ":" and neither "/" nor "@" ("user:pa"), or ends with its
// "@" ("user:p@" of "user:p@ ss@host"), the user information runs to the
// last "@" of the piece that holds the next "@".
size_t MaskAuthority(std::string* text, size_t begin) {
  const std::string& t = *text;
  size_t token = begin;
  while (token < t.size() && !EndsPiece(t[token])) ++token;
  const std::string_view first(t.data() + begin, token - begin);
  size_t at = std::string::npos;
  const size_t last = first.rfind('@');
  if (last != std::string_view::npos) {
    at = begin + last;
    if (at + 1 == token) {
      const size_t further = LastAtOfNextPiece(t, token);
      if (further != std::string::npos) at = further;
    }
  } else if (first.find(':') != std::string_view::npos &&
             first.find('/') == std::string_view::npos) {
    at = LastAtOfNextPiece(t, token);
  }
  if (at == std::string::npos) return token;
  const size_t colon = t.find(':', begin);
  if (colon == std::string::npos || colon > at) return token;
  text->erase(begin, at + 1 - begin);
  return begin;
}

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A C1 control character in UTF-8: 0xC2 and 0x80 to 0x9F.
bool IsC1At(const std::string& text, size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// The length in bytes of a line or paragraph separator (U+2028, U+2029) or
// a direction control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069) in UTF-8 at i, its code point in *code; 0 for anything else. A
// viewer would break its line at the first kind and reorder the text after
// the second, so a value could hide or fake what the line says.
size_t LayoutControlAt(const std::string& text, size_t i, unsigned* code) {
  const auto at = [&text](size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  if (at(i) == 0xD8 && at(i + 1) == 0x9C) {
    *code = 0x061C;
    return 2;
  }
  if (at(i) != 0xE2 || (at(i + 1) != 0x80 && at(i + 1) != 0x81)) return 0;
  const unsigned last = at(i + 2);
  if (last < 0x80 || last > 0xBF) return 0;
  const unsigned value = 0x2000u | ((at(i + 1) & 0x3Fu) << 6) | (last & 0x3Fu);
  const bool layout = value == 0x200E || value == 0x200F || (value >= 0x2028 && value <= 0x202E) ||
                      (value >= 0x2066 && value <= 0x2069);
  if (!layout) return 0;
  *code = value;
  return 3;
}

// A copy of value, whose kind the list keeps.
ArgValueT* CopyOf(const ArgValueT& value) {
  switch (value.kind) {
    case kArgKindUInt8:
      return ArgValueT::NewUInt8(value.u8);
    case kArgKindInt16:
      return ArgValueT::NewInt16(value.i16);
    case kArgKindInt32:
      return ArgValueT::NewInt32(value.i32);
    case kArgKindInt64:
      return ArgValueT::NewInt64(value.i64);
    case kArgKindUInt16:
      return ArgValueT::NewUInt16(value.u16);
    case kArgKindUInt32:
      return ArgValueT::NewUInt32(value.u32);
    case kArgKindUInt64:
      return ArgValueT::NewUInt64(value.u64);
    case kArgKindDouble:
      return ArgValueT::NewDouble(value.dbl);
    case kArgKindCodePoint:
      return ArgValueT::NewCodePoint(value.codePoint);
    case kArgKindString:
      return ArgValueT::NewString(StringC(value.text));
    case kArgKindDateTime:
      return ArgValueT::NewDateTime(value.dateTime);
    case kArgKindPointer:
      return ArgValueT::NewPointer(value.pointer);
    case kArgKindGuid:
      return ArgValueT::NewGuid(value.guid);
    case kArgKindBytes:
      return ArgValueT::NewBytes(value.bytes);
    case kArgKindTime:
      return ArgValueT::NewTime(value.time.seconds, value.time.microseconds);
    default:
      return ArgValueT::NewInt32(value.i32);
  }
}

// The values with every text value escaped; text bytes are read as "%s"
// reads them ("system-8") and become strings.
ArgListC EscapedValues(const ArgListC& values) {
  ArgListC escaped;
  for (int32_t i = 0; i < values.Count(); ++i) {
    const ArgValueT* value = values.Get(i);
    if (value->kind == kArgKindString) {
      escaped.Add(log_EscapeControlCharacters(StringC(value->text)));
    } else if (value->kind == kArgKindBytes && value->bytes != nullptr) {
      escaped.Add(log_EscapeControlCharacters(StringC(value->bytes, "system-8")));
    } else {
      escaped.Add(CopyOf(*value));
    }
  }
  return escaped;
}

}  // namespace

StringC log_EscapeControlCharacters(const StringC& value) {
  const std::string text = value.ToStdString();
  bool plain = true;
  for (size_t i = 0; i < text.size() && plain; ++i) {
    unsigned code = 0;
    plain = !IsControlByte(static_cast<unsigned char>(text[i])) && !IsC1At(text, i) &&
            LayoutControlAt(text, i, &code) == 0;
  }
  if (plain) return value;
  std::string shown;
  shown.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    char code[8];
    unsigned layout = 0;
    const size_t layoutLength = LayoutControlAt(text, i, &layout);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (IsControlByte(c)) {
      std::snprintf(code, sizeof code, "\\x%02x", c);
      shown += code;
    } else if (layoutLength != 0) {
      std::snprintf(code, sizeof code, "\\u%04x", layout);
      shown += code;
      i += layoutLength - 1;
    } else if (IsC1At(text, i)) {
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
      shown += code;
      ++i;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return StringC::FromUtf8(shown);
}

log_LogEntryC::log_LogEntryC(ErrCatalogI* catalog, int32_t category, int32_t level, uint32_t flags,
                             int32_t set, int32_t message, const char* defaultText, va_list args)
    : catalog_(catalog),
      set_(set),
      message_(message),
      defaultText_(defaultText != nullptr ? defaultText : "") {
  record_.time = &time_;
  record_.category = category;
  record_.level = level;
  record_.flags = flags;
  va_copy(args_, args);
}

log_LogEntryC::~log_LogEntryC() {
  va_end(args_);
  delete[] argumentFormat_;
}

uint32_t log_LogEntryC::GetCode() const {
  return 0xE0000000u | (static_cast<uint32_t>(set_) & 0xFFFu) << 16 |
         (static_cast<uint32_t>(message_) & 0xFFFFu);
}

bool log_LogEntryC::Format() {
  StringC format;
  int32_t severity = 4;
  if (catalog_ != nullptr) {
    catalog_->GetMessage(&format, &severity, GetCode(), defaultText_, nullptr);
  } else {
    format = SelectCatalogText(defaultText_, &severity, nullptr);
  }
  severity_ = severity;

  // The caller wrote its values for the default text: read them by its
  // conversions and let the chosen text only place them.
  va_list values;
  va_copy(values, args_);
  ArgListC arguments = ArgListC::FromVaList(StringC(defaultText_, "system-8"), values);
  va_end(values);
  // A value (a file's name, a server's answer) cannot start a line of its
  // own; the catalogue's text keeps its line breaks.
  if (escapeValues_) arguments = EscapedValues(arguments);
  text_ = StringC::Format(format, arguments);

  if (argumentFormat_ == nullptr) {
    int32_t ignored = 0;
    argumentFormat_ = CopySystem8(SelectCatalogText(defaultText_, &ignored, nullptr));
  }

  const time_t now = time(nullptr);
  tm local = {};
  localtime_r(&now, &local);
  time_ = log_TimeFromTm(local);

  record_.processId = 0;
  record_.userMilliseconds = 0;
  record_.kernelMilliseconds = 0;
  if (record_.flags & kLogFlagProcessId) record_.processId = static_cast<uint32_t>(getpid());
  if (record_.flags & kLogFlagProcessTimes) {
    rusage usage = {};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
      record_.userMilliseconds = Milliseconds(usage.ru_utime);
      record_.kernelMilliseconds = Milliseconds(usage.ru_stime);
    }
  }
  return true;
}

void log_LogEntryC::MaskPasswords() { text_ = log_MaskUrlPasswords(text_); }

const char* log_LogEntryC::GetArgumentFormat() const {
  return argumentFormat_ != nullptr ? argumentFormat_ : "";
}

void log_LogEntryC::CopyArguments(va_list* copy) const {
  // va_copy wants a modifiable source on some targets; the copy leaves the
  // entry's own list where it was.
  va_copy(*copy, const_cast<log_LogEntryC*>(this)->args_);
}

StringC log_FormatLogText(ErrCatalogI* catalog, uint32_t code, const char* defaultText, ...) {
  va_list args;
  va_start(args, defaultText);
  log_LogEntryC entry(catalog, -1, -1, 0, static_cast<int32_t>((code >> 16) & 0xFFFu),
                      static_cast<int32_t>(code & 0xFFFFu), defaultText, args);
  // Its values are texts of the log already shown as they must be.
  entry.KeepValuesAsTheyStand();
  entry.Format();
  va_end(args);
  return entry.GetText();
}

StringC MaskUrlCredentials(const StringC& part) {
  std::string text = part.ToStdString();
  if (text.compare(0, 3, "://") != 0) return part;
  MaskAuthority(&text, 3);
  return StringC::FromUtf8(text);
}

StringC log_MaskUrlPasswords(const StringC& text) {
  std::string bytes = text.ToStdString();
  bool changed = false;
  size_t position = 0;
  for (;;) {
    const size_t found = bytes.find("://", position);
    if (found == std::string::npos) break;
    const size_t before = bytes.size();
    const size_t end = MaskAuthority(&bytes, found + 3);
    changed = changed || bytes.size() != before;
    position = end > found + 3 ? end : found + 3;
  }
  return changed ? StringC::FromUtf8(bytes) : text;
}

WylLogTimeT log_TimeFromTm(const tm& local) {
  WylLogTimeT time{};
  time.second = local.tm_sec;
  time.minute = local.tm_min;
  time.hour = local.tm_hour;
  time.dayOfMonth = local.tm_mday;
  time.month = local.tm_mon;
  time.year = local.tm_year;
  time.weekDay = local.tm_wday;
  time.yearDay = local.tm_yday;
  time.daylight = local.tm_isdst > 0 ? 1 : 0;
  return time;
}

tm log_TmFromTime(const WylLogTimeT& time) {
  tm local = {};
  local.tm_sec = time.second;
  local.tm_min = time.minute;
  local.tm_hour = time.hour;
  local.tm_mday = time.dayOfMonth;
  local.tm_mon = time.month;
  local.tm_year = time.year;
  local.tm_wday = time.weekDay;
  local.tm_yday = time.yearDay;
  local.tm_isdst = time.daylight;
  return local;
}
