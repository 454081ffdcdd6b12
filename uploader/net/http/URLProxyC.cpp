// The URL proxy: one protocol request with the redirections,
// authentication and reopen around it.
#include "uploader/net/http/URLProxyC.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/text/CStrings.h"
#include "common/trace/TraceVarRefC.h"
#include "os/errors/Win32Error.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"
#include "platform/net/InetAddressC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/http/HTTPC.h"
#include "uploader/net/http/HTTPMethodC.h"
#include "uploader/net/streams/FileC.h"
#include "uploader/net/streams/PersistC.h"
#include "uploader/net/streams/StreamC.h"
#include "uploader/net/url/URLC.h"
#include "uploader/net/url/URLProxySettingsC.h"

namespace {
TraceVarRefC g_proxyTrace("Communication/Network/Library/Basic/PersistentConnections");

TraceVarRefC g_urlTrace("Communication/Network/Library/Detail/URL/Proxy");

int32_t StatusError(int32_t status) {
  return static_cast<int32_t>(static_cast<uint32_t>(kNetErrHttpStatus) |
                              (static_cast<uint32_t>(status) & 0xFFFF));
}

bool IsRedirect(int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307;
}

bool IsHttpScheme(const char* scheme) {
  return scheme != nullptr && (strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0);
}

bool SameText(const char* a, const char* b) {
  return EqualsIgnoringAsciiCase(a != nullptr ? a : "", b != nullptr ? b : "");
}

// Scheme, host (ignoring case) and port.
bool SameServer(const URLC* a, const URLC* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return SameText(a->Scheme(), b->Scheme()) && SameText(a->Host(), b->Host()) &&
         a->Port() == b->Port();
}

NetTargetT TargetOf(const URLC* url) {
  NetTargetT target;
  target.scheme = url->Scheme() != nullptr ? url->Scheme() : "";
  target.host = url->Host();
  target.port = url->Port();
  target.defaultPort = url->DefaultPort();
  target.user = url->User();
  return target;
}
}  // namespace

PersistC* URLProxyC::GetConnection(std::string* target, URLC* url, const char* referer,
                                   RequestOptionsC* options, const CredentialC* serverCredential,
                                   const CredentialC* proxyCredential, int32_t* error) {
  URLC* proxy = URLProxySettingsC::GetInstance()->LookupProxy(url);
  if (proxy != nullptr && url->DefaultPort() == 80) {
    // The absolute form for the proxy; credentials travel only in the
    // Authorization headers, never in the request line.
    URLC bare(*url);
    bare.SetUser(nullptr);
    bare.SetPassword(nullptr);
    char* composed = bare.Compose(false);
    *target = composed != nullptr ? composed : "";
    FreeCString(composed);
  } else {
    *target = url->Path() != nullptr ? url->Path() : "/";
  }
  NetTrace(g_proxyTrace, "%.12T: Connection to \"%s:%d\" %s a proxy\n",
           ArgListC()
               .Add(url->Host())
               .Add(static_cast<int>(url->Port()))
               .Add(proxy != nullptr ? "requires" : "does not need"));
  NetTargetT server = TargetOf(url);
  NetTargetT via;
  if (proxy != nullptr) via = TargetOf(proxy);
  return GetPersistentConnectionPool()->GetStream(server, proxy != nullptr ? &via : nullptr,
                                                  referer, options, serverCredential,
                                                  proxyCredential, MakeHTTPConnection, error);
}

// --- URLProxyC: redirections, authentication and reopen around one
// protocol request ---------------------------------------------------------

URLProxyC::URLProxyC(const URLC* url, StreamWatcherC* watcher, RequestOptionsC* options,
                     const char* referer)
    : StreamC(watcher),
      first_(url != nullptr ? new URLC(*url) : new URLC()),
      current_(first_),
      options_(options),
      referer_(OptionalText(referer)) {
  NetTrace(g_urlTrace, "URLProxyC::URLProxyC(%p, %p) @ %p\n",
           ArgListC().AddPointer(url).AddPointer(watcher).AddPointer(this));
}

