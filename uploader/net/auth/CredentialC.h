// Credentials of HTTP and FTP authentication.
//
// A server or proxy that answers 401 or 407 names the schemes it accepts;
// the URL methods read those challenges, ask an authoriser (AuthoriserC.h)
// for a credential of the matching kind and repeat the request; the
// connection writes the credential's header value as Authorization or
// Proxy-Authorization. A credential belongs to one protection scope: the
// challenge, the host and port of the server or proxy, and whether it is
// for a server, a proxy or an FTP login.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Credential kinds: the schemes a challenge may name. The numbers are the
// ones every authoriser and the URL methods agree on.
enum CredentialKindT : int32_t {
  kCredNone = 0,            // no scheme recognised
  kCredBasic = 1,           // user name and password
  kCredPrivEncrypt = 2,     // named only
  kCredNTLM = 3,            // NTLM, first message (challenge without token)
  kCredNTLMToken = 4,       // "NTLM " with a token
  kCredNegotiate = 5,       // Negotiate, first message
  kCredNegotiateToken = 6,  // "Negotiate " with a token
  kCredNTLMShare = 7,       // named only
  kCredDigest = 8,          // named only
};

// The name of kind: "None", "Basic", "PrivEncrypt", "NTLM", "NTLM ",
// "Negotiate", "Negotiate ", "NTLMShare", "Digest"; "Invalid CredType" for
// any other number.
const char* CredentialKindName(int32_t kind);

// The kind a challenge text names: the names are tried from Digest down
// to Basic, and the first that the text begins with (ignoring case) wins;
// so "NTLM" alone is kCredNTLM and "NTLM <token>" kCredNTLMToken. Null, an
// empty text or an unknown scheme give kCredNone.
int32_t CredentialKind(const char* challenge);

// The challenges of one WWW-Authenticate or Proxy-Authenticate value, each
// as it stands (scheme, then its token or parameters): a value may list
// several, separated by commas that also separate one challenge's
// parameters ("Bogus realm=\"a, b\", Basic realm=\"x\"" holds two). An
// element that begins with a name and an equals sign is a parameter of the
// challenge before it; any other begins a challenge. Null gives none.
std::vector<std::string> SplitChallenges(const char* value);

// True when text is Base64 and nothing else (padding only at its end,
// blanks after it): a token that is not is no challenge at all.
bool IsBase64Token(const char* text);

// A secret text (a password, an authorization header value): its bytes
// are overwritten before its memory goes. Built from a null text it is
// empty.
class SecretTextC {
 public:
  SecretTextC() = default;
  explicit SecretTextC(const char* text) : text_(text != nullptr ? text : "") {}
  explicit SecretTextC(std::string text) : text_(std::move(text)) {}
  SecretTextC(const SecretTextC& other) = default;
  SecretTextC& operator=(const SecretTextC&) = delete;
  ~SecretTextC();

  const char* c_str() const { return text_.c_str(); }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  // Encodes into text_ itself, so the secret never exists outside it.
  friend std::optional<SecretTextC> Base64SecretText(const uint8_t* data, size_t length);

  std::string text_;
};

// The Base64 text of length bytes at data; none when memory runs out.
std::optional<SecretTextC> Base64SecretText(const uint8_t* data, size_t length);

// The protection scope of a credential.
class AuthScopeC {
 public:
  enum TargetT : int32_t {
    kServer = 0,
    kProxy = 1,
    kFtpAsked = 2,      // an FTP login asked from an authoriser (carried over)
    kFtpAnonymous = 3,  // the FTP client's own login
  };

  // text: the challenge header value ("FTP" for FTP logins; a stored "*"
  // matches any text); host: of the server or proxy. Both copied; null
  // reads as empty.
  AuthScopeC(const char* text, const char* host, uint16_t port, int32_t target);
  AuthScopeC(const AuthScopeC&) = default;
  AuthScopeC& operator=(const AuthScopeC&) = default;
  ~AuthScopeC() = default;

  // Texts equal (or this text is "*"), hosts equal, ports and targets
  // equal; all compared exactly.
  bool Matches(const AuthScopeC& other) const;

  const char* Text() const { return text_.c_str(); }
  const char* Host() const { return host_.c_str(); }
  uint16_t Port() const { return port_; }
  int32_t Target() const { return target_; }
  void SetTarget(int32_t target) { target_ = target; }

 private:
  std::string text_;
  std::string host_;
  uint16_t port_;
  int32_t target_;
};

// The base of every credential: a copy of its scope (none when built
// without one). Connections clone the credentials they are given.
class CredentialC {
 public:
  CredentialC() = default;
  explicit CredentialC(const AuthScopeC* scope);
  CredentialC(const CredentialC& other);
  CredentialC& operator=(const CredentialC&) = delete;
  virtual ~CredentialC();

  virtual CredentialC* Clone() const = 0;
  // One of CredentialKindT.
  virtual int32_t GetKind() const = 0;
  // The header value; empty when the credential gives none.
  virtual SecretTextC GetHeaderValue() = 0;

  // Null when the credential has no scope.
  const AuthScopeC* Scope() const { return scope_; }
  // A copy of scope replaces the scope (null: none).
  void SetScope(const AuthScopeC* scope);

 private:
  AuthScopeC* scope_ = nullptr;
};

// User name and password, sent as "Basic " and the Base64 of "user:password".
class BasicCredentialC : public CredentialC {
 public:
  // Copies of all three; null texts read as empty. The password's copy is
  // wiped before it is freed.
  BasicCredentialC(const AuthScopeC* scope, const char* user, const char* password);
  BasicCredentialC(const BasicCredentialC& other) = default;

  CredentialC* Clone() const override;
  int32_t GetKind() const override { return kCredBasic; }
  SecretTextC GetHeaderValue() override;

  const char* User() const { return user_.c_str(); }
  // Sent as the FTP PASS argument and as the handshake authorisers' explicit
  // identity; never logged.
  const char* Password() const { return password_.c_str(); }

 private:
  std::string user_;
  SecretTextC password_;
};
