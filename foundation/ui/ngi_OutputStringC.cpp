// Output strings: owned "system-8" text plus a borrowed truncator.
//
// The text pointer is never null: an absent text, and a copy that could not
// be made, is the shared empty text below, which is never freed.
#include "foundation/ui/ngi_OutputStringC.h"

#include <cstdlib>
#include <cstring>

#include "foundation/text/System8ViewC.h"

namespace {

char g_emptyText[1] = {'\0'};

char* StoredCopy(const char* text) {
  if (text == nullptr || *text == '\0') return g_emptyText;
  char* copy = ngi_CopyText(text);
  return copy != nullptr ? copy : g_emptyText;
}

void FreeStored(char* text) {
  if (text != g_emptyText) ngi_FreeText(text);
}

}  // namespace

char* ngi_CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void ngi_FreeText(char* text) { std::free(text); }

ngi_OutputStringC::ngi_OutputStringC(const char* text, wyk_StringTruncatorI* truncator)
    : text_(StoredCopy(text)), truncator_(truncator) {}

ngi_OutputStringC::ngi_OutputStringC(const ngi_OutputStringC& other)
    : text_(StoredCopy(other.text_)), truncator_(other.truncator_) {}

ngi_OutputStringC& ngi_OutputStringC::operator=(const ngi_OutputStringC& other) {
  Assign(&other);
  return *this;
}

ngi_OutputStringC& ngi_OutputStringC::operator=(const char* text) {
  SetText(text);
  truncator_ = nullptr;
  return *this;
}

ngi_OutputStringC::~ngi_OutputStringC() { FreeStored(text_); }

void ngi_OutputStringC::Assign(const ngi_OutputStringI* other) {
  if (other == nullptr || other == this) return;
  SetText(other->GetText());
  truncator_ = other->GetTruncator();
}

bool ngi_OutputStringC::HasText() const { return text_[0] != '\0'; }

const char* ngi_OutputStringC::GetText() const { return text_; }

void ngi_OutputStringC::SetText(const char* text) {
  if (text == text_) return;
  // The copy is made before the old text goes, so text may point into it.
  char* copy = StoredCopy(text);
  FreeStored(text_);
  text_ = copy;
}

wyk_StringTruncatorI* ngi_OutputStringC::GetTruncator() const { return truncator_; }

void ngi_OutputStringC::SetTruncator(wyk_StringTruncatorI* truncator) { truncator_ = truncator; }

StringC ngi_OutputStringC::GetString() const { return StringC(text_, "system-8"); }

void ngi_OutputStringC::SetString(const StringC& text) {
  System8ViewC bytes(text);
  SetText(bytes.Bytes());
}
