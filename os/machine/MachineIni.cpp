// Parser of machine.ini text; see the header for the accepted form.
#include "os/machine/MachineIni.h"

#include <cstdint>

#include "os/text/AsciiCase.h"

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::optional<uint32_t> ParseUnsigned32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

MachineIniC::SectionT* MachineIniC::FindSection(std::string_view name) {
  for (SectionT& section : sections_) {
    if (EqualsIgnoringAsciiCase(section.name, name)) return &section;
  }
  return nullptr;
}

MachineIniC MachineIniC::Parse(std::string_view text) {
  MachineIniC ini;
  SectionT* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      std::string_view name = TrimBlanks(line.substr(1, close - 1));
      current = ini.FindSection(name);
      if (current == nullptr) {
        ini.sections_.push_back(SectionT{std::string(name), {}});
        current = &ini.sections_.back();
      }
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos || current == nullptr) continue;
    std::string_view key = TrimBlanks(line.substr(0, equals));
    std::string_view value = TrimBlanks(line.substr(equals + 1));
    if (key.empty()) continue;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    bool replaced = false;
    for (auto& entry : current->entries) {
      if (EqualsIgnoringAsciiCase(entry.first, key)) {
        entry.second = std::string(value);
        replaced = true;
        break;
      }
    }
    if (!replaced) current->entries.emplace_back(std::string(key), std::string(value));
  }
  return ini;
}

const MachineIniC::SectionT* MachineIniC::Section(std::string_view section) const {
  for (const SectionT& s : sections_) {
    if (EqualsIgnoringAsciiCase(s.name, section)) return &s;
  }
  return nullptr;
}

std::optional<std::string> MachineIniC::Get(std::string_view section, std::string_view key) const {
  const SectionT* s = Section(section);
  if (s == nullptr) return std::nullopt;
  for (const auto& entry : s->entries) {
    if (EqualsIgnoringAsciiCase(entry.first, key)) return entry.second;
  }
  return std::nullopt;
}
