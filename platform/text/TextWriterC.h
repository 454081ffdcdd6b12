// The text writer base: the writer's line end and the rule that turns any
// line ends of a text into it.
//
// The line end is a setting of each writer: "\r\n" unless changed, which
// is what documents shared with Windows installations need; logs and
// console text set "\n".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/StringC.h"
#include "common/text/TextEncoding.h"

// The line end every writer starts with.
inline constexpr const char* kDefaultTextLineEnd = "\r\n";

class TextWriterC {
 public:
  TextWriterC();
  virtual ~TextWriterC() = default;
  TextWriterC(const TextWriterC&) = delete;
  TextWriterC& operator=(const TextWriterC&) = delete;

  virtual TextEncodingI* GetEncoding() = 0;
  // 0 here.
  virtual int32_t Close() { return 0; }
  // 0 here.
  virtual int32_t Flush() { return 0; }
  // Writes text with its line ends made the writer's own; 0 or the
  // failure of the destination.
  virtual int32_t Write(const StringC& text) = 0;

  const StringC& GetLineEnd() const { return lineEnd_; }
  void SetLineEnd(const StringC& lineEnd);

  // text with every "\r\n", then every remaining "\r", then every "\n"
  // replaced by the line end, so mixed line ends come out the same.
  StringC NormalizeLineEnds(const StringC& text) const;

 protected:
  // NormalizeLineEnds on UTF-8 bytes.
  std::string NormalizeLineEndBytes(std::string_view text) const;

  StringC lineEnd_;
  std::string lineEndBytes_;
};
