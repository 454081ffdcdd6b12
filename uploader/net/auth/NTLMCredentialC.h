// NTLMCredentialC: the credential of the NTLM and Negotiate schemes, a
// token of the security package's exchange. Its header value is "NTLM "
// or "Negotiate " and the token in Base64; the kind comes from the scope's
// challenge text at construction (a first message counts as one with a
// token).
#pragma once

#include <cstdint>
#include <vector>

#include "uploader/net/auth/CredentialC.h"

class NTLMCredentialC : public CredentialC {
 public:
  // Copies of scope and token.
  NTLMCredentialC(const AuthScopeC* scope, const uint8_t* token, uint32_t length);
  NTLMCredentialC(const NTLMCredentialC& other) = default;

  CredentialC* Clone() const override;
  int32_t GetKind() const override { return kind_; }
  SecretTextC GetHeaderValue() override;

 private:
  int32_t kind_;
  std::vector<uint8_t> token_;
};
