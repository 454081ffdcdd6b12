// A scoped wide-character view of a StringC: the string held together with
// its "wchar_t" text (UTF-16 in char16_t units) and that text's length in
// bytes, for the length of a call that wants wide text. The twin of
// System8ViewC and Utf8ViewC (foundation/System8ViewC.h).
//
// The view gives the wide text back to the same string when it ends, as
// the string's byte operations require; it is not copyable.
#pragma once

#include <cstdint>

#include "common/StringC.h"

class WCharTextC {
 public:
  explicit WCharTextC(const StringC& text);
  ~WCharTextC();
  WCharTextC(const WCharTextC&) = delete;
  WCharTextC& operator=(const WCharTextC&) = delete;

  // NUL-terminated wide text; never null.
  const char16_t* Text() const { return wide_ != nullptr ? wide_ : u""; }
  // Bytes of the text without the terminator.
  int32_t ByteLength() const { return byteLength_; }
  const StringC& String() const { return text_; }
  operator const char16_t*() const { return Text(); }  // NOLINT(google-explicit-constructor)

 private:
  StringC text_;
  char16_t* wide_ = nullptr;
  int32_t byteLength_ = 0;
};
