// Credential kinds, scopes and the Basic credential.
#include "uploader/net/CredentialC.h"

#include <strings.h>

#include <cstring>

#include "platform/Base64.h"

namespace {

const char* const kKindNames[] = {"None",      "Basic",      "PrivEncrypt", "NTLM",  "NTLM ",
                                  "Negotiate", "Negotiate ", "NTLMShare",   "Digest"};
constexpr int32_t kKindCount = static_cast<int32_t>(sizeof(kKindNames) / sizeof(kKindNames[0]));

}  // namespace

char* CopyCredentialText(const char* text) {
  if (text == nullptr) text = "";
  size_t length = strlen(text);
  char* copy = new char[length + 1];
  memcpy(copy, text, length + 1);
  return copy;
}

void WipeCredentialText(char* text) {
  if (text == nullptr) return;
  // Volatile writes, so the wipe of a secret is not optimised away.
  for (volatile char* p = text; *p != '\0'; ++p) *p = '\0';
  delete[] text;
}

const char* CredentialKindName(int32_t kind) {
  if (kind < 0 || kind >= kKindCount) return "Invalid CredType";
  return kKindNames[kind];
}

int32_t CredentialKind(const char* challenge) {
  if (challenge == nullptr || *challenge == '\0') return kCredNone;
  size_t length = strlen(challenge);
  for (int32_t kind = kKindCount - 1; kind >= kCredBasic; --kind) {
    size_t nameLength = strlen(kKindNames[kind]);
    if (length >= nameLength && strncasecmp(challenge, kKindNames[kind], nameLength) == 0) {
      return kind;
    }
  }
  return kCredNone;
}

AuthScopeC::AuthScopeC(const char* text, const char* host, uint16_t port, int32_t target)
    : text_(text != nullptr ? text : ""),
      host_(host != nullptr ? host : ""),
      port_(port),
      target_(target) {}

bool AuthScopeC::Matches(const AuthScopeC& other) const {
  return (text_ == other.text_ || text_ == "*") && host_ == other.host_ && port_ == other.port_ &&
         target_ == other.target_;
}

CredentialC::CredentialC(const AuthScopeC* scope)
    : scope_(scope != nullptr ? new AuthScopeC(*scope) : nullptr) {}

CredentialC::CredentialC(const CredentialC& other)
    : scope_(other.scope_ != nullptr ? new AuthScopeC(*other.scope_) : nullptr) {}

CredentialC::~CredentialC() { delete scope_; }

void CredentialC::SetScope(const AuthScopeC* scope) {
  AuthScopeC* copy = scope != nullptr ? new AuthScopeC(*scope) : nullptr;
  delete scope_;
  scope_ = copy;
}

BasicCredentialC::BasicCredentialC(const AuthScopeC* scope, const char* user, const char* password)
    : CredentialC(scope),
      user_(CopyCredentialText(user)),
      password_(CopyCredentialText(password)) {}

BasicCredentialC::BasicCredentialC(const BasicCredentialC& other)
    : CredentialC(other),
      user_(CopyCredentialText(other.user_)),
      password_(CopyCredentialText(other.password_)) {}

BasicCredentialC::~BasicCredentialC() {
  delete[] user_;
  WipeCredentialText(password_);
}

CredentialC* BasicCredentialC::Clone() const { return new BasicCredentialC(*this); }

char* BasicCredentialC::GetHeaderValue() {
  size_t userLength = strlen(user_);
  size_t passwordLength = strlen(password_);
  char* pair = new char[userLength + passwordLength + 2];
  memcpy(pair, user_, userLength);
  pair[userLength] = ':';
  memcpy(pair + userLength + 1, password_, passwordLength + 1);
  char* encoded = Base64Encode(reinterpret_cast<const uint8_t*>(pair),
                               static_cast<uint32_t>(userLength + passwordLength + 1));
  WipeCredentialText(pair);
  if (encoded == nullptr) return nullptr;
  size_t encodedLength = strlen(encoded);
  char* value = new char[encodedLength + 7];
  memcpy(value, "Basic ", 6);
  memcpy(value + 6, encoded, encodedLength + 1);
  WipeCredentialText(encoded);
  return value;
}
