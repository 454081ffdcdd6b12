// Test helper: the names of every code set the machine's iconv knows, as
// `iconv -l` lists them ("ISO-8859-1", "SHIFT_JIS", ...), each once, in
// the order listed; empty where the iconv program cannot be run.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

inline std::vector<std::string> IconvCodeSets() {
  std::vector<std::string> names;
  FILE* pipe = popen("iconv -l 2>/dev/null", "r");
  if (pipe == nullptr) return names;
  std::string text;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, got);
  if (pclose(pipe) != 0) return {};
  // Names are separated by blanks, commas or line ends, each ending in "//".
  std::set<std::string> seen;
  std::string name;
  const auto take = [&] {
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (!name.empty() && seen.insert(name).second) names.push_back(name);
    name.clear();
  };
  for (const char c : text) {
    if (c == ',' || c == ' ' || c == '\n' || c == '\t') {
      take();
    } else {
      name += c;
    }
  }
  take();
  return names;
}
