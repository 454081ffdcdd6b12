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
// the whole file fail, with its line number. Files are read as a stream of
// lines handed to a sink (real exports run to hundreds of megabytes and
// are never whole in memory); a reader that must not keep half a file
// takes back what its sink was given when the parse fails.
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

// How a file's text was stored: UTF-8, UTF-16 with a byte-order mark, or
// ("REGEDIT4" files) an ANSI code page other than UTF-8.
enum class RegFileEncodingT { kUtf8, kUtf16, kAnsi };

// Lines of a file's text, one at a time, as UTF-8 without their line end
// (nor the carriage return before it).
class RegLineSourceI {
 public:
  virtual ~RegLineSourceI() = default;
  // The next line, valid until the next call; false after the last one.
  virtual bool Next(std::string_view* line) = 0;
  // The 1-based number of the line last handed out.
  virtual uint32_t Number() const = 0;
};

// The lines of a text held whole; lines point into the text.
class RegTextLinesC final : public RegLineSourceI {
 public:
  explicit RegTextLinesC(std::string_view text) : text_(text) {}
  bool Next(std::string_view* line) override;
  uint32_t Number() const override { return number_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  uint32_t number_ = 0;
};

// The lines of a hive file read block by block, so that its text is never
// whole in memory. The bytes are decoded as they arrive: UTF-16 (with its
// byte-order mark) must have whole units; a "REGEDIT4" file without a
// byte-order mark is in the ANSI code page ansiPage (an iconv name; empty
// or "UTF-8" for UTF-8), which is decoded whole; everything else must be
// UTF-8 (the generalised form RegNames.h describes). Lines stop at the
// first text that cannot be decoded.
class RegFileLinesC final : public RegLineSourceI {
 public:
  // Reads fd (the caller's, from its current offset) up to maxBytes, in
  // reads of blockBytes (of what is left of a smaller regular file).
  RegFileLinesC(int fd, std::string_view ansiPage, uint64_t maxBytes,
                size_t blockBytes = size_t{1} << 18);
  bool Next(std::string_view* line) override;
  uint32_t Number() const override { return number_; }

  // Reads the rest of the file, so that text past the point where a parse
  // stopped is checked too.
  void Drain();
  // Once Next has answered false: the errno of a failed read (EFBIG when
  // the file holds more than maxBytes, ECANCELED when the process was told
  // to stop before the file's end), else 0.
  int ReadError() const { return readError_; }
  // Once Next has answered false: whether the text could not be decoded,
  // with the line of the first undecodable byte in *error.
  bool DecodeFailed(RegParseErrorT* error) const;
  // The form the file's text came in (known once a line was asked for).
  RegFileEncodingT Encoding() const { return encoding_; }

 private:
  enum class ModeT { kUtf8, kUtf16Little, kUtf16Big, kWhole };
  bool Fill();
  bool ReadBlock(std::string* into);
  bool Start();
  void Decode(std::string_view raw);
  void Fail(size_t textOffset, std::string message);

  int fd_;
  std::string ansiPage_;
  uint64_t maxBytes_;
  size_t blockBytes_;
  uint64_t read_ = 0;
  ModeT mode_ = ModeT::kUtf8;
  RegFileEncodingT encoding_ = RegFileEncodingT::kUtf8;
  bool started_ = false;
  bool ended_ = false;
  bool failed_ = false;
  int readError_ = 0;
  RegParseErrorT decodeError_;
  std::string text_;  // decoded text from pos_ on is not handed out yet
  size_t pos_ = 0;
  size_t checked_ = 0;     // text_ up to here is known to decode
  size_t searched_ = 0;    // text_ from pos_ up to here holds no line end
  uint64_t dropped_ = 0;   // bytes of text dropped from the front of text_
  size_t markBytes_ = 0;   // the byte-order mark's bytes
  bool regedit4_ = false;  // an 8-bit file that says it is one
  std::string carry_;      // raw bytes of a unit or pair cut by a block's end
  uint32_t number_ = 0;
};

// What a parse reads, in the file's order.
class RegTextSinkI {
 public:
  virtual ~RegTextSinkI() = default;
  // A key line: its path as written between the brackets (without the "-"
  // of [-path]), valid for the call.
  virtual void Key(std::string_view path, uint32_t line, bool remove) = 0;
  // A value below the last key (never below a [-key]). *data is the
  // value's data (empty for "name"=-); the sink may take it.
  virtual void Value(std::u16string_view name, uint32_t type, std::string* data, bool remove) = 0;
};

// Parses the lines to their end into sink. On failure *error names the
// first bad line; the sink has seen what came before it. The 8-bit text
// of hex(2) and hex(7) data in "REGEDIT4" files is in ansiPage. Key names
// over 255 units and value names over 16,383 units are refused, as the
// registry refuses to create them.
bool ParseRegLines(RegLineSourceI* lines, RegTextSinkI* sink, RegParseErrorT* error,
                   std::string_view ansiPage = {});

// Parses a whole file. On failure *error names the first bad line and
// *hive holds nothing useful. Paths in *hive point into text.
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
