// The explicit identity of the NTLM and Negotiate authorisers: when the
// server refused the logged-on user, or the account has no credentials of
// its own, the Basic authoriser's user name and
// password, the name split at its first backslash into domain and user
// (without one, the domain is the environment's "ComputerNTDomain").
#pragma once

#include <cstdint>
#include <string>

class AuthoriserC;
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
                         int32_t* error, ExplicitIdentityT* identity);

// The same for an exchange that begins with the explicit identity (the
// account has no credentials of its own): *lastBasic is dropped first, so
// the identity is offered afresh for every new exchange; the Basic
// authoriser refuses it again only after a server refused it.
bool AskFirstIdentity(AuthoriserC* basic, CredentialC** lastBasic, const AuthScopeC* scope,
                      int32_t* error, ExplicitIdentityT* identity);
