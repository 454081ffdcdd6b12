// Test helper: whether a text shown on the screen is whole UTF-8, every
// letter with all of its bytes, so that a test can tell a text shortened
// between letters from one cut inside a letter (which the screen draws as
// a replacement mark).
#pragma once

#include <cstddef>
#include <string>

// True when every character of text is a well-formed UTF-8 sequence of
// one to four bytes.
inline bool WholeUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF8 ? 0
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}
