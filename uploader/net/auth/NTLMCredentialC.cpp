// Tokens of the NTLM and Negotiate schemes as header values.
#include "uploader/net/auth/NTLMCredentialC.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/Base64.h"

// Keeps one token of a handshake with the kind read from the scope's text, and encodes it only
// when the header value is asked for.
NTLMCredentialC::NTLMCredentialC(const AuthScopeC* scope, const uint8_t* token, uint32_t length)
    : CredentialC(scope),
      kind_(CredentialKind(scope != nullptr ? scope->Text() : nullptr)),
      token_(token, token + (token != nullptr ? length : 0)) {}

CredentialC* NTLMCredentialC::Clone() const { return new NTLMCredentialC(*this); }

SecretTextC NTLMCredentialC::GetHeaderValue() {
  // Start kinds map to their token kinds, so a first message and an answer get their scheme name
  // alike.
  int32_t kind = kind_ == kCredNTLM        ? kCredNTLMToken
                 : kind_ == kCredNegotiate ? kCredNegotiateToken
                                           : kind_;
  const std::optional<SecretTextC> encoded = Base64SecretText(token_.data(), token_.size());
  // A failed encoding gives an empty value, not a scheme name without its token.
  if (!encoded) return SecretTextC();
  return SecretTextC(std::string(CredentialKindName(kind)) + encoded->c_str());
}
