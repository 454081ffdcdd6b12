// The explicit identity of the handshake authorisers.
#include "uploader/net/auth/ExplicitIdentity.h"

#include <utility>

#include "os/status/StatusCodes.h"
#include "uploader/net/auth/AuthoriserC.h"
#include "uploader/net/auth/CredentialC.h"

// Turns a Basic credential into the user, domain and password a handshake can begin with, and
// sends each credential request to the start or the continue step by its kind. The last Basic
// credential goes back to the Basic authoriser on the next ask, which is how that one recognises a
// refused pair. A credential passed as previous changes owner with the call.
ExplicitIdentityT::~ExplicitIdentityT() {
  // Writes through volatile are kept even though the string is about to be freed.
  volatile char* p = password.data();
  for (size_t i = 0; i < password.size(); ++i) p[i] = 0;
}

void SplitAccountName(const std::string& name, const std::string& defaultDomain,
                      ExplicitIdentityT* identity) {
  size_t slash = name.find('\\');
  if (slash == std::string::npos) {
    identity->user = name;
    identity->domain = defaultDomain;
  } else {
    identity->domain = name.substr(0, slash);
    // Only the first backslash splits: "A\b\c" gives domain "A" and user "b\c", and "\b" gives an
    // empty domain, not the default one.
    identity->user = name.substr(slash + 1);
  }
}

bool AskExplicitIdentity(AuthoriserC* basic, CredentialC** lastBasic, const AuthScopeC* scope,
                         const std::string& defaultDomain, int32_t* error,
                         ExplicitIdentityT* identity) {
  if (basic == nullptr || !basic->Handles(kCredBasic)) return false;
  // The call takes over *lastBasic, so the pointer must be replaced at once, even by null, or the
  // old credential would be deleted twice.
  CredentialC* answer = basic->CreateCredential(kCredBasic, scope, error, *lastBasic);
  *lastBasic = answer;
  auto* credential = dynamic_cast<BasicCredentialC*>(answer);
  if (credential == nullptr) return false;
  std::string name = credential->User() != nullptr ? credential->User() : "";
  SplitAccountName(name, name.find('\\') == std::string::npos ? defaultDomain : std::string(),
                   identity);
  identity->password = credential->Password() != nullptr ? credential->Password() : "";
  return true;
}

bool AskFirstIdentity(AuthoriserC* basic, CredentialC** lastBasic, const AuthScopeC* scope,
                      const std::string& defaultDomain, int32_t* error,
                      ExplicitIdentityT* identity) {
  // Cleared as well as deleted, since the next call hands the pointer on as previous.
  delete *lastBasic;
  *lastBasic = nullptr;
  return AskExplicitIdentity(basic, lastBasic, scope, defaultDomain, error, identity);
}

HandshakeAuthoriserC::HandshakeAuthoriserC(AuthoriserC* basic, std::string defaultDomain,
                                           int32_t startKind, int32_t continueKind)
    : basic_(basic),
      defaultDomain_(std::move(defaultDomain)),
      startKind_(startKind),
      continueKind_(continueKind) {}

HandshakeAuthoriserC::~HandshakeAuthoriserC() { delete lastBasic_; }

bool HandshakeAuthoriserC::Handles(int32_t kind) {
  return kind == startKind_ || kind == continueKind_;
}

CredentialC* HandshakeAuthoriserC::CreateCredential(int32_t kind, const AuthScopeC* scope,
                                                    int32_t* error, CredentialC* previous) {
  if (kind == startKind_) return Start(scope, error, previous);
  if (kind == continueKind_ && previous != nullptr) return Continue(scope, error, previous);
  // Neither step took previous over, so it is released here.
  delete previous;
  *error = kNetErrAuthKindNotHandled;
  return nullptr;
}

bool HandshakeAuthoriserC::AskExplicit(const AuthScopeC* scope, int32_t* error,
                                       ExplicitIdentityT* identity) {
  return AskExplicitIdentity(basic_, &lastBasic_, scope, defaultDomain_, error, identity);
}

int32_t HandshakeAuthoriserC::NothingToOffer(int32_t status, int32_t basicReason) {
  // Both conditions must hold: with no Basic authoriser the reason stays 0 and the account's own
  // status is told.
  return status == kSecENoCredentials && basicReason == kNetErrNoCredentialForServer ? basicReason
                                                                                     : status;
}

int32_t HandshakeAuthoriserC::OwnRefused(int32_t basicReason, int32_t refused) {
  return basicReason == kNetErrNoCredentialForServer ? refused : basicReason;
}

bool HandshakeAuthoriserC::AskFirst(const AuthScopeC* scope, int32_t* error,
                                    ExplicitIdentityT* identity) {
  return AskFirstIdentity(basic_, &lastBasic_, scope, defaultDomain_, error, identity);
}
