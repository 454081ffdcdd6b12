// The Basic authoriser of the transfer session.
#include "uploader/net/auth/HTTPBasicAuthC.h"

#include <strings.h>

#include <cstring>

#include "os/status/StatusCodes.h"
#include "uploader/net/auth/CredentialC.h"

namespace {

// The scope test of this authoriser: the host compared ignoring case.
bool SameScope(const AuthScopeC& stored, const AuthScopeC& wanted) {
  return (strcmp(stored.Text(), wanted.Text()) == 0 || strcmp(stored.Text(), "*") == 0) &&
         strcasecmp(stored.Host(), wanted.Host()) == 0 && stored.Port() == wanted.Port() &&
         stored.Target() == wanted.Target();
}

}  // namespace

HTTPBasicAuthC::HTTPBasicAuthC(const char* user, const char* password)
    : user_(user != nullptr ? user : ""), password_(password) {}

HTTPBasicAuthC::~HTTPBasicAuthC() = default;

bool HTTPBasicAuthC::Handles(int32_t kind) { return kind == kCredBasic; }

CredentialC* HTTPBasicAuthC::CreateCredential(int32_t /*kind*/, const AuthScopeC* scope,
                                              int32_t* error, CredentialC* previous) {
  if (scope == nullptr || scope->Target() == AuthScopeC::kProxy) {
    delete previous;
    return nullptr;
  }
  if (!user_.empty()) {
    bool refused = previous != nullptr && previous->Scope() != nullptr &&
                   SameScope(*previous->Scope(), *scope);
    delete previous;
    if (refused) {
      *error = kNetErrCredentialRefused;
      return nullptr;
    }
    return new BasicCredentialC(scope, user_.c_str(), password_.c_str());
  }
  // No user of our own: only an FTP login carried over from the URL
  // itself is offered again, for the same server.
  CredentialC* answer = nullptr;
  // An FTP login went (the URL's, or the anonymous one) and came back
  // refused; anywhere else no pair was sent, so none was refused.
  bool loginSent = false;
  // The login refused was the anonymous one, which goes where the run has
  // no pair: the server asks for what the run has none of.
  bool anonymousRefused = false;
  if (previous != nullptr && previous->Scope() != nullptr) {
    AuthScopeC carried(*previous->Scope());
    loginSent =
        carried.Target() == AuthScopeC::kFtpAnonymous || carried.Target() == AuthScopeC::kFtpAsked;
    const auto* login = dynamic_cast<const BasicCredentialC*>(previous);
    anonymousRefused = carried.Target() == AuthScopeC::kFtpAsked && login != nullptr &&
                       login->User() != nullptr && strcasecmp(login->User(), "anonymous") == 0;
    if (carried.Target() == AuthScopeC::kFtpAnonymous) {
      carried.SetTarget(AuthScopeC::kFtpAsked);
      if (SameScope(carried, *scope)) {
        answer = previous->Clone();
        answer->SetScope(&carried);
      }
    }
  }
  delete previous;
  if (answer == nullptr) {
    *error = anonymousRefused ? kFtpErrNoLoginForServer
             : loginSent      ? kNetErrCredentialRefused
                              : kNetErrNoCredentialForServer;
  }
  return answer;
}
