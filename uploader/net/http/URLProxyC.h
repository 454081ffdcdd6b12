// The URL method: one protocol request with the redirections,
// authentication and reopen around it. URLProxyC::GetConnection turns the
// proxy settings' answer (URLProxySettingsC) into a request target and a
// pooled connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "uploader/net/streams/StreamC.h"

class URLC;
class PersistC;
class RequestOptionsC;
class CredentialC;

// A URL method: one request on a URL, seen by its owner (a directory) as a
// single stream. It chooses direct or proxied access, takes a pooled
// connection, makes the protocol request on it, follows redirections,
// answers authentication challenges with the session's authorisers and
// reopens once when a kept-alive connection closed under the response, or
// when a reused one was reset (or its pipe broken) before any byte of the
// answer arrived: a server, proxy or load balancer dropped it while idle.
// A Negotiate or NTLM handshake begun again after the server refused the
// first (the explicit identity) goes out on a new connection: servers
// bind the handshake, refused or not, to the connection.
// The owner gets every event except the statuses it handles (redirections,
// 401, 407) and learns of a failure through the error event. When the
// request goes out anew on a new inner stream, the owner hears the
// parameter event 0x40 with kParamRange (13): a body it sends starts again
// from its first byte.
//
// Redirections are followed while they stay sound: at most
// kMaxRedirects, only to http or https, never from https to http; any
// other ends the request with 0xE0500000 plus the status. A relative
// Location is resolved against the current URL. Challenges are answered
// only for the first URL's scheme, host and port (or the proxy it goes
// through), so a server that redirects elsewhere never receives the
// credentials meant for the first one; a redirection within that server
// keeps what it accepted (a Basic credential, or a new Negotiate token),
// so a body goes out once per hop.
class URLProxyC : public StreamC, public StreamWatcherC {
 public:
  static constexpr int32_t kMaxRedirects = 10;

  // url is copied; options and referer are borrowed (either may be null).
  URLProxyC(const URLC* url, StreamWatcherC* watcher, RequestOptionsC* options,
            const char* referer);
  ~URLProxyC() override;

  // A pooled connection for url, through the proxy its destination needs.
  // *target receives the request target: the URL without user and
  // password when a plain HTTP request goes to a proxy, else its path.
  static PersistC* GetConnection(std::string* target, URLC* url, const char* referer,
                                 RequestOptionsC* options, const CredentialC* serverCredential,
                                 const CredentialC* proxyCredential, int32_t* error);

  // The new inner stream on the current URL, or null with the reason kept
  // for PollOrFd: 0xE0500006 for a scheme this method does not serve, else
  // the error of the pool, the connection or the request.
  virtual StreamC* Open();
  // The protocol request on connection; host: the Host value (null: none).
  virtual StreamC* CreateMethod(PersistC* connection, const char* host, const char* target) = 0;

  // Opens a new inner stream when one is due (redirection, authentication,
  // reopen); -2 then, else -1.
  int PollOrFd(int mask) override;
  int GetParamCount(int code) override;
  const char* GetParam(int code, int index) override;
  // Destroys the inner stream.
  void Cancel() override;
  int64_t read(void* buffer, int64_t length) override;
  int64_t write(const void* buffer, int64_t length) override;
  bool Readable() override;
  bool Writable() override;

  // StreamWatcherC (the inner stream's events).
  void Notify(EventStreamC* stream, int event, long value) override;
  int GetWatchMask(EventStreamC* stream) override;
  using StreamC::Notify;

  const URLC* FirstURL() const { return first_; }
  const URLC* CurrentURL() const { return current_; }
  int32_t Status() const { return status_; }
  // True once the headers of the current answer have ended.
  bool AnswerHeadersEnded() const;
  // True once the headers of the current answer have ended without a
  // length: its body, if any, ends only where its connection does.
  bool AnswerEndsAtClose() const;
  // The length the current answer's headers named so far; -1 none.
  int64_t AnswerLength() const;
  int32_t RedirectCount() const { return redirects_; }
  // Whose answer the method holds: the proxy after a 407 (which a failed
  // answer to its challenge leaves), else the current URL's server. Null
  // for a 407 without a proxy.
  const URLC* Answerer() const;
  const CredentialC* ServerCredential() const { return serverCredential_; }
  const CredentialC* ProxyCredential() const { return proxyCredential_; }

 protected:
  // The common part of Open for the schemes of default port 80 and 443.
  StreamC* OpenHTTP();
  void DestroyInner();

  URLC* first_;
  URLC* current_;
  StreamC* inner_ = nullptr;
  RequestOptionsC* options_;
  std::optional<std::string> referer_;
  std::string challenge_;  // what FindChallenge found last
  CredentialC* serverCredential_ = nullptr;
  CredentialC* proxyCredential_ = nullptr;
  int32_t status_ = 0;
  bool reopen_ = false;
  bool reopenedAfterClose_ = false;
  bool freshConnection_ = false;  // the reopen takes a new connection
  int32_t phase_ = 0;             // 0 none, 1 answering the proxy, 2 the server after the proxy
  int32_t step_ = 0;              // credential kind of the last attempt
  bool redirectPending_ = false;
  // A redirection within the server that took the first Negotiate token:
  // the next request begins the handshake with a new one.
  bool renewNegotiate_ = false;
  int32_t redirects_ = 0;
  int32_t openError_ = 0;

 private:
  void TakeLocation();
  // True for a reset or broken pipe (code) on a reused connection before
  // any byte of the answer arrived.
  bool ResetBeforeAnswer(int32_t code) const;
  // True when a new request is due.
  bool EndOfResponse();
  bool Authenticate(bool forProxy);
  // The first challenge of kind among the response's (several may share
  // one header line); valid until the next call.
  const char* FindChallenge(bool forProxy, int32_t kind);
  bool TryAuthoriser(bool forProxy, int32_t kind, const char* challenge, int32_t* error);
  // The first URL's server, or the proxy it uses: the only parties that
  // are answered.
  bool MayAnswer(bool forProxy);
};
