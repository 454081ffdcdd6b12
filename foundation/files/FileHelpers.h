// Opening files by a Windows-shaped or Linux name, their size, and reading
// text lines of any line-end convention.
#pragma once

#include <cstdint>
#include <cstdio>

// Opens path (backslash runs collapsed, then mapped to its Linux path) with
// an fopen mode ("r", "w", "a", each with an optional "+", "b" or "t").
// Files it creates get mode 0600: they may be traces or logs. Null for a
// null path, the path "-" (standard input or output is the caller's to
// choose), an unknown mode, or a failing open (errno set).
std::FILE* OpenFilePath(const char* path, const char* mode);

// True, with *size set, when path names a regular file; false and *size 0
// otherwise. size may be null.
bool GetRegularFileSize(const char* path, int64_t* size);

// Reads one line into buffer (size bytes). A line feed, a carriage return,
// or either pair of the two ends the line and is stored as one line feed.
// A line longer than size - 1 bytes comes back in pieces of size - 1 bytes,
// the last of which holds the line feed. The buffer is always terminated.
// Null when the stream is at its end and nothing was read, and for a null
// buffer or stream or a size below 2 (no room to make progress).
char* ReadLine(char* buffer, int size, std::FILE* stream);
