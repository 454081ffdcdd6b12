// File names as a directory lists them (any bytes) and texts of names as
// users and documents give them: every name's text is well-formed UTF-8 of
// characters XML carries (NUL aside, which no name holds) and reads back to
// the name, and any text reads back without fault.
#include <cstdlib>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = FuzzBytes(data, size);
  const std::string text = FileNameTextOfBytes(bytes);
  if (!IsWellFormedUtf8OfXmlCharacters(text)) std::abort();
  if (FileNameBytesOfText(text) != bytes) std::abort();
  if (FileNameIsItsOwnText(bytes) != (text == bytes)) std::abort();
  (void)FileNameBytesOfText(bytes);
  (void)FileNameTextHasSpelledBytes(bytes);
  return 0;
}
