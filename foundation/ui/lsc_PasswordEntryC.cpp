// Saved credentials and their serialised form.
#include "foundation/ui/lsc_PasswordEntryC.h"

namespace {

lsc_FieldEscaperC* NewEntryEscaper() { return new lsc_FieldEscaperC(';', '\\'); }

// Overwrites a field's bytes before the string lets them go.
void Wipe(KVXStringC* text) {
  if (char* bytes = text->TextOrNull()) {
    volatile char* p = bytes;
    for (int32_t i = 0; i < text->Length(); ++i) p[i] = 0;
  }
}

}  // namespace

lsc_PasswordEntryC::lsc_PasswordEntryC() : escaper_(NewEntryEscaper()) {}

lsc_PasswordEntryC::lsc_PasswordEntryC(const KVXStringC& userName, const KVXStringC& password,
                                       const KVXStringC& key)
    : key_(key), userName_(userName), password_(password), escaper_(NewEntryEscaper()) {}

lsc_PasswordEntryC::lsc_PasswordEntryC(const StringC& userName, const StringC& password,
                                       const StringC& key)
    : key_(key), userName_(userName), password_(password), escaper_(NewEntryEscaper()) {}

lsc_PasswordEntryC::lsc_PasswordEntryC(const KVXStringC& serialised) : escaper_(NewEntryEscaper()) {
  Parse(serialised);
}

lsc_PasswordEntryC::lsc_PasswordEntryC(const lsc_PasswordEntryC& other)
    : key_(other.key_),
      userName_(other.userName_),
      password_(other.password_),
      escaper_(NewEntryEscaper()) {}

lsc_PasswordEntryC& lsc_PasswordEntryC::operator=(const lsc_PasswordEntryC& other) {
  if (this != &other) {
    Wipe(&password_);
    key_ = other.key_;
    userName_ = other.userName_;
    password_ = other.password_;
  }
  return *this;
}

lsc_PasswordEntryC::~lsc_PasswordEntryC() {
  Wipe(&password_);
  delete escaper_;
}

KVXStringC lsc_PasswordEntryC::Serialize() const {
  KVXStringC text = escaper_->Escape(userName_);
  text.AppendChar(';');
  text.Append(escaper_->Escape(password_));
  text.AppendChar(';');
  text.Append(escaper_->Escape(key_));
  return text;
}

void lsc_PasswordEntryC::Parse(const KVXStringC& text) {
  KVXStringC rest(text);
  userName_ = escaper_->TakeField(&rest, true);
  Wipe(&password_);
  password_ = escaper_->TakeField(&rest, true);
  key_ = escaper_->TakeField(&rest, false);
  Wipe(&rest);
}

bool lsc_PasswordEntryC::operator==(const lsc_PasswordEntryC& other) const {
  return key_ == other.key_ && userName_ == other.userName_ && password_ == other.password_;
}