URLProxyC::~URLProxyC() {
  NetTrace(g_urlTrace, "URLProxyC::~URLProxyC() @ %p\n", ArgListC().AddPointer(this));
  NotifyDeleting();
  delete serverCredential_;
  delete proxyCredential_;
  DestroyInner();
  if (current_ != first_) delete current_;
  delete first_;
}

void URLProxyC::DestroyInner() {
  if (inner_ == nullptr) return;
  StreamC* inner = inner_;
  inner_ = nullptr;
  inner->SetWatcher(nullptr);
  inner->Destroy();
}

StreamC* URLProxyC::Open() {
  NetTrace(g_urlTrace, "URLProxyC %p->Open()\n", ArgListC().AddPointer(this));
  uint16_t port = current_->DefaultPort();
  if (port != 80 && port != 443) {
    openError_ = kNetErrUnsupportedScheme;
    return nullptr;
  }
  return OpenHTTP();
}

StreamC* URLProxyC::OpenHTTP() {
  openError_ = 0;
  if (serverCredential_ == nullptr && step_ == 0 && options_ != nullptr &&
      SameServer(current_, first_)) {
    // A space of the server that accepted a credential of this session:
    // one goes with the request from the start, so a body goes once.
    CredentialC* basic = nullptr;
    int32_t kind = options_->spaces.Find(*current_, &basic);
    if (kind == kCredNone && renewNegotiate_) kind = kCredNegotiate;
    if (kind == kCredBasic) {
      serverCredential_ = basic;
    } else if (kind == kCredNegotiate) {
      int32_t ignored = 0;
      (void)TryAuthoriser(false, kCredNegotiate, CredentialKindName(kCredNegotiate), &ignored);
    }
    if (serverCredential_ != nullptr) step_ = kind;
  }
  renewNegotiate_ = false;
  std::string target;
  int32_t error = 0;
  PersistC* connection = GetConnection(&target, current_, TextOrNull(referer_), options_,
                                       serverCredential_, proxyCredential_, &error);
  openError_ = error;
  if (connection != nullptr && error != 0) {
    connection->Destroy();
    connection = nullptr;
  }
  StreamC* method = nullptr;
  if (connection != nullptr) {
    int32_t connectionError = connection->GetError();
    if (connectionError == 0) {
      // The Host value is the URL's authority: an IPv6 literal in brackets.
      std::string hostValue = current_->Host() != nullptr ? current_->Host() : "";
      if (hostValue.find(':') != std::string::npos) hostValue = "[" + hostValue + "]";
      if (current_->Port() != current_->DefaultPort()) {
        hostValue += ":" + std::to_string(current_->Port());
      }
      method = CreateMethod(connection, hostValue.c_str(), target.c_str());
      if (method == nullptr) {
        connection->Destroy();
      } else if ((openError_ = method->GetError()) != 0) {
        method->Destroy();
        method = nullptr;
      }
    } else {
      openError_ = connectionError;
      connection->Destroy();
    }
  }
  if (method != nullptr) method->SetWatcher(this);
  return method;
}

int URLProxyC::PollOrFd(int /*mask*/) {
  if (!reopen_) return kPollNothing;
  reopen_ = false;
  bool again = inner_ != nullptr;
  PersistC* stale = nullptr;
  if (freshConnection_) {
    // A server that binds a handshake to its connection keeps the refused
    // one there: the new identity's handshake needs a connection of its own.
    freshConnection_ = false;
    if (auto* method = dynamic_cast<HTTPMethodC*>(inner_)) stale = method->Connection();
  }
  DestroyInner();
  if (stale != nullptr) stale->Destroy();
  status_ = 0;
  inner_ = Open();
  if (inner_ == nullptr) {
    SetError(openError_ != 0 ? openError_ : kNetErrUnknown);
  } else if (again) {
    // The request goes out anew: an owner that sends a body starts it
    // again from its first byte.
    StreamC::Notify(kStreamEventParam, kParamRange);
  }
  return kPollAgain;
}

int URLProxyC::GetParamCount(int code) {
  return inner_ != nullptr ? inner_->GetParamCount(code) : 0;
}

