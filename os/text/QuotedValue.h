// A value in a message, quoted: whole where it is short, else its first
// bytes and its length, so that a value another account chose (a setting
// of 120 KB) cannot make a line of any length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The most bytes of a value a message shows.
inline constexpr size_t kMostQuotedBytes = 200;

// "'value'", or "'<its first 200 bytes>...' (120000 bytes)".
inline std::string QuotedValue(std::string_view value) {
  if (value.size() <= kMostQuotedBytes) return "'" + std::string(value) + "'";
  return "'" + std::string(value.substr(0, kMostQuotedBytes)) + "...' (" +
         std::to_string(value.size()) + " bytes)";
}
