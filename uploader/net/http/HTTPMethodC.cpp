/*
 * Writes the request line and the request's own headers onto a connection borrowed from the pool,
 * and passes body data straight through to it. The constructor makes the request the connection's
 * watcher; the connection later cues the request line by an event, and Notify answers with the
 * virtual WriteRequestLine, whose GET and PUT versions run the base version first and then append
 * their headers. Header values must therefore be set before that cue. Other events go on to the
 * request's own watcher. Cancel, which the destructor also runs, gives the connection back; reads
 * and writes are valid only before it.
 */
#include "uploader/net/http/HTTPMethodC.h"

#include <optional>
#include <string>

#include "common/text/CStrings.h"
#include "common/trace/TraceVarRefC.h"
#include "uploader/net/http/HTTPC.h"
#include "uploader/net/streams/PendingRequest.h"
#include "uploader/net/streams/PersistC.h"
#include "uploader/net/url/URLC.h"

namespace {
TraceVarRefC g_methodTrace("Communication/Network/Library/Detail/HTTP/Method");

// Keeps null apart from an empty string: a null host later writes no Host header, an empty one
// writes the header without a value.
std::optional<std::string> CopyOrNone(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// The text for a "%s" of the trace and the request lines: none prints
// as the formatter prints a null text.

constexpr int32_t kHostHeader = 20;
// These indexes, like the one above, must match the table behind HTTPHeaderName, or requests go
// out with the wrong header names.
constexpr int32_t kRangeHeader = 32;
constexpr int32_t kIfModifiedSinceHeader = 21;
constexpr int32_t kContentTypeHeader = 13;
constexpr int32_t kContentEncodingHeader = 9;
}  // namespace

HTTPMethodC::HTTPMethodC(HTTPC* connection, const char* method, const char* host, const char* path,
                         StreamWatcherC* watcher, int64_t length, const char* contentType)
    : StreamC(watcher),
      method_(CopyOrNone(method)),
      host_(CopyOrNone(host)),
      path_(path != nullptr ? path : "/"),
      connection_(connection) {
  NetTrace(g_methodTrace, "HTTPMethodC::HTTPMethodC(%p, %s, %s, %s, %p) @ %p\n",
           ArgListC()
               .AddPointer(connection)
               .Add(method)
               .Add(host)
               .Add(path)
               .AddPointer(watcher)
               .AddPointer(this));
  if (connection_ == nullptr) return;
  connection_->SetWatcher(this);
  // An answer to HEAD may name a length although no body follows, so the connection must know not
  // to wait for one.
  if (method_ && *method_ == "HEAD") connection_->SetAnswerHasNoBody();
  if (length != -1) (void)connection_->SetLength(length);
  if (contentType != nullptr) (void)connection_->SetParam(kParamContentType, contentType);
  if (host_) {
    // The TLS stream below takes the host without port (an IPv6 literal
    // without its brackets) as the server name.
    std::string name = *host_;
    // "[::1]:8443" has its closing bracket at 4, so substr(1, 3) gives "::1". Brackets are tested
    // first because the colons inside them do not start a port. "host:8443" becomes "host".
    if (!name.empty() && name[0] == '[') {
      const size_t close = name.find(']');
      name = name.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (const size_t colon = name.find(':'); colon != std::string::npos) {
      name.erase(colon);
    }
    (void)connection_->SetParam(kParamServerName, name.c_str());
  }
}

HTTPMethodC::~HTTPMethodC() {
  NetTrace(g_methodTrace, "HTTPMethodC::~HTTPMethodC() @ %p\n", ArgListC().AddPointer(this));
  // A request deleted without Destroy still gives its connection back.
  HTTPMethodC::Cancel();
  // Runs after Cancel, when connection_ is already null, so nothing it sets off can reach the
  // connection through this request.
  NotifyDeleting();
}

bool HTTPMethodC::WriteRequestLine() {
  // A request line is split at its spaces, so raw white space in the path would cut the target
  // short.
  const std::string escaped = EscapeWhiteSpace(path_);
  (void)StreamPrintf(connection_, "%s %s HTTP/1.0\r\n", TextOrNull(method_), escaped.c_str());
  PendingRequestSent(std::string(TextOrNull(method_)) + " " + escaped, true);
  if (host_) {
    (void)StreamPrintf(connection_, "%s: %s\r\n", HTTPHeaderName(kHostHeader), host_->c_str());
  }
  // No blank line is written to end the headers, since the overrides add theirs after this
  // returns.
  return true;
}

void HTTPMethodC::Notify(EventStreamC* /*stream*/, int event, long value) {
  NetTrace(g_methodTrace,
           value < 0 ? "HTTPMethodC %p->Notify(%x, 0x%lx)\n" : "HTTPMethodC %p->Notify(%x, %ld)\n",
           ArgListC().AddPointer(this).Add(event).Add(value));
  // The cue is consumed here and not passed on to the watcher. The call is virtual, so a GET or
  // PUT writes its extra headers too.
  if (event == kStreamEventParam && value == kParamRequestLine) {
    (void)WriteRequestLine();
    return;
  }
  StreamC::Notify(event, value);
}

// Asks for parameter events whatever the watcher wants, because the cue for the request line
// arrives as one. The watcher is asked about this request, not about the connection below it.
int HTTPMethodC::GetWatchMask(EventStreamC* /*stream*/) {
  return (watcher_ != nullptr ? watcher_->GetWatchMask(this) : 0) | kStreamEventParam;
}

// The watcher is unhooked first, so events raised while the pool takes the connection back do not
// reach this request. Clearing the pointer makes a second call, such as the destructor's, do
// nothing.
void HTTPMethodC::Cancel() {
  if (connection_ == nullptr) return;
  connection_->SetWatcher(nullptr);
  GetPersistentConnectionPool()->DoneStream(connection_);
  connection_ = nullptr;
}

int64_t HTTPMethodC::read(void* buffer, int64_t length) {
  return connection_->read(buffer, length);
}
int64_t HTTPMethodC::write(const void* buffer, int64_t length) {
  return connection_->write(buffer, length);
}
bool HTTPMethodC::Readable() { return connection_->Readable(); }
bool HTTPMethodC::Writable() { return connection_->Writable(); }
int HTTPMethodC::GetParamCount(int code) { return connection_->GetParamCount(code); }
const char* HTTPMethodC::GetParam(int code, int index) {
  return connection_ != nullptr ? connection_->GetParam(code, index) : nullptr;
}
int64_t HTTPMethodC::GetLength() { return connection_->GetLength(); }
bool HTTPMethodC::SetLength(int64_t length) { return connection_->SetLength(length); }
// The request's own error wins; the connection's is reported only where there is none, and no
// longer once the connection was given back.
int32_t HTTPMethodC::GetError() {
  int32_t own = StreamC::GetError();
  return own != 0 || connection_ == nullptr ? own : connection_->GetError();
}

HTTPGetC::HTTPGetC(HTTPC* connection, const char* host, const char* path, StreamWatcherC* watcher)
    : HTTPMethodC(connection, "GET", host, path, watcher, -1, nullptr) {
  NetTrace(
      g_methodTrace, "HTTPGetC::HTTPGetC(%p, %s, %s, %p) @ %p\n",
      ArgListC().AddPointer(connection).Add(host).Add(path).AddPointer(watcher).AddPointer(this));
}

HTTPGetC::~HTTPGetC() {
  NetTrace(g_methodTrace, "HTTPGetC::~HTTPGetC() @ %p\n", ArgListC().AddPointer(this));
}

bool HTTPGetC::SetParam(int code, const char* value) {
  // The value is not text but the address of a 32-bit offset, read at once and not kept. Null sets
  // the offset to 0, which leaves the Range header out.
  if (code == kParamRange) {
    resumeOffset_ = value != nullptr ? *reinterpret_cast<const uint32_t*>(value) : 0;
    return true;
  }
  if (code == kParamLastModified) {
    ifModifiedSince_ = CopyOrNone(value);
    return true;
  }
  return connection_ != nullptr && connection_->SetParam(code, value);
}

int HTTPGetC::GetParamCount(int code) {
  return code == kParamRange ? 1 : HTTPMethodC::GetParamCount(code);
}

const char* HTTPGetC::GetParam(int code, int index) {
  if (code == kParamRange && index == 0) return reinterpret_cast<const char*>(&resumeOffset_);
  return HTTPMethodC::GetParam(code, index);
}

bool HTTPGetC::WriteRequestLine() {
  bool result = HTTPMethodC::WriteRequestLine();
  // An offset of 1000 asks for "bytes=1000-", everything from byte 1000 to the end.
  if (resumeOffset_ != 0) {
    (void)StreamPrintf(connection_, "%s: bytes=%llu-\r\n", HTTPHeaderName(kRangeHeader),
                       static_cast<unsigned long long>(resumeOffset_));
  }
  // The date goes out exactly as it was given to SetParam, so the caller must format it for HTTP.
  if (ifModifiedSince_) {
    (void)StreamPrintf(connection_, "%s: %s\r\n", HTTPHeaderName(kIfModifiedSinceHeader),
                       ifModifiedSince_->c_str());
  }
  return result;
}

int HTTPGetC::GetWatchMask(EventStreamC* /*stream*/) {
  return (watcher_ != nullptr ? watcher_->GetWatchMask(this) : 0) | kStreamEventConnected;
}

HTTPPutC::HTTPPutC(HTTPC* connection, const char* method, const char* host, const char* path,
                   int64_t length, const char* contentType, StreamWatcherC* watcher)
    : HTTPMethodC(connection, method, host, path, watcher, -1, nullptr),
      contentType_(CopyOrNone(contentType)) {
  NetTrace(
      g_methodTrace, "HTTPPutC::HTTPPutC(%p, %s, %s, %p) @ %p\n",
      ArgListC().AddPointer(connection).Add(method).Add(path).AddPointer(watcher).AddPointer(this));
  // The base got -1 and a null content type: the length is announced here instead, and the type
  // stays in contentType_ for WriteRequestLine.
  if (length != -1 && connection_ != nullptr) (void)connection_->SetLength(length);
}

HTTPPutC::~HTTPPutC() {
  NetTrace(g_methodTrace, "HTTPPutC::~HTTPPutC() @ %p\n", ArgListC().AddPointer(this));
}

bool HTTPPutC::SetParam(int code, const char* value) {
  // Both values are only stored, and null takes the header out again. They are read once, in
  // WriteRequestLine, so a later change does not affect a request already cued.
  if (code == kParamContentType) {
    contentType_ = CopyOrNone(value);
    return true;
  }
  if (code == kParamContentEncoding) {
    contentEncoding_ = CopyOrNone(value);
    return true;
  }
  return EventStreamC::SetParam(code, value);
}

bool HTTPPutC::WriteRequestLine() {
  bool result = HTTPMethodC::WriteRequestLine();
  if (contentType_) {
    (void)StreamPrintf(connection_, "%s: %s\r\n", HTTPHeaderName(kContentTypeHeader),
                       contentType_->c_str());
  }
  if (contentEncoding_) {
    (void)StreamPrintf(connection_, "%s: %s\r\n", HTTPHeaderName(kContentEncodingHeader),
                       contentEncoding_->c_str());
  }
  return result;
}
