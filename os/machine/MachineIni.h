// The text of a machine folder's machine.ini: sections of key=value lines.
//
// Section and key names compare ignoring ASCII case and keep their case;
// lines starting with ";" or "#" are comments; blanks around names and
// values are dropped, and one pair of double quotes around a value is
// removed (so a value can keep leading or trailing blanks). A later line for
// the same key replaces the earlier one. Lines that are neither a section
// header nor key=value are ignored, so a typo never stops a machine from
// loading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class MachineIniC {
 public:
  struct SectionT {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // in file order
  };

  MachineIniC() = default;
  static MachineIniC Parse(std::string_view text);

  // The value of key in section, or nothing.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // The entries of a section in file order; null when there is none.
  const SectionT* Section(std::string_view section) const;
  const std::vector<SectionT>& Sections() const { return sections_; }

 private:
  SectionT* FindSection(std::string_view name);

  std::vector<SectionT> sections_;
};

// The text without leading and trailing blanks (space, tab, CR, LF).
std::string_view TrimBlanks(std::string_view text);
// A decimal number of at most 32 bits: digits only, no sign or blanks;
// nothing for any other text (including an overflow).
std::optional<uint32_t> ParseUnsigned32(std::string_view text);
