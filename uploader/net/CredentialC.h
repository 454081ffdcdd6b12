// CredentialC: what a connection needs of a credential for a server or a
// proxy: its own copy, and the value of the Authorization (or
// Proxy-Authorization) header it gives. The authentication schemes derive
// from it.
#pragma once

class CredentialC {
 public:
  CredentialC() = default;
  CredentialC(const CredentialC&) = default;
  CredentialC& operator=(const CredentialC&) = default;
  virtual ~CredentialC() = default;
  virtual CredentialC* Clone() const = 0;
  // A new header value (delete[]), or null when the credential gives none.
  virtual char* GetHeaderValue() = 0;
};
