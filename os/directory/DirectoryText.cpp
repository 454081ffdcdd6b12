// UTF-8 and UTF-16 conversion of the directory-service stand-ins.
#include "os/directory/DirectoryText.h"

#include "base/CodePoint.h"

std::u16string DirectoryUtf16(std::string_view utf8) {
  std::string text(utf8);
  std::u16string out;
  const char* cursor = text.c_str();
  const char* end = cursor + text.size();
  while (cursor < end) {
    uint32_t cp = Utf8Decode(&cursor);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp);
    }
  }
  return out;
}

std::string DirectoryUtf8(std::u16string_view utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t cp = utf16[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    char buffer[8];
    char* cursor = buffer;
    Utf8Encode(&cursor, cp);
    out.append(buffer, static_cast<size_t>(cursor - buffer));
  }
  return out;
}
