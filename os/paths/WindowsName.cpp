// Windows-shaped file names split into drive, root, UNC parts and
// components.
#include "os/paths/WindowsName.h"

namespace {

// Names are sorted by their leading characters alone, and what follows is cut at separators.
// ParseWindowsName tries the two marked prefixes first, then a double separator, then a drive
// letter or single root. No input is rejected: a malformed name still gets a kind and whatever
// parts it has.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "\\?\" or "\\.\" with either separator.
bool HasPrefix(std::string_view name, char marker) {
  return name.size() >= 4 && IsSeparator(name[0]) && IsSeparator(name[1]) && name[2] == marker &&
         IsSeparator(name[3]);
}

std::vector<std::string> SplitComponents(std::string_view text) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsSeparator(text[pos])) ++pos;
    size_t start = pos;
    while (pos < text.size() && !IsSeparator(text[pos])) ++pos;
    if (pos > start) parts.emplace_back(text.substr(start, pos - start));
  }
  return parts;
}

}  // namespace

WindowsNameT ParseWindowsName(std::string_view name) {
  WindowsNameT result;
  bool unc = false;
  // Tested before the UNC case, since a device name also begins with two separators.
  if (HasPrefix(name, '.')) {
    result.kind = WindowsNameKindE::kDevice;
    result.components = SplitComponents(name.substr(4));
    return result;
  }
  if (HasPrefix(name, '?')) {
    name.remove_prefix(4);
    // "UNC" counts only as a whole component: "\\?\UNCLE\x" stays relative, with components
    // "UNCLE" and "x".
    if (name.size() >= 3 && (name[0] == 'U' || name[0] == 'u') &&
        (name[1] == 'N' || name[1] == 'n') && (name[2] == 'C' || name[2] == 'c') &&
        (name.size() == 3 || IsSeparator(name[3]))) {
      unc = true;
      name.remove_prefix(3);
    }
  } else if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
    unc = true;
  }

  if (unc) {
    result.kind = WindowsNameKindE::kUnc;
    std::vector<std::string> parts = SplitComponents(name);
    if (!parts.empty()) {
      result.server = parts[0];
      if (parts.size() > 1) result.share = parts[1];
      if (parts.size() > 2) result.components.assign(parts.begin() + 2, parts.end());
    }
    return result;
  }

  // Also reached by a bare "\\?\", which keeps the default kind kEmpty.
  if (name.empty()) return result;
  if (name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0])) {
    // Clearing bit 0x20 turns 'c' (0x63) into 'C' (0x43); this holds only because the letter was
    // checked above.
    result.drive = static_cast<char>(name[0] & ~0x20);
    name.remove_prefix(2);
    // "C:" alone is drive-relative with no components.
    result.kind = !name.empty() && IsSeparator(name[0]) ? WindowsNameKindE::kDriveAbsolute
                                                        : WindowsNameKindE::kDriveRelative;
  } else if (IsSeparator(name[0])) {
    result.kind = WindowsNameKindE::kRooted;
  } else {
    result.kind = WindowsNameKindE::kRelative;
  }
  result.components = SplitComponents(name);
  return result;
}
