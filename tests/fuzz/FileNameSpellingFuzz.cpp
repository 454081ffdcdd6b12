// File names as a directory lists them (any bytes) and texts of names as
// users and documents give them: every name's text is well-formed UTF-8 of
// characters XML carries (NUL aside, which no name holds) and reads back to
// the name, and any text reads back without fault. An account's or a
// machine's name made one path component holds no separator and is no dot
// folder, and reads back to the name, so no two names share a component.
#include <cstdlib>
#include <string>

#include "config/FileNameParts.h"
#include "os/paths/FileNameSpelling.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// True when text is well-formed UTF-8 (shortest forms, no surrogate, at
// most U+10FFFF) of characters XML carries: no control character but tab,
// line feed, carriage return (and NUL), no U+FFFE or U+FFFF.
bool IsWellFormedUtf8OfXmlCharacters(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    uint32_t value = lead;
    if (lead >= 0xF0) {
      length = 4;
      value = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      value = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      value = lead & 0x1F;
    } else if (lead >= 0x80) {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    if ((value != 0 && value < 0x20 && value != '\t' && value != '\n' && value != '\r') ||
        value == 0xFFFE || value == 0xFFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// component with each "%XX" read back as its byte; "!" where a "%" is not
// followed by two upper-case hexadecimal digits (no name gives that).
std::string NameOfComponent(const std::string& component) {
  std::string name;
  for (size_t i = 0; i < component.size(); ++i) {
    if (component[i] != '%') {
      name += component[i];
      continue;
    }
    if (i + 2 >= component.size() || HexDigit(component[i + 1]) < 0 ||
        HexDigit(component[i + 2]) < 0) {
      return "!";
    }
    name += static_cast<char>(HexDigit(component[i + 1]) * 16 + HexDigit(component[i + 2]));
    i += 2;
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = FuzzBytes(data, size);
  const std::string text = FileNameTextOfBytes(bytes);
  if (!IsWellFormedUtf8OfXmlCharacters(text)) std::abort();
  if (FileNameBytesOfText(text) != bytes) std::abort();
  if (FileNameIsItsOwnText(bytes) != (text == bytes)) std::abort();
  (void)FileNameBytesOfText(bytes);
  (void)FileNameTextHasSpelledBytes(bytes);
  const std::string name(bytes);
  const std::string component = AsOnePathComponent(name);
  if (component.find_first_of("/\\:") != std::string::npos || component == "." ||
      component == "..") {
    std::abort();
  }
  if (NameOfComponent(component) != name) std::abort();
  return 0;
}
