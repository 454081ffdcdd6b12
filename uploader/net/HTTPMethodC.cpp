#include "uploader/net/HTTPMethodC.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/trace/TraceVarRefC.h"
#include "uploader/net/HTTPC.h"
#include "uploader/net/PersistC.h"

namespace {
TraceVarRefC g_methodTrace("Communication/Network/Library/Detail/HTTP/Method");

char* CopyOrNull(const char* text) {
  if (text == nullptr) return nullptr;
  char* copy = new char[strlen(text) + 1];
  strcpy(copy, text);
  return copy;
}

constexpr int32_t kHostHeader = 20;
constexpr int32_t kRangeHeader = 32;
constexpr int32_t kIfModifiedSinceHeader = 21;
constexpr int32_t kContentTypeHeader = 13;
constexpr int32_t kContentEncodingHeader = 9;
}  // namespace

HTTPMethodC::HTTPMethodC(HTTPC* connection, const char* method, const char* host, const char* path,
                         StreamWatcherC* watcher, int64_t length, const char* contentType)
    : StreamC(watcher),
      method_(CopyOrNull(method)),
      host_(CopyOrNull(host)),
      path_(CopyOrNull(path != nullptr ? path : "/")),
      connection_(connection) {
  NetTrace(g_methodTrace, "HTTPMethodC::HTTPMethodC(%p, %s, %s, %s, %p) @ %p\n",
           ArgListC().AddPointer(connection).Add(method).Add(host).Add(path).AddPointer(watcher)
               .AddPointer(this));
  if (connection_ == nullptr) return;
  connection_->SetWatcher(this);
  if (length != -1) (void)connection_->SetLength(length);
  if (contentType != nullptr) (void)connection_->SetParam(kParamContentType, contentType);
  if (host_ != nullptr) {
    // The TLS stream below takes the host without port (an IPv6 literal
    // without its brackets) as the server name.
    std::string name = host_;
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
  NotifyDeleting();
  delete[] method_;
  delete[] host_;
  delete[] path_;
}

bool HTTPMethodC::WriteRequestLine() {
  size_t length = strlen(path_);
  char* escaped = new char[length * 3 + 1];
  char* out = escaped;
  for (const char* p = path_; *p != '\0'; ++p) {
    if (isspace(static_cast<unsigned char>(*p))) {
      out += snprintf(out, 4, "%%%02X", static_cast<unsigned char>(*p));
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  (void)StreamPrintf(connection_, "%s %s HTTP/1.0\r\n", method_, escaped);
  if (host_ != nullptr) (void)StreamPrintf(connection_, "%s: %s\r\n", HTTPHeaderName(kHostHeader), host_);
  delete[] escaped;
  return true;
}

void HTTPMethodC::Notify(EventStreamC* /*stream*/, int event, long value) {
  NetTrace(g_methodTrace,
           value < 0 ? "HTTPMethodC %p->Notify(%x, 0x%lx)\n" : "HTTPMethodC %p->Notify(%x, %ld)\n",
           ArgListC().AddPointer(this).Add(event).Add(value));
  if (event == kStreamEventParam && value == kParamRequestLine) {
    (void)WriteRequestLine();
    return;
  }
  StreamC::Notify(event, value);
}

int HTTPMethodC::GetWatchMask(EventStreamC* /*stream*/) {
  return (watcher_ != nullptr ? watcher_->GetWatchMask(this) : 0) | kStreamEventParam;
}

void HTTPMethodC::Cancel() {
  if (connection_ == nullptr) return;
  connection_->SetWatcher(nullptr);
  GetPersistentConnectionPool()->DoneStream(connection_);
  connection_ = nullptr;
}

int64_t HTTPMethodC::read(void* buffer, int64_t length) { return connection_->read(buffer, length); }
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
int32_t HTTPMethodC::GetError() {
  int32_t own = StreamC::GetError();
  return own != 0 || connection_ == nullptr ? own : connection_->GetError();
}

HTTPGetC::HTTPGetC(HTTPC* connection, const char* host, const char* path, StreamWatcherC* watcher)
    : HTTPMethodC(connection, "GET", host, path, watcher, -1, nullptr) {
  NetTrace(g_methodTrace, "HTTPGetC::HTTPGetC(%p, %s, %s, %p) @ %p\n",
           ArgListC().AddPointer(connection).Add(host).Add(path).AddPointer(watcher).AddPointer(this));
}

HTTPGetC::~HTTPGetC() {
  NetTrace(g_methodTrace, "HTTPGetC::~HTTPGetC() @ %p\n", ArgListC().AddPointer(this));
  delete[] ifModifiedSince_;
}

bool HTTPGetC::SetParam(int code, const char* value) {
  if (code == kParamRange) {
    resumeOffset_ = value != nullptr ? *reinterpret_cast<const uint32_t*>(value) : 0;
    return true;
  }
  if (code == kParamLastModified) {
    delete[] ifModifiedSince_;
    ifModifiedSince_ = CopyOrNull(value);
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
  if (resumeOffset_ != 0) {
    (void)StreamPrintf(connection_, "%s: bytes=%llu-\r\n", HTTPHeaderName(kRangeHeader),
                       static_cast<unsigned long long>(resumeOffset_));
  }
  if (ifModifiedSince_ != nullptr) {
    (void)StreamPrintf(connection_, "%s: %s\r\n", HTTPHeaderName(kIfModifiedSinceHeader),
                       ifModifiedSince_);
  }
  return result;
}

int HTTPGetC::GetWatchMask(EventStreamC* /*stream*/) {
  return (watcher_ != nullptr ? watcher_->GetWatchMask(this) : 0) | kStreamEventConnected;
}

HTTPPutC::HTTPPutC(HTTPC* connection, const char* method, const char* host, const char* path,
                   int64_t length, const char* contentType, StreamWatcherC* watcher)
    : HTTPMethodC(connection, method, host, path, watcher, -1, nullptr),
      contentType_(CopyOrNull(contentType)) {
  NetTrace(g_methodTrace, "HTTPPutC::HTTPPutC(%p, %s, %s, %p) @ %p\n",
           ArgListC().AddPointer(connection).Add(method).Add(path).AddPointer(watcher).AddPointer(this));
  if (length != -1 && connection_ != nullptr) (void)connection_->SetLength(length);
}

HTTPPutC::~HTTPPutC() {
  NetTrace(g_methodTrace, "HTTPPutC::~HTTPPutC() @ %p\n", ArgListC().AddPointer(this));
  delete[] contentType_;
  delete[] contentEncoding_;
}

bool HTTPPutC::SetParam(int code, const char* value) {
  if (code == kParamContentType) {
    delete[] contentType_;
    contentType_ = CopyOrNull(value);
    return true;
  }
  if (code == kParamContentEncoding) {
    delete[] contentEncoding_;
    contentEncoding_ = CopyOrNull(value);
    return true;
  }
  return EventStreamC::SetParam(code, value);
}

bool HTTPPutC::WriteRequestLine() {
  bool result = HTTPMethodC::WriteRequestLine();
  if (contentType_ != nullptr) {
    (void)StreamPrintf(connection_, "%s: %s\r\n", HTTPHeaderName(kContentTypeHeader), contentType_);
  }
  if (contentEncoding_ != nullptr) {
    (void)StreamPrintf(connection_, "%s: %s\r\n", HTTPHeaderName(kContentEncodingHeader),
                       contentEncoding_);
  }
  return result;
}
