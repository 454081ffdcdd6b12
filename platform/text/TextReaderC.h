// The text reader base: lines, single characters and the whole rest of a
// text, built on two operations a concrete reader supplies (Read of a
// number of code points and PutBack).
//
// Lines end at "\r\n", "\r" or "\n"; the last line needs no line end. A
// reader whose source failed reports that failure where it would otherwise
// report the end, so a text cut short by a read error is never taken for a
// complete one.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "os/status/StatusCodes.h"

// ReadLine after the last line returns kStatusEndOfText (never posted).

class TextReaderC {
 public:
  TextReaderC() = default;
  virtual ~TextReaderC() = default;
  TextReaderC(const TextReaderC&) = delete;
  TextReaderC& operator=(const TextReaderC&) = delete;

  // 0 here.
  virtual int32_t Close() { return 0; }
  // The next code point; -1 at the end (and after a failure).
  virtual int32_t ReadChar();
  // A new text of at most count code points (the caller deletes it), null
  // at the end of the text or after a failure.
  virtual StringC* Read(int32_t count) = 0;
  // text goes back in front of what is still to be read.
  virtual void PutBack(const StringC& text) = 0;
  // The next line, without its line end, into line. Returns 0 for a line
  // (also an empty one), kStatusEndOfText after the last line, or the
  // failure of the source (GetStatus); line is then empty.
  virtual int32_t ReadLine(StringC& line);
  // A new copy of the next line, null when ReadLine returns anything but 0.
  virtual StringC* ReadLineText();
  // Stores the whole rest of the text in text and returns text. When the
  // source fails, text becomes empty and GetStatus says why.
  virtual StringC& ReadAll(StringC& text);
  // 0, or the failure that stopped reading from the source: the code the
  // source posted, or 0x8007001E (read fault) when it posted none.
  virtual int32_t GetStatus() { return 0; }
};
