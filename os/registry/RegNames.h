// Names of registry keys and values: how they compare, sort and hash, and
// how their UTF-16 text converts to and from the UTF-8 of the hive files.
//
// Names compare ignoring case with the simple lower-case mapping of the
// Basic Multilingual Plane (code units outside it, surrogates included,
// compare as they are). Sub-keys sort the way Windows keeps them: by the
// upper-case form of each unit, so "_x" sorts after "Zebra" as it does in
// an exported hive; names whose upper-case forms are equal fall back to the
// lower-case form, which keeps the order total and consistent with
// equality.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lower-case form of one UTF-16 unit.
char16_t RegFoldUnit(char16_t unit);
// The unit names sort by first: the upper-case form of that lower-case form.
char16_t RegOrderUnit(char16_t unit);

bool RegNamesEqual(std::u16string_view a, std::u16string_view b);
// Negative, zero or positive as a sorts before, equal to or after b.
int RegCompareNames(std::u16string_view a, std::u16string_view b);
// A hash that is equal for names that compare equal.
uint64_t RegHashName(std::u16string_view name);

// UTF-8 to UTF-16 and back. Unpaired surrogates travel as three-byte
// sequences (the generalised UTF-8 that the project's strings use), so a
// name survives the trip through a file unchanged. Malformed UTF-8 reads as
// U+FFFD.
void RegAppendUtf16(std::string_view utf8, std::u16string* out);
std::u16string RegUtf16(std::string_view utf8);
// The offset of the first byte that is not UTF-8 in that sense (a stray or
// missing continuation byte, an overlong form, a code point past U+10FFFF),
// or npos when the whole text is.
size_t RegInvalidUtf8At(std::string_view utf8);
void RegAppendUtf8(std::u16string_view utf16, std::string* out);
std::string RegUtf8(std::u16string_view utf16);

// UTF-16 text as little-endian bytes (the data of a string value), without
// and with the terminating zero unit.
void RegAppendUtf16Bytes(std::string_view utf8, std::string* out);

// The names of a key path split at "\"; empty names (doubled, leading or
// trailing separators) are dropped.
std::vector<std::u16string_view> RegSplitPath(std::u16string_view path);

// The length of a NUL-terminated wide text; 0 for null.
size_t RegWideLength(const char16_t* text);
