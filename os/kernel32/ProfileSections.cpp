// The profile section queries over a file read whole.
#include "os/kernel32/ProfileSections.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "os/machine/MachineBaseC.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/text/AsciiCase.h"

namespace {

// A profile file larger than this is not a configuration file.
constexpr size_t kMaxProfileBytes = 16u * 1024 * 1024;

struct SectionT {
  std::string name;
  std::vector<std::string> entries;
};

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<SectionT> ReadSections(const char* fileName) {
  std::vector<SectionT> sections;
  std::string path;
  std::string text;
  if (fileName == nullptr || Platform().PathMapper().MapName(fileName, &path) != 0 ||
      ReadWholeFile(path, &text, kMaxProfileBytes) != 0) {
    return sections;
  }
  SectionT* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = Trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      const size_t close = name.find(']');
      if (close != std::string_view::npos) name = name.substr(0, close);
      name = Trim(name);
      current = nullptr;
      bool seen = false;
      for (const SectionT& section : sections)
        seen = seen || EqualsIgnoringAsciiCase(section.name, name);
      if (!seen) {
        sections.push_back(SectionT{std::string(name), {}});
        current = &sections.back();
      }
      continue;
    }
    if (current == nullptr) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      current->entries.emplace_back(line);
    } else {
      current->entries.push_back(std::string(Trim(line.substr(0, equals))) + "=" +
                                 std::string(Trim(line.substr(equals + 1))));
    }
  }
  return sections;
}

// Copies the strings into buffer as the profile functions do.
uint32_t PutList(const std::vector<std::string>& items, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  uint32_t used = 0;
  for (const std::string& item : items) {
    // Room for the string, its NUL and the list's closing NUL.
    if (used + item.size() + 2 > size) {
      const uint32_t room = used < size - 2 ? size - 2 - used : 0;
      if (room > 0) std::memcpy(buffer + used, item.data(), room);
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return size - 2;
    }
    std::memcpy(buffer + used, item.data(), item.size());
    used += static_cast<uint32_t>(item.size());
    buffer[used++] = '\0';
  }
  buffer[used] = '\0';
  if (used == 0 && size > 1) buffer[1] = '\0';
  return used;
}

}  // namespace

uint32_t OsGetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* fileName) {
  std::vector<std::string> names;
  for (SectionT& section : ReadSections(fileName)) names.push_back(std::move(section.name));
  return PutList(names, buffer, size);
}

uint32_t OsGetPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                    const char* fileName) {
  if (section != nullptr) {
    for (const SectionT& candidate : ReadSections(fileName)) {
      if (EqualsIgnoringAsciiCase(candidate.name, section)) {
        return PutList(candidate.entries, buffer, size);
      }
    }
  }
  return PutList({}, buffer, size);
}
