// ANSI bytes and UTF-16 text through UTF-8, with iconv for other pages.
#include "os/text/System8Codec.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>

#include "os/registry/RegNames.h"

namespace {

// The iconv name of the code page; empty for UTF-8.
std::string CodePage() {
  const char* name = std::getenv("WY_ANSI_CODEPAGE");
  if (name == nullptr || *name == '\0' || strcasecmp(name, "UTF-8") == 0 ||
      strcasecmp(name, "UTF8") == 0) {
    return {};
  }
  return name;
}

// Converts with iconv, putting `bad` in place of what does not convert.
bool Convert(const std::string& to, const std::string& from, std::string_view in,
             std::string_view bad, std::string* out) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->clear();
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out->append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      // Skip one character of the input (one UTF-8 sequence, one byte of
      // another page) and mark it.
      size_t skip = 1;
      if (from == "UTF-8") {
        while (skip < inLeft && (static_cast<unsigned char>(inPtr[skip]) & 0xC0) == 0x80) ++skip;
      }
      inPtr += skip;
      inLeft -= skip;
      out->append(bad);
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace

std::string System8FromUtf16(std::u16string_view text) {
  std::string utf8 = RegUtf8(text);
  std::string page = CodePage();
  if (page.empty()) return utf8;
  std::string out;
  return Convert(page, "UTF-8", utf8, "?", &out) ? out : utf8;
}

std::u16string Utf16FromSystem8(std::string_view bytes) {
  std::string page = CodePage();
  if (page.empty()) return RegUtf16(bytes);
  std::string utf8;
  if (!Convert("UTF-8", page, bytes, "\xEF\xBF\xBD", &utf8)) return RegUtf16(bytes);
  return RegUtf16(utf8);
}
