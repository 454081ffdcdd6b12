// Scoped byte views of a StringC.
#include "foundation/text/System8ViewC.h"

System8ViewC::System8ViewC() { Take(); }

System8ViewC::System8ViewC(const StringC& text) : text_(text) { Take(); }

System8ViewC::~System8ViewC() { GiveBack(); }

System8ViewC& System8ViewC::Assign(const StringC& text) {
  // The bytes belong to the string that made them, so they go back before
  // that string is let go.
  GiveBack();
  text_ = text;
  Take();
  return *this;
}

void System8ViewC::Take() {
  bytes_ = text_.ToSystem8();
  length_ = bytes_ != nullptr ? text_.System8Length() : 0;
}

void System8ViewC::GiveBack() {
  if (bytes_ != nullptr) text_.FreeSystem8(bytes_);
  bytes_ = nullptr;
  length_ = 0;
}

Utf8ViewC::Utf8ViewC(const StringC& text)
    : text_(text), bytes_(text_.ToUtf8()), length_(text_.Utf8Length()) {}

Utf8ViewC::~Utf8ViewC() { text_.FreeUtf8(bytes_); }
