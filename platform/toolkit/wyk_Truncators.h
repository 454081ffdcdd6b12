// Text truncators: fit a file path, a URL or any text into a width with
// "...". Widths count the letters of the text, and a text is cut only
// between letters, so a shortened name never ends in part of a letter the
// screen would draw as a replacement mark; a negative width counts as 0.
//
// A letter is one UTF-8 character (of one to four bytes, so a letter
// beyond the Basic Multilingual Plane is one too); a malformed sequence (a
// lead byte and the continuation bytes that follow it, no more than it
// announces) and a byte that leads none are a letter each. A combining
// mark is a letter of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/ui/wyk_StringTruncatorI.h"

// The letters of text.
size_t wyk_LetterCount(std::string_view text);
// The bytes of text's first letters letters (the whole text when it has
// no more).
size_t wyk_LetterOffset(std::string_view text, size_t letters);

// Keeps the first folder and the longest tail of the path that fits
// ("C:\...\three\file.txt"); else the drive, the start of the file name
// and its extension ("C:...\ve....txt"); else the start and "...".
class wyk_FilePathTruncatorC : public wyk_StringTruncatorI {
 public:
  void Truncate(const char* source, char* destination, int32_t width) override;
};

// Keeps the scheme and host, leaves out leading path folders as ".../"
// until the rest fits, then shortens the last segment keeping its
// extension. Parts of any length are handled (no fixed part buffers).
class wyk_URLTruncatorC : public wyk_StringTruncatorI {
 public:
  void Truncate(const char* source, char* destination, int32_t width) override;
};

// The start and the end of the text around "...".
class wyk_SimpleStringTruncatorC : public wyk_StringTruncatorI {
 public:
  void Truncate(const char* source, char* destination, int32_t width) override;
};
