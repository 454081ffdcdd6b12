// Scoped byte views of a StringC: the text held together with its bytes in
// one encoding, for the length of a call that wants bytes (an ANSI system
// call, a C interface, a hash over UTF-8).
//
// The view holds a reference to the string and the bytes the string handed
// out, and gives those bytes back to the same string when it lets go, as
// the string's byte operations require. Views are not copyable: a copy
// would give the same bytes back twice.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"

// The "system-8" (ANSI code page) bytes of a string.
class System8ViewC {
 public:
  // The empty string and its empty bytes.
  System8ViewC();
  explicit System8ViewC(const StringC& text);
  ~System8ViewC();
  System8ViewC(const System8ViewC&) = delete;
  System8ViewC& operator=(const System8ViewC&) = delete;

  // Points the view at text: the bytes held so far are given back first
  // (so any pointer obtained before is invalid afterwards, even when text
  // equals the old one), then the new bytes and their length are taken.
  System8ViewC& Assign(const StringC& text);

  // NUL-terminated bytes; never null.
  const char* Bytes() const { return bytes_ != nullptr ? bytes_ : ""; }
  char* MutableBytes() { return bytes_; }
  // Byte count without the terminator.
  int32_t Length() const { return length_; }
  const StringC& Text() const { return text_; }
  operator const char*() const { return Bytes(); }  // NOLINT(google-explicit-constructor)

 private:
  void Take();
  void GiveBack();

  StringC text_;
  char* bytes_ = nullptr;
  int32_t length_ = 0;
};

// The "utf8" bytes of a string, the twin of System8ViewC.
class Utf8ViewC {
 public:
  explicit Utf8ViewC(const StringC& text);
  ~Utf8ViewC();
  Utf8ViewC(const Utf8ViewC&) = delete;
  Utf8ViewC& operator=(const Utf8ViewC&) = delete;

  const char* Bytes() const { return bytes_ != nullptr ? bytes_ : ""; }
  int32_t Length() const { return length_; }
  const StringC& Text() const { return text_; }
  operator const char*() const { return Bytes(); }  // NOLINT(google-explicit-constructor)

 private:
  StringC text_;
  const char* bytes_ = nullptr;
  int32_t length_ = 0;
};
