// AuthoriserC: the interface of the authorisers that answer challenges.
//
// The transfer session lists its authorisers in the request options
// (RequestOptionsC); the URL methods ask the first one that handles the
// kind a challenge names (Negotiate first, then NTLM, then Basic) for a
// credential, and the FTP client asks them for its login. An authoriser is
// asked again with the credential it gave last when the server refused it,
// so that it can continue a handshake or decline to offer the same thing
// twice.
#pragma once

#include <cstdint>

class AuthScopeC;
class CredentialC;

class AuthoriserC {
 public:
  virtual ~AuthoriserC() = default;

  // A new credential of kind for scope (owned by the caller), or null with
  // the reason in *error. Always takes ownership of previous (the
  // credential of this scope's side that the peer refused or challenged;
  // null on the first attempt): it deletes or keeps it. Codes:
  // 0xE050001F a user refused (the same user is not offered twice for one
  // scope); 0xE0500514 a kind it does not handle, or a continuation
  // without previous credential; others as the scheme's mechanism gives.
  // error may be left 0 when the authoriser simply has nothing to offer.
  virtual CredentialC* CreateCredential(int32_t kind, const AuthScopeC* scope, int32_t* error,
                                        CredentialC* previous) = 0;
  // True when it answers challenges of kind.
  virtual bool Handles(int32_t kind) = 0;
};
