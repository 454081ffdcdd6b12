// ANSI code page text to UTF-8 through iconv, without substitutions.
#include "os/registry/RegCodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

bool RegCodePageIsUtf8(std::string_view page) {
  std::string name;
  for (char c : page) {
    if (c == '-' || c == '_') continue;
    name.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return name.empty() || name == "utf8";
}

int RegDecodeCodePage(std::string_view bytes, std::string_view page, std::string* utf8,
                      size_t* badOffset) {
  std::string name(page);
  iconv_t converter = iconv_open("UTF-8", name.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return EINVAL;
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buffer[4096];
  int result = 0;
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(converter, &in, &inLeft, &out, &outLeft);
    utf8->append(buffer, static_cast<size_t>(out - buffer));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      // EILSEQ: a byte the page lacks; EINVAL: a character cut at the end.
      *badOffset = bytes.size() - inLeft;
      result = EILSEQ;
      break;
    }
  }
  iconv_close(converter);
  return result;
}
