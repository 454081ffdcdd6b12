// HTTPBasicAuthC: the authoriser of the Basic scheme, with the user name
// and password of the upload location. It never answers a proxy, and it
// never offers the same user twice for one scope: a refused user ends the
// request instead of looping. The NTLM and Negotiate authorisers ask it
// for explicit credentials when the logged-on user was refused.
#pragma once

#include <string>

#include "uploader/net/auth/AuthoriserC.h"
#include "uploader/net/auth/CredentialC.h"

class HTTPBasicAuthC : public AuthoriserC {
 public:
  // Copies of both texts (null reads as empty).
  HTTPBasicAuthC(const char* user, const char* password);
  HTTPBasicAuthC(const HTTPBasicAuthC&) = delete;
  HTTPBasicAuthC& operator=(const HTTPBasicAuthC&) = delete;
  // The password's copy is wiped before it is freed.
  ~HTTPBasicAuthC() override;

  // No scope or a proxy scope: null, *error untouched. With a user: null
  // and 0xE050001F when previous is for the same scope (its text equal or
  // "*", host equal ignoring case, same port and target), else a new
  // BasicCredentialC. Without a user: a clone of previous when it was an
  // FTP login of the same scope (carried over as kFtpAsked), else null and
  // 0xE050001F where previous was an FTP login (one was sent and refused),
  // 0xE0500064 where that login was the anonymous one (the run has no pair
  // for the FTP server), 0xE050004D where it was none (the run has no pair
  // to give). previous is released in every case.
  CredentialC* CreateCredential(int32_t kind, const AuthScopeC* scope, int32_t* error,
                                CredentialC* previous) override;
  // Basic only.
  bool Handles(int32_t kind) override;

  const char* User() const { return user_.c_str(); }

 private:
  std::string user_;
  SecretTextC password_;
};
