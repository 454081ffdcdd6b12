// The text of hive files: the ".reg" format that Windows' registry editor
// exports ("Windows Registry Editor Version 5.00", and the older
// "REGEDIT4"), read into key and value records and written back.
//
// Reading accepts UTF-8 (with or without a byte-order mark) and the UTF-16
// files with a byte-order mark that an export on Windows writes; CR LF or LF
// line ends; comment lines starting with ";"; every value form: "text",
// dword:, hex: (binary), hex(N): for any type number N (written in hex),
// with long lists continued over lines ending in "\"; "@" for the default
// value; and the deletion forms [-key] and "name"=-. Any other line makes
// the whole file fail, with its line number, so a damaged file is never
// half read.
//
// Writing produces what an export writes: the version 5 header, CR LF line
// ends, strings quoted with "\" and quote escaped, numbers as dword:, other
// data as hex lists wrapped before 80 columns. A string value whose data
// would not come back byte for byte from the quoted form (no terminator,
// embedded zero units, line breaks, unpaired surrogates) is written as
// hex(1): instead, so every value survives a save and a load unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RegParsedValueT {
  std::u16string name;  // empty for "@"
  std::string data;
  uint32_t type = 0;
  bool remove = false;  // "name"=-
};

struct RegParsedKeyT {
  std::string_view path;  // as written between the brackets (UTF-8)
  uint32_t line = 0;
  bool remove = false;  // [-path]
  size_t firstValue = 0;
  size_t valueCount = 0;
};

struct RegParsedHiveT {
  std::vector<RegParsedKeyT> keys;
  std::vector<RegParsedValueT> values;
};

struct RegParseErrorT {
  uint32_t line = 0;
  std::string message;
};

// The file's text as UTF-8: UTF-16 (either byte order, with its byte-order
// mark) is converted into *storage; a UTF-8 byte-order mark is skipped.
// The result points into bytes or *storage.
std::string_view RegFileText(std::string_view bytes, std::string* storage);

// How a file's text was stored: UTF-8, UTF-16 with a byte-order mark, or
// ("REGEDIT4" files) an ANSI code page other than UTF-8.
enum class RegFileEncodingT { kUtf8, kUtf16, kAnsi };

// The file's text as UTF-8, decoded without loss or not at all. UTF-16
// (with its byte-order mark) must have whole units; a "REGEDIT4" file
// without a byte-order mark is in the ANSI code page ansiPage (an iconv
// name; empty or "UTF-8" for UTF-8); everything else must be UTF-8 (the
// generalised form RegNames.h describes). False with the line of the first
// undecodable byte in *error. *text points into bytes or *storage.
bool RegDecodeFile(std::string_view bytes, std::string_view ansiPage, std::string* storage,
                   std::string_view* text, RegFileEncodingT* encoding, RegParseErrorT* error);

// Parses a whole file. On failure *error names the first bad line and
// *hive holds nothing useful. Paths in *hive point into text. The 8-bit
// text of hex(2) and hex(7) data in "REGEDIT4" files is in ansiPage.
// Key names over 255 units and value names over 16,383 units are refused,
// as the registry refuses to create them.
bool ParseRegText(std::string_view text, RegParsedHiveT* hive, RegParseErrorT* error,
                  std::string_view ansiPage = {});

// A saved file's text in the form it is stored: UTF-8 as it is, or UTF-16LE
// with a byte-order mark, the form Windows' registry editor writes and reads
// as Unicode.
std::string RegEncodeFile(std::string_view utf8, RegFileEncodingT encoding);

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00\r\n";

// "[path]" and its line end.
void RegAppendKeyLine(std::string_view pathUtf8, std::string* out);
// One value as an export writes it, with its line end(s).
void RegAppendValueLines(std::u16string_view name, uint32_t type, std::string_view data,
                         std::string* out);
