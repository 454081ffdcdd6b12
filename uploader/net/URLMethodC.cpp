// The URL methods: redirections, authentication, reopen and the download
// rate limit around one protocol request.
#include "uploader/net/URLMethodC.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/text/CStrings.h"
#include "common/trace/TraceVarRefC.h"
#include "os/errors/Win32Error.h"
#include "os/status/StatusCodes.h"
#include "platform/net/NetIfC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/CredentialC.h"
#include "uploader/net/FileC.h"
#include "uploader/net/HTTPC.h"
#include "uploader/net/HTTPMethodC.h"
#include "uploader/net/PersistC.h"
#include "uploader/net/RequestOptionsC.h"
#include "uploader/net/URLC.h"

namespace {
TraceVarRefC g_proxyTrace("Communication/Network/Library/Detail/URL/Proxy");
TraceVarRefC g_getTrace("Communication/Network/Library/Detail/URL/Get");
TraceVarRefC g_putTrace("Communication/Network/Library/Detail/URL/Put");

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
  return strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// Scheme, host (ignoring case) and port.
bool SameServer(const URLC* a, const URLC* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return SameText(a->Scheme(), b->Scheme()) && SameText(a->Host(), b->Host()) &&
         a->Port() == b->Port();
}

NetIfC* RegisteredNetIf() { return StreamRegistryC::NetIf(); }

}  // namespace

URLProxyC::URLProxyC(const URLC* url, StreamWatcherC* watcher, RequestOptionsC* options,
                     const char* referer)
    : StreamC(watcher),
      first_(url != nullptr ? new URLC(*url) : new URLC()),
      current_(first_),
      options_(options),
      referer_(DuplicateCString(referer)) {
  NetTrace(g_proxyTrace, "URLProxyC::URLProxyC(%p, %p) @ %p\n",
           ArgListC().AddPointer(url).AddPointer(watcher).AddPointer(this));
}

URLProxyC::~URLProxyC() {
  NetTrace(g_proxyTrace, "URLProxyC::~URLProxyC() @ %p\n", ArgListC().AddPointer(this));
  NotifyDeleting();
  delete serverCredential_;
  delete proxyCredential_;
  DestroyInner();
  if (current_ != first_) delete current_;
  delete first_;
  FreeCString(referer_);
}

void URLProxyC::DestroyInner() {
  if (inner_ == nullptr) return;
  StreamC* inner = inner_;
  inner_ = nullptr;
  inner->SetWatcher(nullptr);
  inner->Destroy();
}

