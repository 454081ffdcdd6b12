#include "uploader/net/http/HTTPC.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/trace/TraceVarRefC.h"
#include "os/status/StatusCodes.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/streams/BufferedStreamC.h"
#include "uploader/net/streams/PendingRequest.h"
#include "uploader/net/streams/SocketC.h"
#include "uploader/net/tls/SSLStreamC.h"

namespace {
TraceVarRefC g_httpTrace("Communication/Network/Library/Detail/HTTP");

// The longest response line taken: room for a header carrying the largest
// security token (65535 bytes, Base64 encoded) many times over; a longer
// line makes the response malformed rather than fill memory.
constexpr size_t kMaxResponseLine = 256 * 1024;
// What one response's status line and headers may hold at most: header
// lines (known or not) and bytes. Past either the response is malformed,
// so a server cannot make the client keep or parse without end.
constexpr int32_t kMaxHeaderLines = 1000;
constexpr int64_t kMaxHeaderBytes = 1024 * 1024;

struct HeaderInfoT {
  const char* name;
  int32_t announceCode;  // 0x40 with this code; 0: event 8 with the index
  int32_t readCode;      // GetParam code that reads the values; 0 none
};

// Sorted ignoring case: found by binary search.
constexpr HeaderInfoT kHeaders[kHttpHeaderCount + 1] = {
    {"", 0, 0},
    {"Accept", 0, 0},
    {"Accept-Encoding", 0, 0},
    {"Accept-Ranges", 0, 0},
    {"Allow", kParamAllow, kParamAllow},
    {"Allow-rename", 0, 0},
    {"Authorization", kParamAuthorization, kParamAuthorization},
    {"Cache-control", 0, 0},
    {"Connection", kParamConnection, kParamConnection},
    {"Content-Encoding", kParamContentEncoding, kParamContentEncoding},
    {"Content-Length", kParamLength, 0},
    {"Content-Location", 0, 0},
    {"Content-Range", kParamRange, 0},
    {"Content-Type", kParamContentType, kParamContentType},
    {"Date", kParamDate, 0},
    {"Depth", 0, 0},
    {"Destination", 0, 0},
    {"ETag", 0, 0},
    {"Expires", 0, 0},
    {"From", 0, 0},
    {"Host", 0, 0},
    {"If-Modified-Since", 0, 0},
    {"Keep-Alive", 0, 0},
    {"Last-Modified", kParamLastModified, kParamLastModified},
    {"Location", kParamLocation, kParamLocation},
    {"MIME-Version", 0, 0},
    {"Overwrite", 0, 0},
    {"Pragma", 0, 0},
    {"Proxy-Authenticate", kParamProxyAuthenticate, kParamProxyAuthenticate},
    {"Proxy-Authorization", 0, 0},
    {"Proxy-Connection", kParamProxyConnection, kParamProxyConnection},
    {"Proxy-Support", 0, kParamProxySupport},
    {"Range", 0, 0},
    {"Referer", 0, 0},
    {"Server", 0, 0},
    {"Set-Cookie", 0, 0},
    {"User-Agent", 0, 0},
    {"WWW-Authenticate", kParamWwwAuthenticate, kParamWwwAuthenticate},
};

constexpr int32_t kAccept = 1;
constexpr int32_t kAuthorization = 6;
constexpr int32_t kConnection = 8;
constexpr int32_t kContentLength = 10;
constexpr int32_t kDepth = 15;
constexpr int32_t kDestination = 16;
constexpr int32_t kOverwrite = 26;
constexpr int32_t kPragma = 27;
constexpr int32_t kProxyAuthorization = 29;
constexpr int32_t kProxyConnection = 30;
constexpr int32_t kReferer = 33;
constexpr int32_t kUserAgent = 36;

int32_t HeaderForReadCode(int code) {
  for (int32_t i = 1; i <= kHttpHeaderCount; ++i) {
    if (kHeaders[i].readCode == code) return i;
  }
  return 0;
}

// The Connection header is a list of tokens, in one line or several
// (squid answers "Connection: Proxy-support" and "Connection: keep-alive"):
// kept alive when one token is "Keep-Alive" and none is "close".
bool KeepsAlive(const HTTPHeaderValuesC& values) {
  bool keep = false;
  for (int32_t i = 0; i < values.Count(); ++i) {
    for (const char* p = values.Get(i); *p != '\0';) {
      p += strspn(p, " \t,");
      size_t length = strcspn(p, ",");
      const char* next = p + length;
      while (length > 0 && (p[length - 1] == ' ' || p[length - 1] == '\t')) --length;
      if (length == 5 && strncasecmp(p, "close", 5) == 0) return false;
      if (length == 10 && strncasecmp(p, "Keep-Alive", 10) == 0) keep = true;
      p = next;
    }
  }
  return keep;
}

bool IsAccepted(int32_t status) {
  switch (status) {
    case 200:
    case 201:
    case 202:
    case 203:
    case 204:
    case 206:
    case 207:
    case 301:
    case 302:
    case 303:
    case 304:
    case 307:
    case 401:
    case 407:
      return true;
    default:
      return false;
  }
}
}  // namespace

