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

#include "os/sspi/Sspi.h"
#include "uploader/net/AuthoriserC.h"

class NTLMAuthoriserC : public AuthoriserC {
 public:
  // basic: borrowed, may be null.
  explicit NTLMAuthoriserC(AuthoriserC* basic);
  ~NTLMAuthoriserC() override;
  NTLMAuthoriserC(const NTLMAuthoriserC&) = delete;
  NTLMAuthoriserC& operator=(const NTLMAuthoriserC&) = delete;

  // Kind 3 starts (with previous: with explicit identity), kind 4 with
  // previous continues; else 0xE0500514. Errors: 0xE0500518 no function
  // table, 0xE0500519 the package list cannot be read, the package's
  // status when no credentials can be had (a positive one as 0x8007xxxx),
  // 0xE0500516 a failed token step.
  CredentialC* CreateCredential(int32_t kind, const AuthScopeC* scope, int32_t* error,
                                CredentialC* previous) override;
  // Kinds 3 and 4.
  bool Handles(int32_t kind) override;

 private:
  CredentialC* Start(const AuthScopeC* scope, int32_t* error, CredentialC* previous);
  CredentialC* Continue(const AuthScopeC* scope, int32_t* error, CredentialC* previous);
  // 0 when the table and the package are there.
  [[nodiscard]] static int32_t CheckInterface();
  void Discard();

  AuthoriserC* basic_;
  CredentialC* lastBasic_ = nullptr;
  std::unique_ptr<CtxtHandleT> context_;
  std::unique_ptr<CredHandleT> credential_;
};
