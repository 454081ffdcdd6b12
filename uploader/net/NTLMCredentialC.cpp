// Tokens of the NTLM and Negotiate schemes as header values.
#include "uploader/net/NTLMCredentialC.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/Base64.h"

NTLMCredentialC::NTLMCredentialC(const AuthScopeC* scope, const uint8_t* token, uint32_t length)
    : CredentialC(scope),
      kind_(CredentialKind(scope != nullptr ? scope->Text() : nullptr)),
      token_(token, token + (token != nullptr ? length : 0)) {}

CredentialC* NTLMCredentialC::Clone() const { return new NTLMCredentialC(*this); }

char* NTLMCredentialC::GetHeaderValue() {
  int32_t kind = kind_ == kCredNTLM        ? kCredNTLMToken
                 : kind_ == kCredNegotiate ? kCredNegotiateToken
                                           : kind_;
  std::unique_ptr<char[]> encoded(
      Base64Encode(token_.data(), static_cast<uint32_t>(token_.size())));
  if (encoded == nullptr) return nullptr;
  std::string value = std::string(CredentialKindName(kind)) + encoded.get();
  char* text = new char[value.size() + 1];
  std::memcpy(text, value.c_str(), value.size() + 1);
  return text;
}
