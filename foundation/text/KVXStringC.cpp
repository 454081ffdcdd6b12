// KVXStringC: the agent's byte string with a cached automation string.
#include "foundation/text/KVXStringC.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/text/System8ViewC.h"

namespace {

constexpr int64_t kMaxCapacity = std::numeric_limits<int32_t>::max();

}  // namespace

KVXStringC::KVXStringC() { Ensure(1, false); }

KVXStringC::KVXStringC(const char* text) {
  AssignBytes(text, text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0);
}

KVXStringC::KVXStringC(const char16_t* text) {
  if (text == nullptr) {
    AssignBytes(nullptr, 0);
    return;
  }
  System8ViewC bytes{StringC(text)};
  AssignBytes(bytes.Bytes(), bytes.Length());
}

KVXStringC::KVXStringC(const KVXStringC& other) { AssignBytes(other.GetText(), other.length_); }

KVXStringC::KVXStringC(const StringC& text) {
  System8ViewC bytes(text);
  AssignBytes(bytes.Bytes(), bytes.Length());
}

KVXStringC::KVXStringC(const KVXStringC& first, const KVXStringC& second) {
  AssignBytes(first.GetText(), first.length_);
  AppendBytes(second.GetText(), second.length_);
}

KVXStringC::~KVXStringC() {
  // Not virtual here: a derived class is gone by now.
  KVXStringC::FreeBuffer();
  SysFreeString(bstr_);
}

KVXStringC& KVXStringC::operator=(const KVXStringC& other) {
  if (this != &other) AssignBytes(other.GetText(), other.length_);
  return *this;
}

bool KVXStringC::Ensure(int64_t needed, bool keep) {
  if (needed > kMaxCapacity) return false;
  if (text_ == nullptr || capacity_ < needed) Reserve(static_cast<int32_t>(needed), keep);
  return text_ != nullptr && capacity_ >= needed;
}

void KVXStringC::Reserve(int32_t needed, bool keep) {
  if (needed < 0) needed = 0;
  int64_t capacity = std::max<int64_t>(int64_t{capacity_} * 2, (int64_t{needed} & ~int64_t{7}) + 8);
  // Capacities stay 32-bit; near the top the rounding gives way to the
  // size asked for.
  capacity = std::min(capacity, kMaxCapacity);
  // Zeroed, so no byte of the buffer is ever read uninitialised.
  char* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(capacity), 1));
  if (buffer == nullptr) return;
  if (keep && text_ != nullptr) {
    std::memcpy(buffer, text_,
                static_cast<size_t>(std::min<int64_t>(length_ + int64_t{1}, capacity)));
  }
  std::free(text_);
  text_ = buffer;
  capacity_ = static_cast<int32_t>(capacity);
  if (!keep) length_ = 0;
}

void KVXStringC::FreeBuffer() {
  std::free(text_);
  text_ = nullptr;
  // A length left behind would let later operations read the freed bytes.
  length_ = 0;
  capacity_ = 0;
}

void KVXStringC::SetLength(int32_t length, bool keep) {
  if (length < 0) return;
  if (!Ensure(int64_t{length} + 1, keep)) return;
  length_ = length;
  text_[length_] = '\0';
}

void KVXStringC::AssignBytes(const char* bytes, int32_t length) {
  if (!Ensure(int64_t{length} + 1, false)) {
    // Out of memory: the empty text in whatever buffer there is.
    length_ = 0;
    if (text_ != nullptr) text_[0] = '\0';
    return;
  }
  if (length > 0) std::memcpy(text_, bytes, static_cast<size_t>(length));
  length_ = length;
  text_[length_] = '\0';
}

void KVXStringC::AppendBytes(const char* bytes, int32_t length) {
  if (length <= 0) return;
  if (!Ensure(int64_t{length_} + length + 1, true)) return;
  std::memcpy(text_ + length_, bytes, static_cast<size_t>(length));
  length_ += length;
  text_[length_] = '\0';
}

void KVXStringC::AppendChar(char c) {
  if (c == '\0') return;
  AppendBytes(&c, 1);
}

void KVXStringC::Append(const KVXStringC& other) {
  if (&other != this) {
    AppendBytes(other.GetText(), other.length_);
    return;
  }
  // Appending the string to itself: growing moves the bytes being copied.
  const int32_t length = length_;
  if (length == 0 || !Ensure(int64_t{length} * 2 + 1, true)) return;
  std::memcpy(text_ + length, text_, static_cast<size_t>(length));
  length_ = length * 2;
  text_[length_] = '\0';
}

KVXStringC KVXStringC::Concat(const KVXStringC& other) const { return KVXStringC(*this, other); }

void KVXStringC::Clear() {
  length_ = 0;
  if (text_ != nullptr) text_[0] = '\0';
}

int32_t KVXStringC::FindLast(char c) const {
  const char* text = GetText();
  const char* found = std::strrchr(text, c);
  return found != nullptr ? static_cast<int32_t>(found - text) : -1;
}

KVXStringC KVXStringC::Substring(int32_t start, int32_t count) const {
  KVXStringC result;
  if (start < 0 || start >= length_) return result;
  int32_t available = length_ - start;
  int32_t take = count < 0 ? available : std::min(count, available);
  result.AssignBytes(text_ + start, take);
  return result;
}

void KVXStringC::ReplaceChar(char from, char to) {
  for (int32_t i = 0; i < length_; ++i) {
    if (text_[i] == from) text_[i] = to;
  }
}

const char* KVXStringC::GetText() const { return text_ != nullptr ? text_ : ""; }

char* KVXStringC::At(int32_t index) {
  if (text_ == nullptr || index < 0 || index >= capacity_) return nullptr;
  return text_ + index;
}

bool KVXStringC::operator==(const KVXStringC& other) const {
  return length_ == other.length_ &&
         std::memcmp(GetText(), other.GetText(), static_cast<size_t>(length_)) == 0;
}

StringC KVXStringC::ToStringC() const { return StringC(GetText(), length_, "system-8"); }

BSTR KVXStringC::GetBSTR() {
  SysFreeString(bstr_);
  bstr_ = nullptr;
  // The converter sizes the wide text itself, so no code page can make it
  // outgrow a buffer.
  StringC text = ToStringC();
  char16_t* wide = text.ToWide();
  bstr_ = SysAllocString(wide != nullptr ? wide : u"");
  text.FreeWide(wide);
  return bstr_;
}
