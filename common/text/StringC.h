// StringC: the text value of the whole system.
//
// A StringC is one pointer to a reference-counted string implementation made
// by the string factory of vrdcmn. Copies share the implementation; a change
// first makes it private when it is shared (copy-on-write). Every index,
// count and length counts code points; byte counts appear only where text is
// converted to an encoding. Encoding names: "ascii", "system-8",
// "iso-8859-1", "utf8", "utf16", "utf16be", "utf16le", "wchar_t" (UTF-16 in
// char16_t units); an unknown name gives the empty text.
//
// Sizes. Every form of a text (UTF-8 inside, each encoding outside) stays
// below 2 GiB, what 32-bit lengths reach. An operation that would pass it,
// or that runs out of memory, throws nothing: it adds E_OUTOFMEMORY
// (kComOutOfMemory) to the thread's error buffer and leaves the string
// as it was; what it returns is then the empty text (never a text cut
// short), a null pointer for the byte views, and kComOutOfMemory for the
// byte lengths.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/StringImplI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/status/StatusCodes.h"

class ArgListC;

class StringC {
 public:
  // The empty string; all of them share one implementation.
  StringC();
  // NUL-terminated bytes in the named encoding; null text gives "".
  explicit StringC(const char* text, const char* encoding = "utf8",
                   StringImplFactoryI* factory = nullptr);
  // Exactly length bytes in the named encoding.
  StringC(const char* bytes, int32_t length, const char* encoding,
          StringImplFactoryI* factory = nullptr);
  // One code point.
  explicit StringC(uint32_t codePoint, StringImplFactoryI* factory = nullptr);
  // NUL-terminated wide ("wchar_t") text.
  explicit StringC(const char16_t* text, StringImplFactoryI* factory = nullptr);
  // Adopts an implementation and adds a reference to it.
  explicit StringC(StringImplI* impl);
  // Copies share the implementation and add a reference. A move takes the
  // other's reference and leaves the other empty, so it touches no count
  // (the empty string ignores reference counting). These run for every
  // text handed around, so they are inline.
  StringC(const StringC& other) : impl_(other.impl_) { impl_->AddRef(); }
  StringC(StringC&& other) noexcept : impl_(other.impl_) { other.impl_ = EmptyImpl(); }
  StringC& operator=(const StringC& other) {
    other.impl_->AddRef();
    Replace(other.impl_);
    return *this;
  }
  StringC& operator=(StringC&& other) noexcept {
    StringImplI* incoming = other.impl_;
    other.impl_ = EmptyImpl();
    Replace(incoming);
    return *this;
  }
  ~StringC() {
    if (impl_ != nullptr) impl_->Release();
  }

  // UTF-8 text of a std::string_view (convenience for the C++ side).
  static StringC FromUtf8(std::string_view text);
  // NUL-terminated ASCII text, the form of names and literals the code
  // spells itself; null text gives "".
  static StringC Ascii(const char* text) { return StringC(text, "ascii"); }

  int32_t Length() const;
  bool IsEmpty() const;
  int32_t Compare(const StringC& other) const;
  int32_t CompareIgnoreCase(const StringC& other) const;
  // -1, 0 or 1, with runs of decimal digits compared as numbers.
  int32_t CompareNatural(const StringC& other, bool ignoreCase = false) const;
  uint32_t CharAt(int32_t index) const;
  int32_t Find(uint32_t codePoint, int32_t after = -1) const;
  int32_t FindLast(uint32_t codePoint, int32_t before = -1) const;
  int32_t Find(const StringC& sub, int32_t after = -1) const;
  int32_t FindLast(const StringC& sub, int32_t before = -1) const;
  int32_t FindFirstOf(const StringC& set, int32_t after = -1) const;
  int32_t FindFirstNotOf(const StringC& set, int32_t after = -1) const;
  int32_t FindLastOf(const StringC& set, int32_t before = -1) const;
  int32_t FindLastNotOf(const StringC& set, int32_t before = -1) const;
  StringC Substring(int32_t start, int32_t count = -1) const;
  StringC Left(int32_t count) const { return Substring(0, count); }
  StringC operator+(const StringC& other) const;
  StringC operator+(uint32_t codePoint) const;
  static StringC Format(const StringC& format, const ArgListC& args);
  StringC ToLower() const;
  StringC ToUpper() const;

  // Byte views: each pointer stays valid until given back to the matching
  // Free* operation of the same string.
  const char* ToUtf8() const;
  void FreeUtf8(const char* bytes) const;
  int32_t Utf8Length() const;
  char* ToSystem8() const;
  void FreeSystem8(char* bytes) const;
  int32_t System8Length() const;
  char16_t* ToWide() const;
  void FreeWide(char16_t* text) const;
  // Length in bytes, two a unit, without terminator.
  int32_t WideLength() const;

  // Copy of the UTF-8 text (convenience for the C++ side).
  std::string ToStdString() const;

  void MakeUnique();
  StringC& Append(const StringC& other);
  StringC& Append(uint32_t codePoint);
  void Insert(int32_t index, const StringC& other);
  void Erase(int32_t start, int32_t count = -1);
  void MakeLower();
  void MakeUpper();
  void TrimRight(const StringC& set);

  // Parses a 32-bit signed number; status codes of the number-parse set.
  int32_t ToLong(int32_t* status = nullptr, int32_t base = 10, uint32_t* end = nullptr) const;

  StringImplI* Impl() const { return impl_; }

 private:
  // MakeUnique that lets a failure through, for changes that guard it.
  void MakeUniqueOrThrow();
  // The process's one empty string, which a moved-from string holds.
  static StringImplI* EmptyImpl() {
    static StringImplI* const empty = MakeEmptyImpl();
    return empty;
  }
  static StringImplI* MakeEmptyImpl();
  // Stores an implementation that already carries this string's reference
  // (in one exchange, as every assignment) and releases the one it held.
  void Replace(StringImplI* incoming) {
    StringImplI* old =
        std::atomic_ref<StringImplI*>(impl_).exchange(incoming, std::memory_order_acq_rel);
    if (old != nullptr) old->Release();
  }

 public:
  bool operator==(const StringC& other) const { return Compare(other) == 0; }
  bool operator!=(const StringC& other) const { return Compare(other) != 0; }
  bool operator<(const StringC& other) const { return Compare(other) < 0; }

 private:
  StringImplI* impl_;
};

// Whether a and b are the same text ignoring case (code points compared
// lower-cased, as CompareIgnoreCase compares them) and of the same length.
// Names the agent compares as ASCII use os/text/AsciiCase.h instead.
bool EqualsIgnoringCase(const StringC& a, const StringC& b);

// StringC::ToLong returns the kStatusNumber... codes of the status table.
