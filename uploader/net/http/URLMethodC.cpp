// The URL methods: the GET with its download rate limit, and the
// requests that send a body.
#include "uploader/net/http/URLMethodC.h"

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
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/http/HTTPC.h"
#include "uploader/net/http/HTTPMethodC.h"
#include "uploader/net/streams/FileC.h"
#include "uploader/net/streams/PersistC.h"
#include "uploader/net/url/URLC.h"

namespace {
TraceVarRefC g_getTrace("Communication/Network/Library/Detail/URL/Get");
TraceVarRefC g_putTrace("Communication/Network/Library/Detail/URL/Put");

NetIfC* RegisteredNetIf() { return StreamRegistryC::NetIf(); }

}  // namespace

// --- URLGetC -----------------------------------------------------------------

URLGetC::URLGetC(const URLC* url, StreamWatcherC* watcher, RequestOptionsC* options,
                 const char* referer)
    : URLProxyC(url, watcher, options, referer) {
  NetTrace(g_getTrace, "URLGetC::URLGetC(%p, %p) @ %p\n",
           ArgListC().AddPointer(url).AddPointer(watcher).AddPointer(this));
  NetIfC* netIf = RegisteredNetIf();
  // -1 stands for no limit: as an unsigned number it is the largest rate, which Allowance and
  // PollOrFd treat as unlimited.
  rate_ = netIf != nullptr ? netIf->GetMaxRate() : -1;
  // Opened during construction, so a failure shows in error_ as soon as the object exists, and
  // only a stream that opened is registered.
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
  // The scheme's default port picks the client: 80 or 443 means HTTP, whatever port the URL itself
  // names.
  uint16_t port = current_->DefaultPort();
  if (port == 80 || port == 443) {
    stream = OpenHTTP();
  } else if (current_->HasScheme("file") &&
             (current_->Host() == nullptr || *current_->Host() == '\0')) {
    char* local = current_->ToLocalPath();
    stream = new InputFileC(local, options_);
    FreeCString(local);
    openError_ = stream->GetError();
    // A file that failed to open is destroyed here; the caller sees a null stream and the reason
    // in openError_.
    if (openError_ != 0) {
      stream->Destroy();
      stream = nullptr;
    }
  } else {
    // FTP downloads (and "file" with a host) come with the FTP client.
    openError_ = kNetErrUnsupportedScheme;
    return nullptr;
  }
  // Zero makes the next PollOrFd start the rate accounting afresh for the new stream.
  windowStart_ = 0;
  if (stream != nullptr) {
    stream->SetWatcher(this);
    // A stream opened later gets the remembered offset as well, so it too asks for the rest and
    // not the whole.
    if (resumeOffset_ != 0) {
      (void)stream->SetParam(kParamRange, reinterpret_cast<const char*>(&resumeOffset_));
    }
  }
  return stream;
}

// The cast is unchecked: the connection must be an HTTPC. The new request reports its events to
// this object.
StreamC* URLGetC::CreateMethod(PersistC* connection, const char* host, const char* target) {
  return new HTTPGetC(static_cast<HTTPC*>(connection), host, target, this);
}

void URLGetC::RefreshRate() {
  NetIfC* netIf = RegisteredNetIf();
  rate_ = netIf != nullptr ? netIf->GetMaxRate() : -1;
}

// Bytes that may still be read in the current window. With a window of 10, a rate of 1000 and 9000
// used, 1000 remain. The division keeps window * rate from overflowing; rates at or above that
// bound count as unlimited.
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
  // Read again at every poll, so a changed limit takes hold in the middle of a transfer.
  RefreshRate();
  if (rate_ == 0) {
    if (error_ == 0) SetError(kNetErrRateZero);
    return kPollAgain;
  }
  uint32_t rate = static_cast<uint32_t>(rate_);
  uint32_t window = static_cast<uint32_t>(window_);
  if (rate < 0xFFFFFFFFu / window) {
    if (windowStart_ == 0) {
      // Starts with all but one second's share spent, so a transfer does not open with a burst of
      // a whole window.
      used_ = (window - 1) * rate;
      windowStart_ = now;
    } else if (now >= windowStart_ + 1) {
      // Old use fades in proportion to the time passed. With window 10 and rate 1000, a full 10000
      // becomes 9000 after one second, leaving 1000 to read. After a slow second, use is first
      // raised to 9750 and then fades to 8775, so unused allowance saves up only slightly, to
      // 1225.
      uint32_t elapsed = now - windowStart_;
      if (elapsed > window) elapsed = window;
      if (used_ < window * rate - rate / 4) used_ = window * rate - rate / 4;
      // Widened to 64 bits because the product can exceed 32 bits even where window * rate does
      // not.
      used_ = static_cast<uint32_t>(static_cast<uint64_t>(window - elapsed) * used_ / window);
      windowStart_ = now;
    }
  }
  return result;
}

