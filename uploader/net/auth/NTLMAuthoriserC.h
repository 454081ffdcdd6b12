// NTLMAuthoriserC: answers "NTLM" challenges through the NTLM security
// package and the ANSI function table of "secur32.dll": the first message
// as the logged-on user (NTLM_USER_FILE) and, once the server refused
// that or when the account has no credentials of its own, with the Basic
// authoriser's user name and password; the answer to
// the server's challenge with the same context. The handles of the
// exchange in progress live from Start to Continue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os/sspi/Sspi.h"
#include "uploader/net/auth/ExplicitIdentity.h"

class NTLMAuthoriserC : public HandshakeAuthoriserC {
 public:
  // basic: borrowed, may be null. Kind 3 starts (with previous: with
  // explicit identity), kind 4 with previous continues. Errors: 0xE0500518
  // no function table, 0xE0500519 the package list cannot be read, the
  // package's status when no credentials can be had (a positive one as
  // 0x8007xxxx), 0xE0500516 a failed token step.
  // defaultDomain: the domain of an explicit user named without one.
  explicit NTLMAuthoriserC(AuthoriserC* basic, std::string defaultDomain = std::string());
  ~NTLMAuthoriserC() override;

 private:
  CredentialC* Start(const AuthScopeC* scope, int32_t* error, CredentialC* previous) override;
  CredentialC* Continue(const AuthScopeC* scope, int32_t* error, CredentialC* previous) override;
  // 0 when the table and the package are there.
  [[nodiscard]] static int32_t CheckInterface();
  void Discard();

  std::unique_ptr<CtxtHandleT> context_;
  std::unique_ptr<CredHandleT> credential_;
};
