// HTTPKerberosAuthoriserC: answers "Negotiate" challenges through the
// Negotiate security package (SspiAuthC), as the logged-on user (ticket
// cache) and, once the server refused that, when the account has no
// credentials of its own or when its ticket cannot serve the server (it
// expired, it is of another realm), with the Basic authoriser's user name
// and password as explicit identity. The exchange in progress
// lives in the authoriser from Start to the next Start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uploader/net/auth/ExplicitIdentity.h"

class SspiAuthC;

class HTTPKerberosAuthoriserC : public HandshakeAuthoriserC {
 public:
  // basic: borrowed, may be null. Kind 5 starts an exchange (with
  // previous: with explicit identity); kind 6 with previous continues it
  // with the challenge's token. A failing step leaves the package's status
  // (negative) in *error; a success leaves 0.
  // defaultDomain: the domain of an explicit user named without one.
  explicit HTTPKerberosAuthoriserC(AuthoriserC* basic, std::string defaultDomain = std::string());
  ~HTTPKerberosAuthoriserC() override;

 private:
  CredentialC* Start(const AuthScopeC* scope, int32_t* error, CredentialC* previous) override;
  // A new exchange as the account (identity null) or as identity: its
  // first token, or null with the package's status in *error.
  CredentialC* StartAs(const AuthScopeC* scope, const ExplicitIdentityT* identity, int32_t* error);
  // Acquires the exchange's credentials, between the host channel's calls.
  [[nodiscard]] int32_t Acquire();
  CredentialC* Continue(const AuthScopeC* scope, int32_t* error, CredentialC* previous) override;
  CredentialC* Step(const AuthScopeC* scope, const uint8_t* input, uint32_t length, int32_t* error);

  std::unique_ptr<SspiAuthC> sspi_;
  std::string service_;
  std::vector<uint8_t> token_;
  // A token of the exchange was an NTLM message (the account's NTLM
  // identity went, not its ticket).
  bool ntlmSent_ = false;
};
