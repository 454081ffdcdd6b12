// Lines, characters and whole texts on top of Read and PutBack.
#include "platform/text/TextReaderC.h"

#include <memory>
#include <new>
#include <string>

#include "os/errors/Win32Error.h"

namespace {

// Lines are cut from blocks of this many code points; the rest of a block
// goes back to the reader.
constexpr int32_t kLineBlock = 128;

std::string Utf8Of(const StringC& text) { return text.ToStdString(); }

}  // namespace

int32_t TextReaderC::ReadChar() {
  std::unique_ptr<StringC> one(Read(1));
  if (one == nullptr || one->IsEmpty()) return -1;
  return static_cast<int32_t>(one->CharAt(0));
}

int32_t TextReaderC::ReadLine(StringC& line) {
  try {
    std::string text;
    for (;;) {
      std::unique_ptr<StringC> block(Read(kLineBlock));
      if (block == nullptr) {
        // A line that the source's failure cut off is not handed on: the
        // caller gets the failure in place of a line that only looks whole.
        const int32_t status = GetStatus();
        if (status != 0) {
          line = StringC();
          return status;
        }
        line = StringC::FromUtf8(text);
        return text.empty() ? kStatusEndOfText : 0;
      }
      const std::string bytes = Utf8Of(*block);
      // CR and LF never occur inside a multi-byte UTF-8 sequence, so bytes
      // can be searched directly.
      const size_t end = bytes.find_first_of("\r\n");
      if (end == std::string::npos) {
        text += bytes;
        continue;
      }
      text.append(bytes, 0, end);
      std::string rest = bytes.substr(end + 1);
      if (bytes[end] == '\r') {
        // The LF of a CR LF pair may start the next block.
        if (rest.empty()) {
          std::unique_ptr<StringC> next(Read(1));
          if (next != nullptr) rest = Utf8Of(*next);
        }
        if (!rest.empty() && rest[0] == '\n') rest.erase(0, 1);
      }
      if (!rest.empty()) PutBack(StringC::FromUtf8(rest));
      line = StringC::FromUtf8(text);
      return 0;
    }
  } catch (...) {
    line = StringC();
    return HresultFromWin32(kErrorNotEnoughMemory);
  }
}

StringC* TextReaderC::ReadLineText() {
  StringC line;
  if (ReadLine(line) != 0) return nullptr;
  return new (std::nothrow) StringC(line);
}

StringC& TextReaderC::ReadAll(StringC& text) {
  StringC whole;
  for (;;) {
    std::unique_ptr<StringC> block(Read(0x7FFFFFFF));
    if (block == nullptr) break;
    whole.Append(*block);
  }
  text = GetStatus() != 0 ? StringC() : whole;
  return text;
}
