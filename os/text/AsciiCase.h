// Comparisons of byte text that ignore the case of the ASCII letters only:
// the rule for names the system and the agent make of ASCII (file endings,
// section and key names of ini text, locale and option names). Bytes
// outside A-Z and a-z, UTF-8 sequences included, compare exactly; text
// with case beyond ASCII compares through StringC::CompareIgnoreCase.
// Header-only and dependency-free, so every layer uses the same rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr char AsciiToLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A copy of text with its ASCII capitals made small letters.
inline std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = AsciiToLower(c);
  return lowered;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
  }
  return true;
}

constexpr bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

constexpr bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() &&
         EqualsIgnoringAsciiCase(text.substr(text.size() - ending.size()), ending);
}
