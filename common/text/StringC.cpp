// StringC: the handle side of strings. Every operation forwards to the
// implementation's virtual operations or to the factory, which run in
// vrdcmn; this file is compiled into every deliverable.
#include "common/text/StringC.h"

#include <cstring>

#include "base/CodePoint.h"
#include "common/errors/ErrBufI.h"
#include "common/system/Atomic.h"
#include "common/text/ArgListC.h"
#include "common/text/NumberScan.h"
#include "common/vrdcmn/Vrdcmn.h"

namespace {

StringImplFactoryI* Factory(StringImplFactoryI* given) {
  return given != nullptr ? given : getStringFactory(1);
}

StringImplI* SharedEmpty() {
  // Obtained once and kept for the life of the process.
  static StringImplI* empty = getStringFactory(1)->CreateShared(nullptr, 0, "ascii");
  return empty;
}

StringImplI* Adopt(StringImplI* impl) {
  impl->AddRef();
  return impl;
}

void PostOutOfMemory() {
  try {
    ErrBufI* buffer = getErrBuf(2);
    if (buffer != nullptr) {
      buffer->Add(static_cast<uint32_t>(kComOutOfMemory), 4,
                  StringC("Not enough memory for a text: it would pass 2 GiB, or memory ran out"));
    }
  } catch (...) {
  }
}

// Runs a change of a string; a failure leaves it as it was (every growth
// is reserved before anything is changed) and is posted.
template <typename ChangeT>
bool Guarded(ChangeT change) {
  try {
    change();
    return true;
  } catch (...) {
    PostOutOfMemory();
    return false;
  }
}

// A made implementation, or the empty one when making it failed.
template <typename MakeT>
StringImplI* MadeOrEmpty(MakeT make) {
  try {
    return make();
  } catch (...) {
    PostOutOfMemory();
    return SharedEmpty();
  }
}

}  // namespace

StringC::StringC() : impl_(Adopt(SharedEmpty())) {}

StringC::StringC(const char* text, const char* encoding, StringImplFactoryI* factory)
    : impl_(Adopt(MadeOrEmpty([&] { return Factory(factory)->CreateFromText(text, encoding); }))) {}

StringC::StringC(const char* bytes, int32_t length, const char* encoding,
                 StringImplFactoryI* factory)
    : impl_(Adopt(
          MadeOrEmpty([&] { return Factory(factory)->CreateShared(bytes, length, encoding); }))) {}

StringC::StringC(uint32_t codePoint, StringImplFactoryI* factory)
    : impl_(Adopt(Factory(factory)->CreateFromChar(codePoint))) {}

StringC::StringC(const char16_t* text, StringImplFactoryI* factory) {
  int32_t units = 0;
  if (text != nullptr) {
    while (text[units] != 0) ++units;
  }
  impl_ = Adopt(MadeOrEmpty([&] {
    return Factory(factory)->CreateShared(reinterpret_cast<const char*>(text), units * 2,
                                          "wchar_t");
  }));
}

StringC::StringC(StringImplI* impl) : impl_(Adopt(impl)) {}

StringImplI* StringC::MakeEmptyImpl() { return SharedEmpty(); }

StringC StringC::FromUtf8(std::string_view text) {
  return StringC(text.data(), static_cast<int32_t>(text.size()), "utf8");
}

int32_t StringC::Length() const { return impl_->Length(); }
bool StringC::IsEmpty() const { return impl_->IsEmpty(); }
int32_t StringC::Compare(const StringC& other) const { return impl_->Compare(other.impl_); }
int32_t StringC::CompareIgnoreCase(const StringC& other) const {
  return impl_->CompareIgnoreCase(other.impl_);
}
int32_t StringC::CompareNatural(const StringC& other, bool ignoreCase) const {
  return impl_->CompareNatural(other.impl_, ignoreCase);
}
uint32_t StringC::CharAt(int32_t index) const { return impl_->CharAt(index); }
int32_t StringC::Find(uint32_t codePoint, int32_t after) const {
  return impl_->FindChar(codePoint, after);
}
int32_t StringC::FindLast(uint32_t codePoint, int32_t before) const {
  return impl_->FindLastChar(codePoint, before);
}
int32_t StringC::Find(const StringC& sub, int32_t after) const {
  return impl_->FindString(sub.impl_, after);
}
int32_t StringC::FindLast(const StringC& sub, int32_t before) const {
  return impl_->FindLastString(sub.impl_, before);
}
int32_t StringC::FindFirstOf(const StringC& set, int32_t after) const {
  return impl_->FindFirstOf(set.impl_, after);
}
int32_t StringC::FindFirstNotOf(const StringC& set, int32_t after) const {
  return impl_->FindFirstNotOf(set.impl_, after);
}
int32_t StringC::FindLastOf(const StringC& set, int32_t before) const {
  return impl_->FindLastOf(set.impl_, before);
}
int32_t StringC::FindLastNotOf(const StringC& set, int32_t before) const {
  return impl_->FindLastNotOf(set.impl_, before);
}

StringC StringC::Substring(int32_t start, int32_t count) const {
  return StringC(MadeOrEmpty([&] { return impl_->Substring(start, count); }));
}

