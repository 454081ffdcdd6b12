// Credential kinds, scopes and the Basic credential.
#include "uploader/net/auth/CredentialC.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/Base64.h"

namespace {

const char* const kKindNames[] = {"None",      "Basic",      "PrivEncrypt", "NTLM",  "NTLM ",
                                  "Negotiate", "Negotiate ", "NTLMShare",   "Digest"};
constexpr int32_t kKindCount = static_cast<int32_t>(sizeof(kKindNames) / sizeof(kKindNames[0]));

}  // namespace

namespace {

// Volatile writes, so the wipe of a secret is not optimised away.
void WipeBytes(char* text, size_t length) {
  volatile char* bytes = text;
  for (size_t i = 0; i < length; ++i) bytes[i] = '\0';
}

}  // namespace

SecretTextC::~SecretTextC() { WipeBytes(text_.data(), text_.size()); }

std::optional<SecretTextC> Base64SecretText(const uint8_t* data, size_t length) {
  std::optional<SecretTextC> secret(std::in_place);
  try {
    // Sized once, so no copy of the text is left behind by a reallocation.
    secret->text_.resize(Base64EncodedLength(data != nullptr ? length : 0));
  } catch (const std::exception&) {  // out of memory, or a length past any string
    return std::nullopt;
  }
  if (data != nullptr) Base64EncodeTo(data, length, secret->text_.data());
  return secret;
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

namespace {

bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// True when the list element at text (blanks skipped) is an auth-param:
// a token, optional blanks, then "=".
bool IsParameter(const char* text, size_t end) {
  size_t pos = 0;
  while (pos < end && IsTokenChar(text[pos])) ++pos;
  if (pos == 0) return false;
  while (pos < end && IsBlank(text[pos])) ++pos;
  return pos < end && text[pos] == '=';
}

}  // namespace

std::vector<std::string> SplitChallenges(const char* value) {
  std::vector<std::string> challenges;
  if (value == nullptr) return challenges;
  const size_t length = std::strlen(value);
  size_t pos = 0;
  size_t challengeStart = 0;
  while (pos < length) {
    // One list element: up to a comma outside a quoted string.
    while (pos < length && (IsBlank(value[pos]) || value[pos] == ',')) ++pos;
    const size_t start = pos;
    bool quoted = false;
    for (; pos < length && (quoted || value[pos] != ','); ++pos) {
      if (quoted && value[pos] == '\\' && pos + 1 < length) {
        ++pos;
      } else if (value[pos] == '"') {
        quoted = !quoted;
      }
    }
    size_t end = pos;
    while (end > start && IsBlank(value[end - 1])) --end;
    if (end == start) continue;
    // A challenge runs from its scheme to the end of its last parameter,
    // as the server wrote it.
    if (challenges.empty() || !IsParameter(value + start, end - start)) {
      challengeStart = start;
      challenges.emplace_back();
    }
    challenges.back().assign(value + challengeStart, end - challengeStart);
  }
  return challenges;
}

bool IsBase64Token(const char* text) {
  size_t length = std::strlen(text);
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
  size_t padding = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '=') {
      ++padding;
    } else if (padding != 0 ||
               !(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) {
      return false;
    }
  }
  return padding <= 2;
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
    : CredentialC(scope), user_(user != nullptr ? user : ""), password_(password) {}

CredentialC* BasicCredentialC::Clone() const { return new BasicCredentialC(*this); }

SecretTextC BasicCredentialC::GetHeaderValue() {
  // The pair is built in the one buffer the secret text then owns.
  const SecretTextC pair(user_ + ":" + password_.c_str());
  const std::optional<SecretTextC> encoded =
      Base64SecretText(reinterpret_cast<const uint8_t*>(pair.c_str()), pair.size());
  if (!encoded) return SecretTextC();
  return SecretTextC(std::string("Basic ") + encoded->c_str());
}
