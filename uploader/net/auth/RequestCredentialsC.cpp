#include "uploader/net/auth/RequestCredentialsC.h"

#include "uploader/net/auth/CredentialC.h"

RequestCredentialsC::RequestCredentialsC(RequestOptionsC* options,
                                         const CredentialC* serverCredential,
                                         const CredentialC* proxyCredential) {
  SetRequest(options, serverCredential, proxyCredential);
}

RequestCredentialsC::~RequestCredentialsC() {
  delete serverCredential_;
  delete proxyCredential_;
}

void RequestCredentialsC::SetRequest(RequestOptionsC* options, const CredentialC* serverCredential,
                                     const CredentialC* proxyCredential) {
  options_ = options;
  // Always a fresh clone: a credential that replaced a refused one may
  // live at the address the old one had, so identity tells nothing.
  delete serverCredential_;
  serverCredential_ = serverCredential != nullptr ? serverCredential->Clone() : nullptr;
  delete proxyCredential_;
  proxyCredential_ = proxyCredential != nullptr ? proxyCredential->Clone() : nullptr;
}
