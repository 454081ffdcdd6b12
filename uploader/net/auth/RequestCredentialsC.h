// RequestCredentialsC: what a pooled protocol connection keeps of the
// request it serves: the session's request options (borrowed) and its own
// copies of the server's and the proxy's credentials, which the next
// request replaces.
#pragma once

class CredentialC;
class RequestOptionsC;

class RequestCredentialsC {
 public:
  RequestCredentialsC(RequestOptionsC* options, const CredentialC* serverCredential,
                      const CredentialC* proxyCredential);
  RequestCredentialsC(const RequestCredentialsC&) = delete;
  RequestCredentialsC& operator=(const RequestCredentialsC&) = delete;
  ~RequestCredentialsC();

  RequestOptionsC* Options() const { return options_; }

 protected:
  // Takes options and fresh clones of both credentials (null: none).
  void SetRequest(RequestOptionsC* options, const CredentialC* serverCredential,
                  const CredentialC* proxyCredential);

  RequestOptionsC* options_ = nullptr;
  CredentialC* serverCredential_ = nullptr;
  CredentialC* proxyCredential_ = nullptr;
};
