// File names as text: the wildcard matcher and the C-string path join,
// defined beside FileNameC (platform/FileNameC.cpp), whose join separators
// they share.
#pragma once

#include <cstddef>

#include "common/text/StringC.h"

// Matches text against a pattern of "*" (any run) and "?" (one code point);
// without caseSensitive both sides are compared in lower case.
bool WildcardMatch(const StringC& text, const StringC& pattern, bool caseSensitive);

// Joins name to directory: a "\" goes between them unless directory is
// empty or already ends with "\", "/" or ":"; separators that end the
// joined name are then cut, except the name's first character and a
// separator right after ":". The result goes to destination, or into
// directory itself when destination is null or directory. size is the
// size in bytes of the buffer written (destination, or directory when
// joining in place); nothing is written past it. Returns that buffer, or
// null when an argument is null or the result does not fit (a separate
// destination then holds "", an in-place directory is left unchanged).
char* JoinPath(char* directory, const char* name, char* destination, size_t size);