const char* HTTPHeaderName(int32_t index) {
  return index >= 1 && index <= kHttpHeaderCount ? kHeaders[index].name : nullptr;
}

int32_t FindHTTPHeader(const char* line) {
  // The name is the text before the first ':'; a line without one names no
  // header. Comparing whole names keeps a name that is the start of the
  // next ones ("Accept", "Allow") reachable, which a comparison over the
  // table name's length followed by a ':' test does not.
  const char* colon = strchr(line, ':');
  if (colon == nullptr) return 0;
  size_t lineLength = static_cast<size_t>(colon - line);
  int32_t low = 1;
  int32_t high = kHttpHeaderCount;
  while (low <= high) {
    int32_t middle = (low + high) / 2;
    const char* name = kHeaders[middle].name;
    size_t length = strlen(name);
    int compare = strncasecmp(line, name, lineLength < length ? lineLength : length);
    if (compare == 0) compare = lineLength < length ? -1 : lineLength > length ? 1 : 0;
    if (compare == 0) return middle;
    if (compare < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return 0;
}

HTTPC::HTTPC(StreamC* inner, const NetTargetT* target, bool viaProxy, StreamWatcherC* watcher,
             const char* referer, RequestOptionsC* options, const CredentialC* serverCredential,
             const CredentialC* proxyCredential, const char* connectionValue)
    : PersistC(target, watcher),
      RequestCredentialsC(options, serverCredential, proxyCredential),
      inner_(inner),
      referer_(referer),
      connectionValue_(connectionValue),
      viaProxy_(viaProxy) {
  // A connection to an HTTP proxy is keyed as HTTP.
  if (key_.defaultPort != 443) key_.defaultPort = 80;
  if (inner_ != nullptr) {
    headers_ = std::make_unique<HTTPHeaderValuesC[]>(kHttpHeaderCount + 2);
    inner_->SetWatcher(this);
    StreamRegistryC::Add(this);
  }
  NetTrace(g_httpTrace, "HTTPC::HTTPC(%p, %p {%s:%d}, %p, \"%s\", %p, %p, %p, \"%s\") @ %p\n",
           ArgListC()
               .AddPointer(inner)
               .AddPointer(target)
               .Add(key_.host.c_str())
               .Add(static_cast<int>(key_.port))
               .AddPointer(watcher)
               .Add(referer)
               .AddPointer(options)
               .AddPointer(serverCredential)
               .AddPointer(proxyCredential)
               .Add(connectionValue)
               .AddPointer(this));
}

HTTPC::~HTTPC() {
  NetTrace(g_httpTrace, "HTTPC::~HTTPC() @ %p\n", ArgListC().AddPointer(this));
  NotifyDeleting();
  if (PersistentConnectionPoolC* pool = ExistingPersistentConnectionPool()) pool->Remove(this);
  headers_.reset();
  if (inner_ != nullptr) {
    StreamRegistryC::Remove(this);
    inner_->Destroy();
  }
}

void HTTPC::Reset(const char* referer, RequestOptionsC* options,
                  const CredentialC* serverCredential, const CredentialC* proxyCredential,
                  const char* connectionValue) {
  SetRequest(options, serverCredential, proxyCredential);
  referer_ = referer;
  connectionValue_ = connectionValue;
  // A refused status of the former request is not this request's.
  error_ = 0;
  status_ = 0;
  responseLength_ = -1;
  requestLength_ = -1;
  responseRead_ = 0;
  requestWritten_ = 0;
  if (headers_ != nullptr) {
    for (int32_t i = 0; i < kHttpHeaderCount + 2; ++i) headers_[i].Clear();
  }
  strcpy(bodyMode_, "TRUE");
  partialLine_.clear();
}

void HTTPC::StartRequest() {
  state_ = kWriteHeaders;
  headerLines_ = 0;
  headerBytes_ = 0;
  answerStarted_ = false;
  headersEnded_ = false;
  answerHasNoBody_ = false;
  (void)inner_->SetParam(kParamRawMode, "False");
  (void)inner_->SetParam(kStreamParamTimeout, "True");
}

void HTTPC::AwaitStatus() {
  state_ = kWaitStatus;
  PendingRequestDataSent();
  // From here the status line and the headers must come within the
  // response deadline, however slowly the server trickles them.
  (void)inner_->SetParam(kParamResponseDeadline, "True");
}

void HTTPC::BecomeIdle() {
  state_ = kIdle;
  if (inner_ != nullptr) (void)inner_->SetParam(kParamResponseDeadline, "False");
}

void HTTPC::Fail(int32_t code) {
  state_ = kFailed;
  if (code != 0) SetError(code);
}

void HTTPC::WriteCredential(const char* name, CredentialC* credential) {
  if (credential == nullptr) return;
  // The secret text does not linger in freed memory.
  const SecretTextC value = credential->GetHeaderValue();
  if (value.empty()) return;
  (void)StreamPrintf(inner_, "%s: %s\r\n", name, value.c_str());
}

bool HTTPC::WriteHeaders() {
  StreamC::Notify(kStreamEventParam, kParamRequestLine);
  if (options_ != nullptr) {
    if (options_->userAgent) {
      if (options_->platform) {
        (void)StreamPrintf(inner_, "%s: %s (%s)\r\n", HTTPHeaderName(kUserAgent),
                           options_->userAgent->c_str(), options_->platform->c_str());
      } else {
        (void)StreamPrintf(inner_, "%s: %s\r\n", HTTPHeaderName(kUserAgent),
                           options_->userAgent->c_str());
      }
    }
    if (options_->accept != nullptr) {
      (void)StreamPrintf(inner_, "%s: %s\r\n", HTTPHeaderName(kAccept), options_->accept);
    }
    if (options_->noCache) (void)StreamPrintf(inner_, "%s: no-cache\r\n", HTTPHeaderName(kPragma));
    if (options_->depth != nullptr) {
      (void)StreamPrintf(inner_, "%s: %s\r\n", HTTPHeaderName(kDepth), options_->depth);
    }
    if (options_->destination != nullptr) {
      (void)StreamPrintf(inner_, "%s: %s\r\n", HTTPHeaderName(kDestination), options_->destination);
    }
    if (options_->overwrite != nullptr) {
      (void)StreamPrintf(inner_, "%s: %s\r\n", HTTPHeaderName(kOverwrite), options_->overwrite);
    }
    if (options_->ifNoneMatch != nullptr) {
      (void)StreamPrintf(inner_, "If-None-Match: %s\r\n", options_->ifNoneMatch);
    }
  }
  if (referer_ != nullptr)
    (void)StreamPrintf(inner_, "%s: %s\r\n", HTTPHeaderName(kReferer), referer_);
  WriteCredential(HTTPHeaderName(kAuthorization), serverCredential_);
  if (viaProxy_) WriteCredential(HTTPHeaderName(kProxyAuthorization), proxyCredential_);
  if (requestLength_ != -1) {
    (void)StreamPrintf(inner_, "%s: %llu\r\n", HTTPHeaderName(kContentLength),
                       static_cast<unsigned long long>(requestLength_));
  }
  if (connectionValue_ != nullptr) {
    // A proxy that knows only the standard header (Apache's) keeps an
    // HTTP/1.0 client's connection for "Connection" alone; NTLM's legs
    // need that one connection.
    if (viaProxy_) {
      (void)StreamPrintf(inner_, "%s: %s\r\n", HTTPHeaderName(kProxyConnection), connectionValue_);
    }
    (void)StreamPrintf(inner_, "%s: %s\r\n", HTTPHeaderName(kConnection), connectionValue_);
  }
  (void)StreamPrintf(inner_, "\r\n");
  if (requestLength_ != 0 && requestLength_ != -1) {
    state_ = kWriteBody;
  } else {
    AwaitStatus();
  }
  return true;
}

bool HTTPC::IsRequestSent() { return requestLength_ == -1 || requestWritten_ >= requestLength_; }

bool HTTPC::ReadResponseLine() {
  char piece[513];
  int64_t count = inner_->read(piece, 512);
  if (count == 0) {
    partialLine_.clear();
    Fail(kNetErrConnectionClosed);
    return false;
  }
  if (count < 0) {
    partialLine_.clear();
    // The transport's failure (a refused certificate, a reset) is the
    // connection's.
    Fail(inner_->GetError());
    return false;
  }
  answerStarted_ = true;
  // A line longer than one read (a challenge carrying a large token) comes
  // in pieces: they are joined up to its line feed, so that no header
  // value is cut and no piece of one is taken for a header of its own.
  if (piece[count - 1] != '\n' || !partialLine_.empty()) {
    partialLine_.append(piece, static_cast<size_t>(count));
    if (partialLine_.size() > kMaxResponseLine) {
      partialLine_.clear();
      Fail(kNetErrBadResponse);
      return false;
    }
    if (piece[count - 1] != '\n') return true;
  }
  std::string whole;
  whole.swap(partialLine_);
  char* line = piece;
  if (!whole.empty()) {
    line = whole.data();
    count = static_cast<int64_t>(whole.size());
  }
  headerBytes_ += count;
  line[count] = '\0';
  while (count > 0 && (line[count - 1] == '\r' || line[count - 1] == '\n')) line[--count] = '\0';
  if ((count > 0 && state_ == kReadHeaders && ++headerLines_ > kMaxHeaderLines) ||
      headerBytes_ > kMaxHeaderBytes) {
    Fail(kNetErrBadResponse);
    return false;
  }
  if (count > 0 && state_ == kWaitStatus) {
    int major = 0;
    int minor = 0;
    int status = 0;
    if (sscanf(line, "HTTP/%d.%d %d", &major, &minor, &status) < 3 || major >= 2) {
      Fail(kNetErrBadResponse);
      return false;
    }
    serverIs11_ = major == 1 && minor > 0;
    status_ = status;
    state_ = kReadHeaders;
    PendingRequestAnswered();
    if (IsAccepted(status)) {
      StreamC::Notify(kStreamEventConnected, status);
    } else {
      SetError(static_cast<int32_t>(static_cast<uint32_t>(kNetErrHttpStatus) | (status & 0xFFFF)));
    }
    return true;
  }
  if (count > 0) {
    int32_t index = FindHTTPHeader(line);
    if (index == 0) return true;
    const char* value = line + strlen(kHeaders[index].name) + 1;
    while (*value == ' ' || *value == '\t') ++value;
    headers_[index].Add(value);
    if (index == kContentLength) {
      errno = 0;
      long long length = strtoll(value, nullptr, 10);
      if (length < 0) {
        // A negative length would read without end: the response is bad.
        Fail(kNetErrBadResponse);
        return false;
      }
      responseLength_ = length;
    }
    if (kHeaders[index].announceCode != 0) {
      StreamC::Notify(kStreamEventParam, kHeaders[index].announceCode);
    } else {
      StreamC::Notify(kStreamEventException, index);
    }
    return true;
  }
  // The empty line ends the headers.
  responseRead_ = 0;
  if (requestLength_ > 0 && !IsRequestSent() && status_ >= 200 && status_ <= 299) {
    // A success before the whole body went out cannot be for the whole
    // body: the request failed, whatever the server says.
    (void)inner_->SetParam(kParamResponseDeadline, "False");
    Fail(kNetErrAnsweredEarly);
    return false;
  }
  headersEnded_ = true;
  if (answerHasNoBody_) {
    // The answer to a HEAD has no body, whatever length its headers name.
    responseLength_ = 0;
    BecomeIdle();
    StreamC::Notify(kStreamEventEnd, 0);
    return false;
  }
  // The body has a deadline of its own from here, however steadily it
  // trickles: a body that never ends would hold the run for ever.
  (void)inner_->SetParam(kParamResponseDeadline, "True");
  switch (status_) {
    case 200:
    case 201:
    case 202:
    case 203:
    case 206:
    case 207:
      state_ = kReadBody;
      (void)inner_->SetParam(kParamRawMode, bodyMode_);
      break;
    case 204:
    case 304:
      responseLength_ = 0;
      BecomeIdle();
      StreamC::Notify(kStreamEventEnd, 0);
      break;
    default:
      state_ = kDrainBody;
      (void)SetParam(kParamRawMode, "True");
      break;
  }
  return false;
}

void HTTPC::Advance() {
  if (state_ == kWriteHeaders && !WriteHeaders()) return;
  if ((state_ == kWriteHeaders || state_ == kWriteBody) && !IsRequestSent()) return;
  if (state_ <= kReadHeaders && inner_->Readable()) (void)ReadResponseLine();
}

int64_t HTTPC::read(void* buffer, int64_t length) {
  NetTrace(g_httpTrace, "HTTPC %p->Read(%p, %lld)\n",
           ArgListC().AddPointer(this).AddPointer(buffer).Add(static_cast<long long>(length)));
  // The response is awaited through the registry's loop, so the request
  // goes out and other streams are served meanwhile.
  while (state_ < kReadBody && !StreamRegistryC::StopFlag()) {
    int32_t before = state_;
    Advance();
    if (state_ == before && state_ < kReadBody) (void)StreamRegistryC::Poll();
  }
  if (state_ != kReadBody && state_ != kDrainBody) {
    // A response that ended at its headers (204, 304) reads as its end.
    if (state_ == kIdle && status_ != 0) return 0;
    if (error_ == 0) SetError(StreamRegistryC::StopFlag() ? kNetErrStopped : kNetErrBadResponse);
    return -1;
  }
  if (responseLength_ >= 0 && responseRead_ >= responseLength_) {
    BecomeIdle();
    StreamC::Notify(kStreamEventEnd, 0);
    return 0;
  }
  if (responseLength_ >= 0 && length > responseLength_ - responseRead_) {
    length = responseLength_ - responseRead_;
  }
  int64_t count = inner_->read(buffer, length);
  if (count >= 0) responseRead_ += count;
  return count;
}

int64_t HTTPC::write(const void* buffer, int64_t length) {
  NetTrace(g_httpTrace, "HTTPC %p->Write(%p, %d)\n",
           ArgListC().AddPointer(this).AddPointer(buffer).Add(static_cast<int>(length)));
  if (state_ == kWriteHeaders) return inner_->write(buffer, length);
  if (state_ != kWriteBody || requestLength_ == -1) return -1;
  if (length > requestLength_ - requestWritten_) length = requestLength_ - requestWritten_;
  int64_t count = inner_->write(buffer, length);
  if (count > 0) requestWritten_ += count;
  if (IsRequestSent()) AwaitStatus();
  return count;
}

bool HTTPC::Readable() {
  if (state_ == kReadBody) return inner_->Readable();
  Advance();
  return state_ == kReadBody && inner_->Readable();
}

bool HTTPC::Writable() {
  if (state_ == kWriteHeaders) (void)WriteHeaders();
  if (state_ == kWriteHeaders || state_ == kWriteBody) return inner_->Writable();
  return false;
}

int HTTPC::PollOrFd(int /*mask*/) {
  if (state_ >= kReadBody && state_ <= kFailed && responseLength_ >= 0 &&
      responseRead_ >= responseLength_) {
    int watcherMask = EventStreamC::GetEventMask();
    if (state_ == kDrainBody ||
        (state_ == kReadBody && (watcherMask & (kStreamEventReadable | kStreamMaskNoRead)) == 0)) {
      BecomeIdle();
      StreamC::Notify(kStreamEventEnd, 0);
    } else {
      StreamC::Notify(kStreamEventReadable, 0);
    }
    return kPollAgain;
  }
  return kPollNothing;
}

int HTTPC::GetParamCount(int code) {
  int32_t index = HeaderForReadCode(code);
  if (index == 0 || headers_ == nullptr || headers_[index].Count() == 0) return 1;
  return headers_[index].Count();
}

const char* HTTPC::GetParam(int code, int index) {
  int32_t header = HeaderForReadCode(code);
  if (header == 0 || headers_ == nullptr) return EventStreamC::GetParam(code, index);
  return headers_[header].Get(index);
}

bool HTTPC::SetParam(int code, const char* value) {
  if (code == kParamRawMode && state_ <= kReadHeaders) {
    snprintf(bodyMode_, sizeof bodyMode_, "%.5s", value != nullptr ? value : "");
    return false;
  }
  return inner_ != nullptr && inner_->SetParam(code, value);
}

void HTTPC::SetActive(bool active) {
  StreamC::SetActive(active);
  if (inner_ != nullptr) {
    inner_->SetActive(active);
    if (!active) {
      // An idle pooled connection waits without time-out or deadline.
      (void)inner_->SetParam(kStreamParamTimeout, "False");
      (void)inner_->SetParam(kParamResponseDeadline, "False");
    }
  }
}

void HTTPC::Cancel() {
  if (PersistentConnectionPoolC* pool = ExistingPersistentConnectionPool()) pool->Remove(this);
  state_ = kFailed;
}

void HTTPC::Notify(EventStreamC* /*stream*/, int event, long value) {
  NetTrace(g_httpTrace, value < 0 ? "HTTPC %p->Notify(%x, 0x%lx)\n" : "HTTPC %p->Notify(%x, %ld)\n",
           ArgListC().AddPointer(this).Add(event).Add(value));
  switch (event) {
    case kStreamEventConnected:
      return;
    case kStreamEventReadable: {
      if (state_ == kIdle && watcher_ == nullptr) {
        // An idle pooled connection heard from its server (data or the
        // close): it cannot serve another request.
        Destroy();
        return;
      }
      // The server answered before the request was complete.
      if (state_ == kWriteHeaders || state_ == kWriteBody) AwaitStatus();
      int watcherMask = EventStreamC::GetEventMask();
      if (state_ == kDrainBody ||
          (state_ == kReadBody &&
           (watcherMask & (kStreamEventReadable | kStreamMaskNoRead)) == 0)) {
        char drain[512];
        (void)read(drain, sizeof drain);
      }
      if (Readable()) StreamC::Notify(event, value);
      return;
    }
    case kStreamEventWritable:
      Advance();
      if (state_ == kWriteBody) StreamC::Notify(event, value);
      return;
    case kStreamEventEnd:
      // A close before the headers have ended is no response: the read
      // that met it fails the exchange (0xE0500012) instead.
      if (state_ <= kReadHeaders) return;
      StreamC::Notify(event, value);
      return;
    default:
      StreamC::Notify(event, value);
  }
}

int HTTPC::GetWatchMask(EventStreamC* /*stream*/) {
  int mask = EventStreamC::GetEventMask();
  if (state_ > kWriteBody) {
    mask &= ~kStreamEventWritable;
  } else {
    mask |= kStreamEventConnected | kStreamEventWritable;
  }
  if ((mask & kStreamMaskNoRead) == 0) mask |= kStreamEventReadable;
  return mask;
}

bool HTTPC::DrainWhatCame() {
  // A short rest only: a long body left unread costs less as a new
  // connection than as bytes read for nothing.
  constexpr int64_t kLongestDrained = 64 * 1024;
  if (state_ == kIdle) return true;
  // A refusal's reader stops at its status line: the rest of its headers
  // first, where they came.
  while ((state_ == kWaitStatus || state_ == kReadHeaders) && inner_->Readable()) {
    (void)ReadResponseLine();
  }
  if (state_ == kIdle) return true;
  if ((state_ != kReadBody && state_ != kDrainBody) || responseLength_ < 0 ||
      responseLength_ - responseRead_ > kLongestDrained) {
    return false;
  }
  char drain[4096];
  while (responseRead_ < responseLength_ && inner_->Readable()) {
    const int64_t wanted = std::min<int64_t>(sizeof drain, responseLength_ - responseRead_);
    const int64_t count = inner_->read(drain, wanted);
    if (count <= 0) return false;
    responseRead_ += count;
  }
  if (responseRead_ < responseLength_) return false;
  BecomeIdle();
  return true;
}

bool HTTPC::IsReusable() {
  if (requestLength_ != -1 && !IsRequestSent()) return false;
  // The whole answer first: its Connection header may be among the rest.
  if (!DrainWhatCame()) return false;
  const HTTPHeaderValuesC* values = nullptr;
  if (viaProxy_) {
    values = &headers_[kProxyConnection];
    if (values->Count() == 0 && serverIs11_) values = &headers_[kConnection];
  } else {
    values = &headers_[kConnection];
  }
  return KeepsAlive(*values) && !inner_->Readable();
}

int32_t MakeHTTPConnection(const NetTargetT& /*target*/, const NetTargetT& server,
                           const NetTargetT* proxy, const char* referer, RequestOptionsC* options,
                           const CredentialC* serverCredential, const CredentialC* proxyCredential,
                           StreamC** top, PersistC** connection, const char** kind) {
  PersistentConnectionPoolC* pool = GetPersistentConnectionPool();
  int32_t code = 0;
  switch (server.defaultPort) {
    case 80: {
      *kind = "HTTP";
      *top = pool->GetSocket(server, nullptr);
      code = (*top)->GetError();
      // Through a proxy, the server dialled is the proxy.
      if (proxy != nullptr) {
        code = PostProxyNotReached(server.host, server.port != 0 ? server.port : server.defaultPort,
                                   code);
      }
      if (code == 0) {
        *top = new BufferedStreamC(*top, 512, nullptr);
        code = (*top)->GetError();
      }
      if (code == 0) {
        auto* http = new HTTPC(*top, &server, proxy != nullptr, nullptr, referer, options,
                               serverCredential, proxyCredential, "Keep-Alive");
        *top = http;
        code = http->GetError();
        if (code == 0) *connection = http;
      }
      return code;
    }
    case 443: {
      // TLS over the socket (a CONNECT tunnel through the proxy when one
      // is given): the tunnel is transparent to HTTP.
      *kind = "HTTPS";
      *top = pool->GetSocket(server, proxy);
      code = (*top)->GetError();
      if (code == 0) {
        *top = new SSLStreamC(*top, nullptr);
        code = (*top)->GetError();
      }
      if (code == 0) {
        *top = new BufferedStreamC(*top, 512, nullptr);
        code = (*top)->GetError();
      }
      if (code == 0) {
        auto* http = new HTTPC(*top, &server, false, nullptr, referer, options, serverCredential,
                               proxyCredential, "Keep-Alive");
        *top = http;
        code = http->GetError();
        if (code == 0) *connection = http;
      }
      return code;
    }
    default:
      return kNetErrUnsupportedScheme;
  }
}
