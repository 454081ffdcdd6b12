// C-string copies and the case-insensitive search.
#include "common/text/CStrings.h"

#include <cctype>
#include <cstring>
#include <new>

char* DuplicateCString(const char* text) {
  if (text == nullptr) return nullptr;
  size_t size = std::strlen(text) + 1;
  char* copy = new (std::nothrow) char[size];
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void FreeCString(char* text) { delete[] text; }

const char* FindTextNoCase(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr || *text == '\0' || *pattern == '\0') return nullptr;
  for (const char* start = text; *start != '\0'; ++start) {
    const char* t = start;
    const char* p = pattern;
    // unsigned char: tolower of a negative char (bytes above 127) is
    // undefined.
    while (*t != '\0' && *p != '\0' &&
           std::tolower(static_cast<unsigned char>(*t)) ==
               std::tolower(static_cast<unsigned char>(*p))) {
      ++t;
      ++p;
    }
    if (*p == '\0') return start;
    if (*t == '\0') return nullptr;
  }
  return nullptr;
}
