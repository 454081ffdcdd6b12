// Walking text line by line without copying: the line at *pos (without
// its "\n"), and *pos moved past it.
#pragma once

#include <cstddef>
#include <string_view>

inline std::string_view NextTextLine(std::string_view text, size_t* pos) {
  size_t end = text.find('\n', *pos);
  std::string_view line = text.substr(*pos, end == std::string_view::npos ? end : end - *pos);
  *pos = end == std::string_view::npos ? text.size() : end + 1;
  return line;
}
