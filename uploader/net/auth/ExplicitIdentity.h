// The explicit identity of the NTLM and Negotiate authorisers: when the
// server refused the logged-on user, or the account has no credentials of
// its own, the Basic authoriser's user name and
// password, the name split at its first backslash into domain and user
// (without one, the default domain the session gives: the environment's
// "ComputerNTDomain").
// Beside it, the part both handshake authorisers share.
#pragma once

#include <cstdint>
#include <string>

#include "uploader/net/auth/AuthoriserC.h"

class AuthScopeC;
class CredentialC;

struct ExplicitIdentityT {
  ExplicitIdentityT() = default;
  ExplicitIdentityT(const ExplicitIdentityT&) = delete;
  ExplicitIdentityT& operator=(const ExplicitIdentityT&) = delete;
  // The password's copy is wiped.
  ~ExplicitIdentityT();
  std::string user;
  std::string domain;
  std::string password;
};

// "domain\user" or "user" into identity's user and domain; defaultDomain
// when there is no backslash.
void SplitAccountName(const std::string& name, const std::string& defaultDomain,
                      ExplicitIdentityT* identity);

// Asks basic (when there is one and it handles Basic) for a Basic
// credential of scope, handing it *lastBasic, which the answer replaces.
// False when it gives none (its reason in *error).
bool AskExplicitIdentity(AuthoriserC* basic, CredentialC** lastBasic, const AuthScopeC* scope,
                         const std::string& defaultDomain, int32_t* error,
                         ExplicitIdentityT* identity);

// The same for an exchange that begins with the explicit identity (the
// account has no credentials of its own): *lastBasic is dropped first, so
// the identity is offered afresh for every new exchange; the Basic
// authoriser refuses it again only after a server refused it.
bool AskFirstIdentity(AuthoriserC* basic, CredentialC** lastBasic, const AuthScopeC* scope,
                      const std::string& defaultDomain, int32_t* error,
                      ExplicitIdentityT* identity);

// The base of an authoriser whose answer is a handshake of two kinds: the
// start kind begins an exchange (with the refused credential as previous:
// with the explicit identity), the continue kind with previous answers the
// server's token. It keeps the Basic authoriser (borrowed, may be null)
// and the Basic credential that gave the explicit identity last.
class HandshakeAuthoriserC : public AuthoriserC {
 public:
  ~HandshakeAuthoriserC() override;
  HandshakeAuthoriserC(const HandshakeAuthoriserC&) = delete;
  HandshakeAuthoriserC& operator=(const HandshakeAuthoriserC&) = delete;

  // Start or Continue by kind; any other kind, or a continuation without
  // previous, deletes previous and gives 0xE0500514.
  CredentialC* CreateCredential(int32_t kind, const AuthScopeC* scope, int32_t* error,
                                CredentialC* previous) final;
  // The start and the continue kind.
  bool Handles(int32_t kind) final;

 protected:
  HandshakeAuthoriserC(AuthoriserC* basic, std::string defaultDomain, int32_t startKind,
                       int32_t continueKind);

  virtual CredentialC* Start(const AuthScopeC* scope, int32_t* error, CredentialC* previous) = 0;
  virtual CredentialC* Continue(const AuthScopeC* scope, int32_t* error, CredentialC* previous) = 0;
  // AskExplicitIdentity and AskFirstIdentity with this authoriser's Basic
  // authoriser and credential.
  bool AskExplicit(const AuthScopeC* scope, int32_t* error, ExplicitIdentityT* identity);
  bool AskFirst(const AuthScopeC* scope, int32_t* error, ExplicitIdentityT* identity);
  // Why an exchange could not begin: status, the account's own failure,
  // except that an account with no credentials at all (SEC_E_NO_CREDENTIALS)
  // where the Basic authoriser had no pair either (basicReason
  // 0xE050004D) is told as a server asking for what the run has none of.
  static int32_t NothingToOffer(int32_t status, int32_t basicReason);
  // Why an exchange the server refused is not begun again: basicReason,
  // the Basic authoriser's (its refusal of an identity it gave already),
  // except that where it has no pair for the server (0xE050004D) what the
  // server refused was the account's own: refused, the code naming it.
  static int32_t OwnRefused(int32_t basicReason, int32_t refused);

 private:
  AuthoriserC* basic_;
  std::string defaultDomain_;
  CredentialC* lastBasic_ = nullptr;
  int32_t startKind_;
  int32_t continueKind_;
};