int64_t URLGetC::read(void* buffer, int64_t length) {
  uint32_t allowance = Allowance();
  // A read may take up to 100 bytes even with the budget spent, so it is never cut to nothing; the
  // excess still counts in used_.
  if (allowance < 100) allowance = 100;
  NetIfC* netIf = RegisteredNetIf();
  int32_t timeout = netIf != nullptr ? netIf->GetTimeout() : 0;
  // Keeps one read to what the rate delivers in about half the time-out: with a time-out of 30 and
  // a rate of 1000, at most about 15000 bytes. The test divides, and so cannot overflow. An
  // unlimited rate of -1 skips it.
  if (timeout > 0 && rate_ > 0 &&
      allowance / static_cast<uint32_t>(timeout) > static_cast<uint32_t>(rate_) / 2) {
    allowance = static_cast<uint32_t>(timeout) * static_cast<uint32_t>(rate_) / 2;
  }
  if (length > 0 && static_cast<uint64_t>(length) > allowance) length = allowance;
  int64_t count = URLProxyC::read(buffer, length);
  // Only bytes that really arrived are charged, not the length asked for.
  if (count > 0) used_ += static_cast<uint32_t>(count);
  return count;
}

int64_t URLGetC::write(const void* /*buffer*/, int64_t /*length*/) {
  SetError(kNetErrReadOnlyStream);
  return -1;
}

int64_t URLGetC::GetLength() { return inner_ != nullptr ? inner_->GetLength() : -1; }

bool URLGetC::SetParam(int code, const char* value) {
  // Remembered for streams opened later, then also passed on to the present one below.
  if (code == kParamRange && value != nullptr) {
    memcpy(&resumeOffset_, value, sizeof resumeOffset_);
  }
  if (code == kStreamParamTimeout && inner_ == nullptr) return StreamC::SetParam(code, value);
  return inner_ != nullptr && inner_->SetParam(code, value);
}

int URLGetC::GetWatchMask(EventStreamC* stream) {
  int mask = URLProxyC::GetWatchMask(stream);
  // With the budget spent, interest in reading is withdrawn, so waiting data does not wake the
  // transfer. It returns once PollOrFd has let used_ fade.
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
      method_(OptionalText(method)),
      length_(length),
      contentType_(OptionalText(contentType)) {
  NetTrace(g_putTrace, "URLMethodC::URLMethodC(%p, %s, %p) @ %p\n",
           ArgListC().AddPointer(url).Add(method).AddPointer(watcher).AddPointer(this));
  // Nothing is opened here. During this constructor a virtual call reaches only URLMethodC's own
  // CreateMethod, so opening now would give a URLUploadC a plain HTTPMethodC instead of an
  // HTTPPutC.
  reopen_ = true;
  StreamRegistryC::Add(this);
}

URLMethodC::~URLMethodC() {
  NetTrace(g_putTrace, "URLMethodC::~URLMethodC() @ %p\n", ArgListC().AddPointer(this));
  StreamRegistryC::Remove(this);
}

// Uses the stored method, length and content type, so each request made for this object carries
// the same ones.
StreamC* URLMethodC::CreateMethod(PersistC* connection, const char* host, const char* target) {
  return new HTTPMethodC(static_cast<HTTPC*>(connection), TextOrNull(method_), host, target, this,
                         length_, TextOrNull(contentType_));
}

URLUploadC::URLUploadC(const URLC* url, const char* method, StreamWatcherC* watcher, int64_t length,
                       const char* contentType, RequestOptionsC* options, const char* referer)
    : URLMethodC(url, method, watcher, options, referer, length, contentType) {
  NetTrace(g_putTrace, "URLUploadC::URLUploadC(%p, %s, %p) @ %p\n",
           ArgListC().AddPointer(url).Add(method).AddPointer(watcher).AddPointer(this));
}

URLUploadC::~URLUploadC() {
  NetTrace(g_putTrace, "URLUploadC::~URLUploadC() @ %p\n", ArgListC().AddPointer(this));
}

// HTTPPutC, unlike the base's HTTPMethodC, writes the content type with its request line and can
// take a content encoding.
StreamC* URLUploadC::CreateMethod(PersistC* connection, const char* host, const char* target) {
  return new HTTPPutC(static_cast<HTTPC*>(connection), TextOrNull(method_), host, target, length_,
                      TextOrNull(contentType_), this);
}

int64_t URLUploadC::GetLength() { return inner_ != nullptr ? inner_->GetLength() : -1; }

// Stored for requests made later and passed to the present one, if any; before there is one,
// storing it counts as success.
bool URLUploadC::SetLength(int64_t length) {
  length_ = length;
  return inner_ == nullptr || inner_->SetLength(length);
}

bool URLUploadC::SetParam(int code, const char* value) {
  if (inner_ == nullptr) return false;
  if (code == kParamContentType) {
    // Kept as well as forwarded, so a request that CreateMethod builds later has the new type and
    // not the constructor's.
    contentType_ = OptionalText(value);
  }
  return inner_->SetParam(code, value);
}
