// A scoped wide-character view of a StringC: the string held together with
// its NUL-terminated "wchar_t" text (UTF-16 in char16_t units) and that
// text's byte length, for the length of a call that wants wide text.
//
// The twin of System8ViewC: the view keeps a reference to the string and
// gives the wide text back to that same string when it ends, then lets the
// string go. Not copyable: a copy would give the same text back twice.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"

class WCharTextC {
 public:
  explicit WCharTextC(const StringC& text);
  ~WCharTextC();
  WCharTextC(const WCharTextC&) = delete;
  WCharTextC& operator=(const WCharTextC&) = delete;

  // NUL-terminated UTF-16; never null (the empty text for an empty string).
  const char16_t* Text() const { return wide_ != nullptr ? wide_ : u""; }
  // Bytes without the terminator, two a unit.
  int32_t ByteLength() const { return byteLength_; }
  // Units without the terminator.
  int32_t Units() const { return byteLength_ / 2; }
  const StringC& String() const { return text_; }
  operator const char16_t*() const { return Text(); }  // NOLINT(google-explicit-constructor)

 private:
  StringC text_;
  char16_t* wide_ = nullptr;
  int32_t byteLength_ = 0;
};
