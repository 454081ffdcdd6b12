// The protection spaces of one transfer session: a server (scheme, host,
// port) with the folder of a request's path whose answer showed that the
// request's credential was accepted. Every path at or below that folder is
// taken to be in the same space (RFC 7617, section 2.2), so the session's
// later requests there carry a credential from the start instead of
// sending their body once to be refused with 401: the accepted Basic
// credential itself, or a new Negotiate token where the server took the
// first token of a handshake (Kerberos, which binds nothing to the
// connection). NTLM binds its handshake to the connection, which the pool
// keeps: nothing to remember for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CredentialC;
class URLC;

class ProtectionSpacesC {
 public:
  ProtectionSpacesC();
  ~ProtectionSpacesC();
  ProtectionSpacesC(const ProtectionSpacesC&) = delete;
  ProtectionSpacesC& operator=(const ProtectionSpacesC&) = delete;

  // Records that url's server accepted credential: a Basic one (cloned) or
  // the first token of a Negotiate handshake; other kinds are not kept.
  void Accept(const URLC& url, const CredentialC& credential);
  // The kind accepted for a space url lies in (kCredBasic or
  // kCredNegotiate; for Basic, *basic receives a clone the caller owns),
  // or kCredNone.
  [[nodiscard]] int32_t Find(const URLC& url, CredentialC** basic) const;
  // Forgets every space (the session's user changed).
  void Clear();

 private:
  struct SpaceT {
    std::string scheme;
    std::string host;
    uint16_t port = 0;
    std::string folder;  // ends in "/"
    int32_t kind = 0;
    std::unique_ptr<CredentialC> credential;  // Basic only
  };
  const SpaceT* Within(const URLC& url) const;

  std::vector<SpaceT> spaces_;
};