StringC StringC::operator+(const StringC& other) const {
  return StringC(
      MadeOrEmpty([&] { return impl_->GetFactory()->CreateConcat(impl_, other.impl_); }));
}

StringC StringC::operator+(uint32_t codePoint) const {
  StringC copy(*this);
  if (!Guarded([&] {
        copy.MakeUniqueOrThrow();
        copy.impl_->AppendChar(codePoint);
      })) {
    return StringC();
  }
  return copy;
}

StringC StringC::Format(const StringC& format, const ArgListC& args) {
  StringImplI* text =
      MadeOrEmpty([&] { return getStringFactory(1)->FormatToString(format.impl_, args); });
  if (text != nullptr) return StringC(text);
  PostOutOfMemory();
  return StringC();
}

StringC StringC::ToLower() const {
  StringC copy(*this);
  copy.MakeLower();
  return copy;
}

StringC StringC::ToUpper() const {
  StringC copy(*this);
  copy.MakeUpper();
  return copy;
}

const char* StringC::ToUtf8() const {
  char* bytes = nullptr;
  impl_->GetBytes(&bytes, "utf8");
  return bytes != nullptr ? bytes : "";
}

void StringC::FreeUtf8(const char*) const {}

int32_t StringC::Utf8Length() const { return impl_->ByteLength("utf8"); }

char* StringC::ToSystem8() const {
  char* bytes = nullptr;
  Guarded([&] { impl_->GetBytes(&bytes, "system-8"); });
  return bytes;
}

void StringC::FreeSystem8(char* bytes) const { impl_->FreeBytes(bytes, "system-8"); }

int32_t StringC::System8Length() const { return impl_->ByteLength("system-8"); }

char16_t* StringC::ToWide() const {
  char* bytes = nullptr;
  Guarded([&] { impl_->GetBytes(&bytes, "wchar_t"); });
  return reinterpret_cast<char16_t*>(bytes);
}

void StringC::FreeWide(char16_t* text) const {
  impl_->FreeBytes(reinterpret_cast<char*>(text), "wchar_t");
}

int32_t StringC::WideLength() const { return impl_->ByteLength("wchar_t"); }

std::string StringC::ToStdString() const {
  return std::string(ToUtf8(), static_cast<size_t>(Utf8Length()));
}

void StringC::MakeUnique() {
  Guarded([&] { MakeUniqueOrThrow(); });
}

void StringC::MakeUniqueOrThrow() {
  if (!impl_->IsShared()) return;
  StringImplI* copy = Adopt(impl_->GetFactory()->Create(ToUtf8(), Utf8Length(), "vutf8"));
  StringImplI* old =
      static_cast<StringImplI*>(AtomicExchange(reinterpret_cast<void**>(&impl_), copy));
  old->Release();
}

StringC& StringC::Append(const StringC& other) {
  if (IsEmpty()) {
    *this = other;
  } else if (other.IsEmpty()) {
    // nothing to add
  } else if (!impl_->IsShared()) {
    Guarded([&] { impl_->Append(other.impl_); });
  } else {
    StringImplI* joined = nullptr;
    if (Guarded([&] { joined = impl_->GetFactory()->CreateConcat(impl_, other.impl_); })) {
      *this = StringC(joined);
    }
  }
  return *this;
}

StringC& StringC::Append(uint32_t codePoint) {
  Guarded([&] {
    MakeUniqueOrThrow();
    impl_->AppendChar(codePoint);
  });
  return *this;
}

void StringC::Insert(int32_t index, const StringC& other) {
  if (other.IsEmpty()) return;
  Guarded([&] {
    MakeUniqueOrThrow();
    impl_->Insert(index, other.impl_);
  });
}

void StringC::Erase(int32_t start, int32_t count) {
  if (count == 0) return;
  Guarded([&] {
    MakeUniqueOrThrow();
    impl_->Erase(start, count);
  });
}

void StringC::MakeLower() {
  Guarded([&] {
    MakeUniqueOrThrow();
    impl_->ToLower();
  });
}

void StringC::MakeUpper() {
  Guarded([&] {
    MakeUniqueOrThrow();
    impl_->ToUpper();
  });
}

void StringC::TrimRight(const StringC& set) {
  if (IsEmpty()) return;
  int32_t last = FindLastNotOf(set, -1);
  if (last < 0) {
    Erase(0, -1);
  } else if (last + 1 < Length()) {
    Erase(last + 1, -1);
  }
}

int32_t StringC::ToLong(int32_t* status, int32_t base, uint32_t* end) const {
  int32_t dummyStatus = 0;
  uint32_t dummyEnd = 0;
  if (status == nullptr) status = &dummyStatus;
  if (end == nullptr) end = &dummyEnd;
  uint64_t magnitude = 0;
  bool negative = false;
  *status = ScanInteger(*this, base, UINT32_MAX, &magnitude, &negative, end);
  const auto value = static_cast<uint32_t>(magnitude);
  if (value > (negative ? 2147483648u : 2147483647u)) {
    *status = kStatusNumberOverflow;
    // The value is still handed back as the caller's type wraps it.
  }
  return negative ? static_cast<int32_t>(0u - value) : static_cast<int32_t>(value);
}

bool EqualsIgnoringCase(const StringC& a, const StringC& b) {
  return a.Length() == b.Length() && a.CompareIgnoreCase(b) == 0;
}
