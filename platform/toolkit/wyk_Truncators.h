// Text truncators: fit a file path, a URL or any text into a width with
// "...". Widths count bytes of the ANSI text; a negative width counts as 0.
#pragma once

#include <cstdint>

#include "foundation/ui/wyk_StringTruncatorI.h"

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
