// Command-line splitting and the option reader.

#include "foundation/system/CommandLineHelpers.h"

#include <cstring>

namespace {

bool IsSeparator(const char* separators, char c) {
  return c != '\0' && std::strchr(separators, c) != nullptr;
}

// One pass over text; writes (removing quotes, terminating words, filling
// table) only when table is not null. Returns the number of words.
int Split(char* text, const char* separators, char** table) {
  const bool write = table != nullptr;
  int words = 0;
  char* r = text;
  char* w = text;
  char* start = text;
  size_t length = 0;  // of the current word, quotes removed
  bool quoted = false;
  auto keep = [&](char c) {
    if (write) *w++ = c;
    ++length;
  };
  while (*r != '\0') {
    const char c = *r;
    if (c == '\\') {
      keep(c);
      if (r[1] != '\0') keep(r[1]);
      r += r[1] != '\0' ? 2 : 1;
    } else if (c == '"') {
      quoted = !quoted;
      ++r;
    } else if (!quoted && IsSeparator(separators, c)) {
      if (write) {
        *w++ = '\0';
        table[words] = start;
        start = w;
      }
      ++words;
      length = 0;
      ++r;
      while (IsSeparator(separators, *r)) ++r;
    } else {
      keep(c);
      ++r;
    }
  }
  if (length > 0) {
    if (write) {
      *w = '\0';
      table[words] = start;
    }
    ++words;
  }
  if (write) table[words] = nullptr;
  return words;
}

bool TakesValue(const char* declaration) { return declaration[1] == kGetOptArgumentMarker; }

// The declaration of option c in options, or null.
const char* FindOption(const char* options, char c) {
  if (c == kGetOptArgumentMarker || c == '\0') return nullptr;
  return std::strchr(options, c);
}

}  // namespace

int SplitArguments(int* count, char** table, int tableSize, const char* separators, char* text) {
  int base = count != nullptr ? *count : 0;
  if (separators == nullptr) separators = "";
  int words = 0;
  if (text != nullptr) {
    words = Split(text, separators, nullptr);
    if (table != nullptr) {
      if (words >= tableSize) return -1;
      Split(text, separators, table);
    }
  } else if (table != nullptr) {
    if (tableSize < 1) return -1;
    table[0] = nullptr;
  }
  if (count != nullptr) *count = base + words;
  return base + words;
}

GetOptStateT& GetOptState() {
  static GetOptStateT state;
  return state;
}

void ResetGetOpt() { GetOptState() = GetOptStateT(); }

int GetOpt(int argc, char* const* argv, const char* options) {
  GetOptStateT& s = GetOptState();
  if (options == nullptr) options = "";
  if (argv == nullptr || s.index < 0 || s.index >= argc || argv[s.index] == nullptr) {
    s.scan = "";
    return -1;
  }
  if (*s.scan == '\0') {
    const char* word = argv[s.index];
    const char sw = word[0];
    if (sw == '\0' || std::strchr(kGetOptSwitches, sw) == nullptr) return -1;
    s.lastSwitch = sw;
    if (word[1] == '\0') return -1;  // "-" or "/" alone is a plain argument
    if (word[1] == sw) {
      // "--" ends the switches; so does "//" alone, while "//x" is a path.
      if (sw == '-' || word[2] == '\0') ++s.index;
      return -1;
    }
    if (sw == '/' && (word[2] != '\0' || FindOption(options, word[1]) == nullptr)) return -1;
    s.scan = word + 1;
  }

  const char c = *s.scan++;
  s.option = static_cast<unsigned char>(c);
  const char* declaration = FindOption(options, c);
  if (declaration == nullptr || !TakesValue(declaration)) {
    if (*s.scan == '\0') ++s.index;
    s.argument = nullptr;
    return declaration == nullptr ? kGetOptError : s.option;
  }
  if (*s.scan != '\0') {
    s.argument = const_cast<char*>(s.scan);
  } else {
    ++s.index;
    if (s.index >= argc || argv[s.index] == nullptr) {
      s.scan = "";
      s.argument = nullptr;
      return kGetOptError;
    }
    s.argument = argv[s.index];
  }
  s.scan = "";
  ++s.index;
  return s.option;
}
