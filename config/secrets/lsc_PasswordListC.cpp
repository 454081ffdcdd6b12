// The saved-credential list.
#include "config/secrets/lsc_PasswordListC.h"

#include <memory>
#include <string>

#include "common/errors/ErrBufRollbackC.h"
#include "common/refcount/RefPtrM.h"
#include "config/env/env_EnvironmentI.h"
#include "config/secrets/lsc_PassPhrase.h"
#include "config/secrets/sec_PwdEncryptionC.h"
#include "foundation/context/WYContextC.h"

namespace {

// Encryption of new values: AES-128 ("!A1"), else the best lower level.
constexpr int32_t kSaveLevel = 4;

const StringC& OptionName() {
  static const StringC name("ServerAuthentication", "ascii");
  return name;
}

void DeleteEntry(void* data) { delete static_cast<lsc_PasswordEntryC*>(data); }

// Overwrites a text that held the list's plain form before it is freed.
void WipeText(KVXStringC* text) {
  if (char* bytes = text->TextOrNull()) sec_WipeBytes(bytes, static_cast<size_t>(text->Length()));
}

// The password encryption keyed by the list's pass phrase.
std::unique_ptr<sec_PwdEncryptionC> ListEncryption(int32_t maximumLevel) {
  RefPtrM<sec_KeyGeneratorC> key(new sec_FunctionKeyGenC(lsc_GetPasswordListKey));
  return std::make_unique<sec_PwdEncryptionC>(key.Get(), maximumLevel);
}

// Whether the pass phrase can be had; posts (and keeps) the reason when not.
bool PassPhraseAvailable() {
  std::string phrase;
  const bool available = lsc_ReadPassPhrase(&phrase, true) == 0;
  sec_WipeBytes(phrase.data(), phrase.size());
  return available;
}

}  // namespace

lsc_PasswordListC::lsc_PasswordListC()
    : entries_(DeleteEntry), escaper_(new lsc_FieldEscaperC('^', '\\')) {
  WYContextC* context = WYContextC::GetCurrent();
  env_EnvironmentI* environment = context != nullptr ? context->GetEnvironment() : nullptr;
  if (environment != nullptr) {
    env_EnvOptsC descriptor(OptionName(), 0);
    WylEnvParamI* holder = environment->GetParam(descriptor);
    const KVXStringC stored(holder != nullptr ? holder->Get() : StringC());
    if (!stored.IsEmpty() && PassPhraseAvailable()) {
      ErrBufRollbackC rollback;
      sec_BufferC cipher(stored.GetText());
      std::unique_ptr<sec_BufferC> plain(ListEncryption(1)->Decrypt(cipher));
      if (plain) {
        char* text = plain->ToCString();
        KVXStringC listText(text);
        sec_FreeCString(text);
        Load(listText);
        WipeText(&listText);
      }
    }
  }
  entries_.Rewind();
}

lsc_PasswordListC::~lsc_PasswordListC() {
  entries_.DeleteAll();
  delete escaper_;
}

void lsc_PasswordListC::Load(const KVXStringC& plain) {
  // Every '^' the escape rule leaves unescaped ends one entry; text after
  // the last one is not an entry.
  int32_t entries = 0;
  const char* bytes = plain.GetText();
  for (int32_t i = 0; i < plain.Length(); ++i) {
    if (bytes[i] == '\\') {
      ++i;
    } else if (bytes[i] == '^') {
      ++entries;
    }
  }
  KVXStringC rest(plain);
  for (int32_t i = 0; i < entries; ++i) {
    KVXStringC field = escaper_->TakeField(&rest, true);
    Add(lsc_PasswordEntryC(field));
    WipeText(&field);
  }
  WipeText(&rest);
}

void lsc_PasswordListC::Add(const lsc_PasswordEntryC& entry) {
  auto* copy = new lsc_PasswordEntryC(entry);
  if (entries_.Insert(copy, nullptr, true) == nullptr) delete copy;
}

void lsc_PasswordListC::Remove(const lsc_PasswordEntryC& entry) {
  entries_.Rewind();
  while (void* data = entries_.Next()) {
    auto* candidate = static_cast<lsc_PasswordEntryC*>(data);
    if (*candidate == entry) {
      entries_.Remove(candidate);
      delete candidate;
      return;
    }
  }
}

void lsc_PasswordListC::Rewind() { entries_.Rewind(); }

int32_t lsc_PasswordListC::Next(lsc_PasswordEntryC* entry) {
  void* data = entries_.Next();
  if (data == nullptr) return 1;
  if (entry != nullptr) *entry = *static_cast<lsc_PasswordEntryC*>(data);
  return 0;
}

KVXStringC lsc_PasswordListC::Serialize() {
  KVXStringC text;
  entries_.Rewind();
  while (void* data = entries_.Next()) {
    text.Append(escaper_->Escape(static_cast<lsc_PasswordEntryC*>(data)->Serialize()));
    text.AppendChar('^');
  }
  return text;
}

int32_t lsc_PasswordListC::Save(env_EnvironmentI* environment) {
  KVXStringC plain = Serialize();
  if (environment == nullptr || !PassPhraseAvailable()) {
    WipeText(&plain);
    return 1;
  }
  ErrBufRollbackC rollback;
  sec_BufferC buffer(plain.GetText());
  WipeText(&plain);
  std::unique_ptr<sec_BufferC> stored(ListEncryption(kSaveLevel)->Encrypt(buffer));
  if (!stored) return 1;
  char* text = stored->ToCString();
  env_EnvOptsC descriptor(OptionName(), 0);
  WylEnvParamI* holder = environment->GetParam(descriptor);
  if (holder != nullptr) holder->Set(StringC(text, "system-8"));
  sec_FreeCString(text);
  return holder != nullptr ? 0 : 1;
}