const char* URLProxyC::GetParam(int code, int index) {
  return inner_ != nullptr ? inner_->GetParam(code, index) : nullptr;
}

void URLProxyC::Cancel() { DestroyInner(); }

int64_t URLProxyC::read(void* buffer, int64_t length) {
  return inner_ != nullptr ? inner_->read(buffer, length) : -1;
}

int64_t URLProxyC::write(const void* buffer, int64_t length) {
  return inner_ != nullptr ? inner_->write(buffer, length) : -1;
}

bool URLProxyC::Readable() { return inner_ != nullptr && inner_->Readable(); }
bool URLProxyC::Writable() { return inner_ != nullptr && inner_->Writable(); }

int URLProxyC::GetWatchMask(EventStreamC* /*stream*/) {
  int owner = watcher_ != nullptr ? watcher_->GetWatchMask(this) : 0;
  return owner | 0x71;
}

void URLProxyC::Notify(EventStreamC* /*stream*/, int event, long value) {
  NetTrace(g_urlTrace,
           value < 0 ? "URLProxyC %p->Notify(%x, 0x%lx)\n" : "URLProxyC %p->Notify(%x, %ld)\n",
           ArgListC().AddPointer(this).Add(event).Add(value));
  switch (event) {
    case kStreamEventConnected:
      status_ = static_cast<int32_t>(value);
      reopenedAfterClose_ = false;
      if (status_ != 401 && serverCredential_ != nullptr && options_ != nullptr &&
          SameServer(current_, first_)) {
        options_->spaces.Accept(*current_, *serverCredential_);
      }
      if (IsRedirect(status_) || status_ == 401 || status_ == 407) return;
      break;
    case kStreamEventStatus:
      // A kept-alive connection the server had closed (before any status
      // line) or reset (before any byte of the answer) gives way once to a
      // new one; a close after a status line is the answer's own failure.
      // The inner stream is replaced at the next poll: what else fails in
      // it (a reset connection reads as closed next) is not the request's.
      if (reopen_) return;
      if (((static_cast<int32_t>(value) == kNetErrConnectionClosed && status_ == 0) ||
           ResetBeforeAnswer(static_cast<int32_t>(value))) &&
          !reopenedAfterClose_) {
        reopen_ = true;
        reopenedAfterClose_ = true;
        return;
      }
      break;
    case kStreamEventEnd:
      // A connection that ends before any status line is not a response:
      // the connection's error (closed under the response) follows.
      if (status_ == 0 && IsHttpScheme(current_->Scheme())) return;
      if (inner_ != nullptr) (void)inner_->SetParam(kStreamParamTimeout, "False");
      if (EndOfResponse()) return;
      break;
    case kStreamEventParam:
      if (value == kParamLocation && IsRedirect(status_)) TakeLocation();
      break;
    default:
      break;
  }
  StreamC::Notify(event, value);
}

bool URLProxyC::ResetBeforeAnswer(int32_t code) const {
  if (code != HresultFromWin32(kWsaEConnReset) && code != HresultFromWin32(kWsaEConnAborted)) {
    return false;
  }
  auto* method = dynamic_cast<HTTPMethodC*>(inner_);
  const HTTPC* connection = method != nullptr ? method->Connection() : nullptr;
  return connection != nullptr && connection->Reused() && !connection->AnswerStarted();
}

bool URLProxyC::AnswerHeadersEnded() const {
  auto* method = dynamic_cast<HTTPMethodC*>(inner_);
  const HTTPC* connection = method != nullptr ? method->Connection() : nullptr;
  return connection != nullptr && connection->HeadersEnded();
}

bool URLProxyC::AnswerEndsAtClose() const {
  auto* method = dynamic_cast<HTTPMethodC*>(inner_);
  HTTPC* connection = method != nullptr ? method->Connection() : nullptr;
  return connection != nullptr && connection->HeadersEnded() && connection->GetLength() < 0;
}