StreamC* URLProxyC::Open() {
  NetTrace(g_proxyTrace, "URLProxyC %p->Open()\n", ArgListC().AddPointer(this));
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
    const int32_t kind = options_->spaces.Find(*current_, &basic);
    if (kind == kCredBasic) {
      serverCredential_ = basic;
    } else if (kind == kCredNegotiate) {
      int32_t ignored = 0;
      (void)TryAuthoriser(false, kCredNegotiate, CredentialKindName(kCredNegotiate), &ignored);
    }
    if (serverCredential_ != nullptr) step_ = kind;
  }
  char* target = nullptr;
  int32_t error = 0;
  PersistC* connection = GetConnection(&target, current_, referer_, options_, serverCredential_,
                                       proxyCredential_, &error);
  const std::unique_ptr<char[]> ownedTarget(target);
  openError_ = error;
  if (connection != nullptr && (target == nullptr || error != 0)) {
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
      method = CreateMethod(connection, hostValue.c_str(), target);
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
  NetTrace(g_proxyTrace,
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

void URLProxyC::TakeLocation() {
  const char* location = inner_ != nullptr ? inner_->GetParam(kParamLocation, 0) : nullptr;
  if (location == nullptr) return;
  // A relative reference names a place on the current server.
  char* base = current_->Compose(true);
  char* resolved = ResolveURL(location, base, true);
  FreeCString(base);
  auto* next = new URLC(resolved != nullptr ? resolved : location, nullptr);
  FreeCString(resolved);
  bool downgrade = SameText(current_->Scheme(), "https") && SameText(next->Scheme(), "http");
  if (redirects_ >= kMaxRedirects || !IsHttpScheme(next->Scheme()) || downgrade) {
    // Not followed: the request ends with the redirection's status.
    NetTrace(g_proxyTrace, "URLProxyC %p: redirection %d to scheme \"%s\" not followed\n",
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
    step_ = 0;
    reopen_ = true;
    redirectPending_ = false;
    // A new host gets no old credential.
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
    NetTrace(g_proxyTrace, "URLProxyC %p: challenge of another server not answered\n",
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
      if (refused != nullptr) {
        // A server that refuses the sent token with a last token of its
        // own (a SPNEGO reject) instead of a bare challenge: the handshake
        // begins again as after a bare one, with the explicit identity.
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
  SetError(error);
  return false;
}

const char* URLProxyC::FindChallenge(bool forProxy, int32_t kind) {
  if (inner_ == nullptr) return nullptr;
  int code = forProxy ? kParamProxyAuthenticate : kParamWwwAuthenticate;
  int count = inner_->GetParamCount(code);
  for (int i = 0; i < count; ++i) {
    const char* value = inner_->GetParam(code, i);
    if (value != nullptr && CredentialKind(value) == kind) return value;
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
  NetTrace(g_proxyTrace, "URLProxyC %p: %s answer of kind \"%s\": %s (0x%08lx)\n",
           ArgListC().AddPointer(this).Add(forProxy ? "proxy" : "server")
               .Add(CredentialKindName(kind)).Add(*side != nullptr ? "credential" : "none")
               .Add(static_cast<uint32_t>(reason)));
  if (*side != nullptr) {
    if (restart) freshConnection_ = true;
    return true;
  }
  *error = reason != 0 ? reason : StatusError(status_);
  return false;
}

// --- URLGetC -----------------------------------------------------------------

URLGetC::URLGetC(const URLC* url, StreamWatcherC* watcher, RequestOptionsC* options,
                 const char* referer)
    : URLProxyC(url, watcher, options, referer) {
  NetTrace(g_getTrace, "URLGetC::URLGetC(%p, %p) @ %p\n",
           ArgListC().AddPointer(url).AddPointer(watcher).AddPointer(this));
  NetIfC* netIf = RegisteredNetIf();
  rate_ = netIf != nullptr ? netIf->GetMaxRate() : -1;
  inner_ = Open();
  error_ = openError_;
  if (inner_ != nullptr && error_ == 0) {
    StreamRegistryC::Add(this);
    (void)SetParam(kStreamParamTimeout, "True");
  } else {
    DestroyInner();
  }
}

URLGetC::~URLGetC() {
  NetTrace(g_getTrace, "URLGetC::~URLGetC() @ %p\n", ArgListC().AddPointer(this));
  StreamRegistryC::Remove(this);
}

StreamC* URLGetC::Open() {
  NetTrace(g_getTrace, "URLGetC %p->Open()\n", ArgListC().AddPointer(this));
  StreamC* stream = nullptr;
  if (!current_->IsSupportedScheme()) {
    openError_ = kNetErrUnsupportedScheme;
    return nullptr;
  }
  uint16_t port = current_->DefaultPort();
  if (port == 80 || port == 443) {
    stream = OpenHTTP();
  } else if (SameText(current_->Scheme(), "file") &&
             (current_->Host() == nullptr || *current_->Host() == '\0')) {
    char* local = current_->ToLocalPath();
    stream = new InputFileC(local, options_);
    FreeCString(local);
    openError_ = stream->GetError();
    if (openError_ != 0) {
      stream->Destroy();
      stream = nullptr;
    }
  } else {
    // FTP downloads (and "file" with a host) come with the FTP client.
    openError_ = kNetErrUnsupportedScheme;
    return nullptr;
  }
  windowStart_ = 0;
  if (stream != nullptr) {
    stream->SetWatcher(this);
    if (resumeOffset_ != 0) {
      (void)stream->SetParam(kParamRange, reinterpret_cast<const char*>(&resumeOffset_));
    }
  }
  return stream;
}

StreamC* URLGetC::CreateMethod(PersistC* connection, const char* host, const char* target) {
  return new HTTPGetC(static_cast<HTTPC*>(connection), host, target, this);
}

void URLGetC::RefreshRate() {
  NetIfC* netIf = RegisteredNetIf();
  rate_ = netIf != nullptr ? netIf->GetMaxRate() : -1;
}

uint32_t URLGetC::Allowance() const {
  if (rate_ == 0) return 0;
  uint32_t rate = static_cast<uint32_t>(rate_);
  uint32_t window = static_cast<uint32_t>(window_);
  if (rate >= 0xFFFFFFFFu / window) return 0xFFFFFFFFu;
  uint32_t budget = window * rate;
  return used_ < budget ? budget - used_ : 0;
}

int URLGetC::PollOrFd(int mask) {
  int result = URLProxyC::PollOrFd(mask);
  uint32_t now = StreamRegistryC::GetPollTime();
  if (lastTick_ < now) {
    // A one-second tick that keeps a throttled transfer alive.
    lastTick_ = now;
    StreamC::Notify(kStreamEventParam, kStreamParamTimeout);
    RestartTimeout();
  }
  RefreshRate();
  if (rate_ == 0) {
    if (error_ == 0) SetError(kNetErrRateZero);
    return kPollAgain;
  }
  uint32_t rate = static_cast<uint32_t>(rate_);
  uint32_t window = static_cast<uint32_t>(window_);
  if (rate < 0xFFFFFFFFu / window) {
    if (windowStart_ == 0) {
      used_ = (window - 1) * rate;
      windowStart_ = now;
    } else if (now >= windowStart_ + 1) {
      uint32_t elapsed = now - windowStart_;
      if (elapsed > window) elapsed = window;
      if (used_ < window * rate - rate / 4) used_ = window * rate - rate / 4;
      used_ = static_cast<uint32_t>(static_cast<uint64_t>(window - elapsed) * used_ / window);
      windowStart_ = now;
    }
  }
  return result;
}

int64_t URLGetC::read(void* buffer, int64_t length) {
  uint32_t allowance = Allowance();
  if (allowance < 100) allowance = 100;
  NetIfC* netIf = RegisteredNetIf();
  int32_t timeout = netIf != nullptr ? netIf->GetTimeout() : 0;
  if (timeout > 0 && rate_ > 0 &&
      allowance / static_cast<uint32_t>(timeout) > static_cast<uint32_t>(rate_) / 2) {
    allowance = static_cast<uint32_t>(timeout) * static_cast<uint32_t>(rate_) / 2;
  }
  if (length > 0 && static_cast<uint64_t>(length) > allowance) length = allowance;
  int64_t count = URLProxyC::read(buffer, length);
  if (count > 0) used_ += static_cast<uint32_t>(count);
  return count;
}

int64_t URLGetC::write(const void* /*buffer*/, int64_t /*length*/) {
  SetError(kNetErrReadOnlyStream);
  return -1;
}

int64_t URLGetC::GetLength() { return inner_ != nullptr ? inner_->GetLength() : -1; }

bool URLGetC::SetParam(int code, const char* value) {
  if (code == kParamRange && value != nullptr) {
    memcpy(&resumeOffset_, value, sizeof resumeOffset_);
  }
  if (code == kStreamParamTimeout && inner_ == nullptr) return StreamC::SetParam(code, value);
  return inner_ != nullptr && inner_->SetParam(code, value);
}

int URLGetC::GetWatchMask(EventStreamC* stream) {
  int mask = URLProxyC::GetWatchMask(stream);
  if ((mask & kStreamEventReadable) != 0 && Allowance() == 0) {
    mask = (mask & ~kStreamEventReadable) | kStreamMaskNoRead;
  }
  return mask;
}

// --- URLMethodC, URLUploadC ---------------------------------------------------

URLMethodC::URLMethodC(const URLC* url, const char* method, StreamWatcherC* watcher,
                       RequestOptionsC* options, const char* referer, int64_t length,
                       const char* contentType)
    : URLProxyC(url, watcher, options, referer),
      method_(DuplicateCString(method)),
      length_(length),
      contentType_(DuplicateCString(contentType)) {
  NetTrace(g_putTrace, "URLMethodC::URLMethodC(%p, %s, %p) @ %p\n",
           ArgListC().AddPointer(url).Add(method).AddPointer(watcher).AddPointer(this));
  reopen_ = true;
  StreamRegistryC::Add(this);
}

URLMethodC::~URLMethodC() {
  NetTrace(g_putTrace, "URLMethodC::~URLMethodC() @ %p\n", ArgListC().AddPointer(this));
  StreamRegistryC::Remove(this);
  FreeCString(method_);
  FreeCString(contentType_);
}

StreamC* URLMethodC::CreateMethod(PersistC* connection, const char* host, const char* target) {
  return new HTTPMethodC(static_cast<HTTPC*>(connection), method_, host, target, this, length_,
                         contentType_);
}

URLUploadC::URLUploadC(const URLC* url, const char* method, StreamWatcherC* watcher,
                       int64_t length, const char* contentType, RequestOptionsC* options,
                       const char* referer)
    : URLMethodC(url, method, watcher, options, referer, length, contentType) {
  NetTrace(g_putTrace, "URLUploadC::URLUploadC(%p, %s, %p) @ %p\n",
           ArgListC().AddPointer(url).Add(method).AddPointer(watcher).AddPointer(this));
}

URLUploadC::~URLUploadC() {
  NetTrace(g_putTrace, "URLUploadC::~URLUploadC() @ %p\n", ArgListC().AddPointer(this));
}

StreamC* URLUploadC::CreateMethod(PersistC* connection, const char* host, const char* target) {
  return new HTTPPutC(static_cast<HTTPC*>(connection), method_, host, target, length_,
                      contentType_, this);
}

int64_t URLUploadC::GetLength() { return inner_ != nullptr ? inner_->GetLength() : -1; }

bool URLUploadC::SetLength(int64_t length) {
  length_ = length;
  return inner_ == nullptr || inner_->SetLength(length);
}

bool URLUploadC::SetParam(int code, const char* value) {
  if (inner_ == nullptr) return false;
  if (code == kParamContentType) {
    FreeCString(contentType_);
    contentType_ = DuplicateCString(value);
  }
  return inner_->SetParam(code, value);
}
