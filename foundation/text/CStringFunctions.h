// Byte-string helpers of the agent: case folding and comparison, trimming,
// C escape sequences in both directions, bounded formatting, and reading an
// environment variable into a StringC.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "common/text/StringC.h"

// Compares at most n characters, folding upper-case letters with tolower;
// stops at the first NUL of either. Negative, 0 or positive; 0 when n is 0.
// A null text sorts before any other.
int CompareTextNoCaseN(const char* a, const char* b, size_t n);

// Map every byte with tolower / toupper in place; return text.
char* ToLowerInPlace(char* text);
char* ToUpperInPlace(char* text);

// Removes trailing blanks, tabs, line feeds and carriage returns in place.
char* TrimTrailingWhitespace(char* text);

// Replaces C escape sequences in place: "\0".."\3" start up to three octal
// digits, "\\", "\b", "\f", "\n", "\r", "\t", "\v" their characters, "\x"
// up to two hexadecimal digits (none gives the byte 0), any other escaped
// character stands for itself, and a final lone "\" is dropped.
char* UnescapeBackslashes(char* text);

// Writes text with C escapes into buffer: the named control characters as
// "\b" "\t" "\n" "\v" "\f" "\r", a double quote and a backslash with a
// backslash before them, other control characters (0 to 127) as a
// backslash and three octal digits. At most size bytes are written and the
// buffer is always terminated (when size > 0), snprintf-style. Returns the
// full escaped length without its terminator: a result of size or more
// means the text was cut. A null buffer only measures.
int EscapeBackslashes(const char* text, char* buffer, size_t size);

// printf into buffer (size bytes), never past it. Returns the length
// written, or -1 when the text did not fit (buffer then holds the text cut
// to size - 1 bytes), on a format error (buffer ""), or for a null buffer or
// a size of 0.
int FormatText(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int FormatTextV(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// The process environment's value of name as "system-8" text; the empty
// string when it is not set.
StringC GetEnvironmentString(const StringC& name);

// The value of a hexadecimal digit (either case); -1 for any other byte.
int HexDigitValue(char c);