int64_t URLProxyC::AnswerLength() const {
  auto* method = dynamic_cast<HTTPMethodC*>(inner_);
  HTTPC* connection = method != nullptr ? method->Connection() : nullptr;
  return connection != nullptr ? connection->GetLength() : -1;
}

void URLProxyC::TakeLocation() {
  const char* location = inner_ != nullptr ? inner_->GetParam(kParamLocation, 0) : nullptr;
  if (location == nullptr) return;
  // A relative reference names a place on the current server.
  char* base = current_->Compose(true);
  char* resolved = ResolveURL(location, base, true);
  FreeCString(base);
  auto* next = new URLC(resolved != nullptr ? resolved : location, nullptr);
  FreeCString(resolved);
  bool downgrade = current_->HasScheme("https") && next->HasScheme("http");
  if (redirects_ >= kMaxRedirects || !IsHttpScheme(next->Scheme()) || downgrade) {
    // Not followed: the request ends with the redirection's status.
    NetTrace(g_urlTrace, "URLProxyC %p: redirection %d to scheme \"%s\" not followed\n",
             ArgListC().AddPointer(this).Add(redirects_ + 1).Add(next->Scheme()));
    delete next;
    return;
  }
  ++redirects_;
  redirectPending_ = true;
  if (current_ != first_) delete current_;
  current_ = next;
}

bool URLProxyC::EndOfResponse() {
  if (redirectPending_) {
    reopen_ = true;
    redirectPending_ = false;
    // A redirection within the first URL's server (scheme, host and port)
    // keeps answering it as it accepted, so each hop's body goes out once:
    // a Basic credential goes again as it is, and a Negotiate handshake
    // whose first token was taken begins with a new token (NTLM binds to
    // the connection, which the pool keeps). Another server gets no old
    // credential. The proxy let the request through: its handshake is
    // done (NTLM's bound to the connection), and its last token is never
    // sent again unasked; it answers a challenge of the proxy's anew.
    delete proxyCredential_;
    proxyCredential_ = nullptr;
    const int32_t accepted = serverCredential_ != nullptr && SameServer(current_, first_)
                                 ? serverCredential_->GetKind()
                                 : kCredNone;
    renewNegotiate_ = accepted == kCredNegotiate;
    if (accepted == kCredBasic) return true;
    step_ = 0;
    delete serverCredential_;
    serverCredential_ = nullptr;
    return true;
  }
  if (status_ == 401 || status_ == 407) {
    if (options_ != nullptr) {
      if (Authenticate(status_ == 407)) {
        reopen_ = true;
        return true;
      }
      return false;
    }
  }
  if (IsRedirect(status_) || status_ == 401 || status_ == 407) SetError(StatusError(status_));
  return false;
}

const URLC* URLProxyC::Answerer() const {
  if (status_ == 407) return URLProxySettingsC::GetInstance()->LookupProxy(current_);
  return current_;
}

bool URLProxyC::MayAnswer(bool forProxy) {
  if (SameServer(current_, first_)) return true;
  if (!forProxy) return false;
  URLProxySettingsC* settings = URLProxySettingsC::GetInstance();
  return SameServer(settings->LookupProxy(current_), settings->LookupProxy(first_));
}

