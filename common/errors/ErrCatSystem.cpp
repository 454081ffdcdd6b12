// The system messages: Windows texts of the Win32 errors the agent meets.
//
// On Windows these come from the message tables of the loaded modules and of
// the system. Linux modules carry no message tables, so walking the modules
// would find nothing; the texts come from the status table
// (os/status/StatusTable.def), which covers the Win32 errors of the errno
// table (os/errors) and of the registry, and else from the C library's
// description of an errno that maps to the error.
#include <string.h>

#include "common/errors/ErrCatalog.h"
#include "os/errors/Win32Error.h"

namespace {

// The conversion a Windows "!fmt!" part keeps: its conversion letter only.
char ConversionOf(std::string_view format) {
  for (size_t i = format.size(); i-- > 0;) {
    switch (format[i]) {
      case 'd':
      case 'i':
        return 'd';
      case 'u':
        return 'u';
      case 'x':
        return 'x';
      case 'X':
        return 'X';
      case 'o':
        return 'o';
      case 'c':
      case 'C':
        return 'c';
      case 's':
      case 'S':
        return 's';
      default:
        break;
    }
  }
  return 's';
}

}  // namespace

std::string RewriteSystemInserts(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= text.size()) {
      out += "%%";
      break;
    }
    char next = text[i + 1];
    if (next >= '1' && next <= '9') {
      // "%1" to "%99", optionally followed by "!format!".
      size_t j = i + 2;
      if (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      std::string number(text.substr(i + 1, j - i - 1));
      char conversion = 's';
      if (j < text.size() && text[j] == '!') {
        size_t close = text.find('!', j + 1);
        if (close != std::string_view::npos) {
          conversion = ConversionOf(text.substr(j + 1, close - j - 1));
          j = close + 1;
        }
      }
      out += "%" + number + "$" + conversion;
      i = j - 1;
      continue;
    }
    ++i;
    switch (next) {
      case '0':
        return out;  // the text ends here
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'b':
        out.push_back(' ');
        break;
      case '%':
        out += "%%";
        break;
      default:
        // "%." "%!" "% " stand for the character itself; anything else keeps
        // its percent, as literal text.
        if (next == '.' || next == '!' || next == ' ') {
          out.push_back(next);
        } else {
          out += "%%";
          out.push_back(next);
        }
        break;
    }
  }
  return out;
}

StringC FormatSystemMessage(uint32_t code) {
  uint32_t error;
  if ((code & 0xFFFF0000u) == 0x80070000u) {
    error = code & 0xFFFFu;
  } else if (code <= 0xFFFFu) {
    error = code;
  } else {
    return StringC();
  }
  const char* text = Win32DefaultText(error);
  if (text == nullptr) {
    size_t count = 0;
    const ErrnoMappingT* table = ErrnoTable(&count);
    for (size_t i = 0; i < count && text == nullptr; ++i) {
      if (table[i].win32Error == error) text = strerrordesc_np(table[i].errnoValue);
    }
  }
  if (text == nullptr) return StringC();
  StringC result(RewriteSystemInserts(text).c_str(), "utf8");
  result.TrimRight(StringC(" \t\r\n", "ascii"));
  return result;
}

StringC* ErrSystemCatalogC::GetMessage(StringC* result, int32_t* severity, uint32_t code,
                                       const char*, const StringC*) {
  if (severity != nullptr) *severity = 4;
  *result = FormatSystemMessage(code);
  return result;
}

int32_t ErrSystemCatalogC::SetContext(const StringC&) { return 0; }
