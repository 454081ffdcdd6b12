// Byte-string helpers: case, trimming, escapes, formatting.

#include "foundation/text/CStringFunctions.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Fold(char c) { return std::tolower(static_cast<unsigned char>(c)); }

int HexValue(char c) { return HexDigitValue(c); }

// The escape letter of a control character that has one, else 0.
char EscapeLetter(unsigned char c) {
  switch (c) {
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\v':
      return 'v';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    default:
      return 0;
  }
}

}  // namespace

int CompareTextNoCaseN(const char* a, const char* b, size_t n) {
  if (n == 0 || a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  for (size_t i = 0; i < n; ++i) {
    int difference = Fold(a[i]) - Fold(b[i]);
    if (difference != 0 || a[i] == '\0') return difference;
  }
  return 0;
}

char* ToLowerInPlace(char* text) {
  if (text != nullptr) {
    for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(Fold(*p));
  }
  return text;
}

char* ToUpperInPlace(char* text) {
  if (text != nullptr) {
    for (char* p = text; *p != '\0'; ++p) {
      *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
  }
  return text;
}

char* TrimTrailingWhitespace(char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  while (length > 0 && std::strchr(" \t\n\r", text[length - 1]) != nullptr) --length;
  text[length] = '\0';
  return text;
}

char* UnescapeBackslashes(char* text) {
  if (text == nullptr) return nullptr;
  char* w = text;
  const char* r = text;
  while (*r != '\0') {
    if (*r != '\\') {
      *w++ = *r++;
      continue;
    }
    ++r;
    char c = *r;
    if (c == '\0') break;  // a lone backslash at the end is dropped
    ++r;
    if (c >= '0' && c <= '3') {
      int value = c - '0';
      for (int digits = 1; digits < 3 && *r >= '0' && *r <= '7'; ++digits)
        value = value * 8 + (*r++ - '0');
      *w++ = static_cast<char>(value);
    } else if (c == 'x') {
      int value = 0;
      for (int digits = 0; digits < 2 && HexValue(*r) >= 0; ++digits)
        value = value * 16 + HexValue(*r++);
      *w++ = static_cast<char>(value);
    } else {
      switch (c) {
        case 'b':
          c = '\b';
          break;
        case 'f':
          c = '\f';
          break;
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        case 't':
          c = '\t';
          break;
        case 'v':
          c = '\v';
          break;
        default:
          break;  // "\\" and any other character stand for themselves
      }
      *w++ = c;
    }
  }
  *w = '\0';
  return text;
}

int EscapeBackslashes(const char* text, char* buffer, size_t size) {
  if (text == nullptr) text = "";
  size_t length = 0;
  // Room for the bytes, the terminator kept in reserve.
  const size_t room = (buffer != nullptr && size > 0) ? size - 1 : 0;
  auto put = [&](char c) {
    if (length < room) buffer[length] = c;
    ++length;
  };
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (char letter = EscapeLetter(c); letter != 0) {
      put('\\');
      put(letter);
    } else if (c == '"' || c == '\\') {
      put('\\');
      put(static_cast<char>(c));
    } else if (c < 128 && std::iscntrl(c)) {
      put('\\');
      put(static_cast<char>('0' + ((c >> 6) & 7)));
      put(static_cast<char>('0' + ((c >> 3) & 7)));
      put(static_cast<char>('0' + (c & 7)));
    } else {
      put(static_cast<char>(c));
    }
  }
  if (buffer != nullptr && size > 0) buffer[length < room ? length : room] = '\0';
  return static_cast<int>(length);
}

int FormatTextV(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0 || format == nullptr) return -1;
  int length = std::vsnprintf(buffer, size, format, args);
  if (length < 0) {
    buffer[0] = '\0';
    return -1;
  }
  if (static_cast<size_t>(length) >= size) return -1;
  return length;
}

int FormatText(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatTextV(buffer, size, format, args);
  va_end(args);
  return length;
}

StringC GetEnvironmentString(const StringC& name) {
  char* bytes = name.ToSystem8();
  if (bytes == nullptr) return StringC();
  const char* value = std::getenv(bytes);
  name.FreeSystem8(bytes);
  return value != nullptr ? StringC(value, "system-8") : StringC();
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