bool URLProxyC::Authenticate(bool forProxy) {
  int32_t error = kNetErrNoAuthoriser;
  if (forProxy && phase_ == 0) {
    phase_ = 1;
  } else if (!forProxy && phase_ == 1) {
    step_ = 0;
    phase_ = 2;
  }
  if (!MayAnswer(forProxy)) {
    NetTrace(g_urlTrace, "URLProxyC %p: challenge of another server not answered\n",
             ArgListC().AddPointer(this));
    step_ = 0;
    SetError(StatusError(status_));
    return false;
  }
  if (step_ == kCredNegotiate || step_ == kCredNTLM) {
    const char* challenge = FindChallenge(forProxy, step_ + 1);
    if (challenge != nullptr) {
      error = StatusError(status_);
      CredentialC* sent = forProxy ? proxyCredential_ : serverCredential_;
      std::unique_ptr<CredentialC> refused(
          sent != nullptr && step_ == kCredNegotiate ? sent->Clone() : nullptr);
      if (TryAuthoriser(forProxy, step_ + 1, challenge, &error)) return true;
      if (refused != nullptr && error != kNetErrMalformedNtlmChallenge &&
          error != kNetErrNegotiateBareNtlm) {
        // A server that refuses the sent token with a last token of its
        // own (a SPNEGO reject) instead of a bare challenge: the handshake
        // begins again as after a bare one, with the explicit identity.
        // A malformed challenge, or a bare NTLM one in a Negotiate
        // exchange, ends the exchange.
        (forProxy ? proxyCredential_ : serverCredential_) = refused.release();
        if (TryAuthoriser(forProxy, kCredNegotiate, CredentialKindName(kCredNegotiate), &error)) {
          return true;
        }
      }
    }
  }
  static const int32_t kOrder[] = {kCredNegotiate, kCredNTLM, kCredBasic};
  for (int32_t kind : kOrder) {
    if (error != kNetErrNoAuthoriser) break;
    const char* challenge = FindChallenge(forProxy, kind);
    if (challenge == nullptr) continue;
    step_ = kind;
    if (TryAuthoriser(forProxy, kind, challenge, &error)) return true;
  }
  if (error == kNetErrNoAuthoriser) step_ = 0;
  if (error == kNetErrNoCredentialForServer && !forProxy &&
      FindChallenge(false, kCredNegotiate) != nullptr &&
      FindChallenge(false, kCredNTLM) == nullptr && FindChallenge(false, kCredBasic) == nullptr) {
    // A server that takes Negotiate alone asks for a Kerberos ticket (a
    // configured user and password serve only as the login that gets one
    // from the realm's KDC), not for a pair it takes itself.
    error = kNetErrServerAsksTicket;
  }
  SetError(error);
  return false;
}

const char* URLProxyC::FindChallenge(bool forProxy, int32_t kind) {
  if (inner_ == nullptr) return nullptr;
  int code = forProxy ? kParamProxyAuthenticate : kParamWwwAuthenticate;
  int count = inner_->GetParamCount(code);
  for (int i = 0; i < count; ++i) {
    for (std::string& challenge : SplitChallenges(inner_->GetParam(code, i))) {
      if (CredentialKind(challenge.c_str()) == kind) {
        challenge_ = std::move(challenge);
        return challenge_.c_str();
      }
    }
  }
  return nullptr;
}

bool URLProxyC::TryAuthoriser(bool forProxy, int32_t kind, const char* challenge, int32_t* error) {
  const URLC* target = current_;
  if (forProxy) target = URLProxySettingsC::GetInstance()->LookupProxy(current_);
  if (target == nullptr) {
    *error = kNetErrNoAuthTarget;
    return false;
  }
  AuthoriserC* authoriser = options_->FindAuthoriser(kind);
  if (authoriser == nullptr) {
    *error = kNetErrNoAuthoriser;
    return false;
  }
  AuthScopeC scope(challenge, target->Host(), target->Port(),
                   forProxy ? AuthScopeC::kProxy : AuthScopeC::kServer);
  CredentialC** side = forProxy ? &proxyCredential_ : &serverCredential_;
  CredentialC* previous = *side;
  *side = nullptr;
  int32_t reason = 0;
  // A handshake begun again after a sent one was refused carries an
  // explicit identity.
  bool restart = previous != nullptr && (kind == kCredNegotiate || kind == kCredNTLM);
  *side = authoriser->CreateCredential(kind, &scope, &reason, previous);
  NetTrace(g_urlTrace, "URLProxyC %p: %s answer of kind \"%s\": %s (0x%08lx)\n",
           ArgListC()
               .AddPointer(this)
               .Add(forProxy ? "proxy" : "server")
               .Add(CredentialKindName(kind))
               .Add(*side != nullptr ? "credential" : "none")
               .Add(static_cast<uint32_t>(reason)));
  if (*side != nullptr) {
    if (restart) freshConnection_ = true;
    return true;
  }
  *error = reason != 0 ? reason : StatusError(status_);
  return false;
}
