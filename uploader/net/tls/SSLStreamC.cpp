#include "uploader/net/tls/SSLStreamC.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/errors/ErrCatalog.h"
#include "common/trace/TraceVarRefC.h"
#include "os/process/KeptEnvironment.h"
#include "os/status/StatusCodes.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/streams/SocketC.h"
#include "uploader/net/tls/SChannelC.h"

namespace {

TraceVarRefC g_sslTrace("Communication/Network/Library/Detail/Stream/SSL");

constexpr size_t kStartSize = 65536;
// A record's header and the bytes after it that tell its kind: an
// alert's level and description, or a ServerHello's type, length and
// version.
constexpr size_t kFirstRecordKept = 11;

}  // namespace

SSLStreamC::SSLStreamC(StreamC* inner, StreamWatcherC* watcher, bool sessionForDataConnections)
    : StreamC(watcher),
      inner_(inner),
      context_(SChannelC::MakeClient()),
      tls12Only_(sessionForDataConnections) {
  NetTrace(g_sslTrace, "SSLStreamC::SSLStreamC(%p, %p) @ %p\n",
           ArgListC().AddPointer(inner).AddPointer(watcher).AddPointer(this));
  // A failure shows in the first handshake step.
  (void)context_->AcquireCredentials(sessionForDataConnections);
  recv_.resize(kStartSize);
  send_.resize(kStartSize);
  if (inner_ != nullptr) inner_->SetWatcher(this);
  StreamRegistryC::Add(this);
}

SSLStreamC::~SSLStreamC() {
  NotifyDeleting();
  StreamRegistryC::Remove(this);
  if (inner_ != nullptr) inner_->Destroy();
  delete context_;
  NetTrace(g_sslTrace, "SSLStreamC::~SSLStreamC() @ %p\n", ArgListC().AddPointer(this));
}

int64_t SSLStreamC::read(void* buffer, int64_t length) {
  NetTrace(g_sslTrace, "SSLStreamC %p->read(%x, %d)\n",
           ArgListC().AddPointer(this).AddPointer(buffer).Add(static_cast<int>(length)));
  acted_ = true;
  // A recorded failure (a refused certificate) is what the reader learns.
  if (GetError() != 0) return -1;
  if (!Readable()) {
    SetError(kNetErrTlsNotReadable);
    return -1;
  }
  readableSeen_ = false;
  if (plainPos_ == plainEnd_) {
    if (eof_) {
      NetTrace(g_sslTrace, "SSLStreamC %p->read() returns 0 (EOF)\n", ArgListC().AddPointer(this));
      StreamC::Notify(kStreamEventEnd, 0);
      return 0;
    }
    NetTrace(g_sslTrace, "SSLStreamC %p->read() returns %d\n", ArgListC().AddPointer(this).Add(0));
    return 0;
  }
  size_t count = std::min(static_cast<size_t>(length < 0 ? 0 : length), plainEnd_ - plainPos_);
  std::memcpy(buffer, recv_.data() + plainPos_, count);
  plainPos_ += count;
  NetTrace(g_sslTrace, "SSLStreamC %p->read() returns %d\n",
           ArgListC().AddPointer(this).Add(static_cast<int>(count)));
  return static_cast<int64_t>(count);
}

int64_t SSLStreamC::write(const void* buffer, int64_t length) {
  NetTrace(g_sslTrace, "SSLStreamC %p->write(%x, %d)\n",
           ArgListC().AddPointer(this).AddPointer(buffer).Add(static_cast<int>(length)));
  acted_ = true;
  if (GetError() != 0) return -1;
  // Nothing goes before the handshake is done and the certificate
  // accepted: the caller keeps its bytes until this stream is writable.
  if (state_ != 2) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int64_t maximum = context_->Sizes().maximumMessage > 0 ? context_->Sizes().maximumMessage : 16384;
  for (int64_t done = 0; done < length;) {
    int64_t piece = std::min(maximum, length - done);
    int64_t result = writeMessage(bytes + done, piece);
    if (result <= 0) return result;
    done += piece;
  }
  return length;
}

int64_t SSLStreamC::writeMessage(const uint8_t* data, int64_t length) {
  NetTrace(g_sslTrace, "SSLStreamC %p->writeMessage(%x, %d)\n",
           ArgListC().AddPointer(this).AddPointer(data).Add(static_cast<int>(length)));
  const SecPkgContextStreamSizesT& sizes = context_->Sizes();
  size_t room = sizes.header + static_cast<size_t>(length) + sizes.trailer;
  ReserveBytes(&send_, sendLen_, room);
  uint8_t* start = send_.data() + sendLen_;
  std::memcpy(start + sizes.header, data, static_cast<size_t>(length));
  SChannelBuffers buffers;
  buffers.Add(kSecBufferStreamHeader, start, sizes.header);
  buffers.Add(kSecBufferData, start + sizes.header, static_cast<uint32_t>(length));
  buffers.Add(kSecBufferStreamTrailer, start + sizes.header + length, sizes.trailer);
  buffers.Add(kSecBufferEmpty, nullptr, 0);
  int32_t status = context_->EncryptMessage(&buffers);
  if (status < 0) {
    SetError(status);
    return -1;
  }
  size_t used = size_t{buffers[0].size} + buffers[1].size + buffers[2].size;
  sendLen_ += std::min(used, room);
  writableSeen_ = false;
  return length;
}

void SSLStreamC::flush() {
  if (state_ == 0) {
    // The client's first token joins the send buffer.
    int32_t status = context_->InitializeContext(serverName_ ? serverName_->c_str() : "", nullptr,
                                                 &send_, &sendLen_);
    if (status < 0) SetError(status);
    state_ = 1;
  }
  if (GetError() != 0) return;
  if (sendLen_ > 0) {
    int64_t written = inner_->write(send_.data(), static_cast<int64_t>(sendLen_));
    NetTrace(g_sslTrace, "SSLStreamC %p->flush() stream write returns %d\n",
             ArgListC().AddPointer(this).Add(static_cast<int>(written)));
    if (written < 0) return;
    std::memmove(send_.data(), send_.data() + written, sendLen_ - static_cast<size_t>(written));
    sendLen_ -= static_cast<size_t>(written);
  }
}

void SSLStreamC::ResumeSessionOf(const SSLStreamC& other) {
  if (state_ == 0) context_->ShareCredentialsOf(*other.context_);
}

void SSLStreamC::SendCloseNotify() {
  if (state_ != 2 || GetError() != 0 || inner_ == nullptr) return;
  if (context_->Shutdown(&send_, &sendLen_) != 0) return;
  // Writable again only once the socket has taken the notification.
  writableSeen_ = false;
  flush();
}

bool SSLStreamC::HandshakeStep() {
  SChannelBuffers input;
  input.Add(kSecBufferToken, recv_.data() + cipherPos_,
            static_cast<uint32_t>(cipherEnd_ - cipherPos_));
  input.Add(kSecBufferEmpty, nullptr, 0);
  // The answer (a client certificate chain may be larger than the whole
  // send buffer) is appended to the send buffer, which grows for it.
  size_t queuedBefore = sendLen_;
  int32_t status = context_->InitializeContext(nullptr, &input, &send_, &sendLen_);
  if (status < 0) {
    // An incomplete message waits for more bytes.
    if (status != kSecEIncompleteMessage) SetError(HandshakeFailure(status));
    return false;
  }
  size_t extra = input[1].type == kSecBufferExtra ? input[1].size : 0;
  cipherPos_ = cipherEnd_ - std::min(extra, cipherEnd_ - cipherPos_);
  if (plainPos_ == plainEnd_) plainPos_ = plainEnd_ = cipherPos_;
  bool queued = sendLen_ > queuedBefore;
  if (status == 0) state_ = 2;
  return !queued;
}

int32_t SSLStreamC::HandshakeFailure(int32_t status) {
  std::string caName;
  std::string caWhy;
  if ((status == kCertEUntrustedRoot || status == kCertEChaining) && CaLeftOut(&caName, &caWhy)) {
    // A run as root that left a CA setting out says so with the failure,
    // and where such a run takes its CA.
    std::string cause = StatusDefaultText(status);
    while (!cause.empty() && cause.back() == '.') cause.pop_back();
    (void)PostError(static_cast<uint32_t>(kUplMsgCaLeftOut), StatusDefaultText(kUplMsgCaLeftOut),
                    ArgListC().Add(cause.c_str()).Add(caName.c_str()).Add(caWhy.c_str()));
    return status;
  }
  if (status == kCertECnNoMatch) {
    // Both names, so that a user sees which one to change.
    const std::string& names = context_->CertificateNames();
    (void)PostError(static_cast<uint32_t>(kUplMsgCertificateNames),
                    StatusDefaultText(kUplMsgCertificateNames),
                    ArgListC()
                        .Add(names.empty() ? "no host name" : names.c_str())
                        .Add(serverName_ ? serverName_->c_str() : ""));
    return status;
  }
  if (status == kCryptERevocationOffline && !context_->UnreachedRevocation().empty()) {
    // Which lists could not be had, so that a user knows what to reach.
    (void)PostError(static_cast<uint32_t>(kUplMsgRevocationUnreached),
                    StatusDefaultText(kUplMsgRevocationUnreached),
                    ArgListC().Add(context_->UnreachedRevocation().c_str()));
    return status;
  }
  auto* socket = dynamic_cast<ClientSocketC*>(inner_);
  if (status == kSecEAlgorithmMismatch && VersionRefused()) {
    // Which versions were offered, so that a user sees what the server
    // and this run do not share.
    (void)PostError(static_cast<uint32_t>(kNetErrTlsVersionRefused),
                    StatusDefaultText(kNetErrTlsVersionRefused),
                    ArgListC()
                        .Add(socket != nullptr ? socket->ServerText().c_str() : "")
                        .Add(tls12Only_ ? kOfferedVersionsFtps : kOfferedVersions));
    return status;
  }
  if (firstBytes_ != FirstBytesE::kNotTls || socket == nullptr || socket->ProxyText().empty()) {
    return status;
  }
  // The proxy answered CONNECT with 200, then what came back was no TLS:
  // its own page, or a server behind it that speaks none. Either way the
  // proxy opened the tunnel, and the line names it beside the server.
  (void)PostError(static_cast<uint32_t>(kNetErrTunnelNotTls),
                  StatusDefaultText(kNetErrTunnelNotTls),
                  ArgListC().Add(socket->ProxyText().c_str()).Add(socket->ServerText().c_str()));
  return kNetErrTunnelNotTls;
}

bool SSLStreamC::VersionRefused() const {
  constexpr uint8_t kAlert = 21;
  constexpr uint8_t kHandshake = 22;
  constexpr uint8_t kProtocolVersion = 70;
  constexpr uint8_t kServerHello = 2;
  const auto byte = [this](size_t at) { return static_cast<uint8_t>(firstRecord_[at]); };
  if (firstRecord_.size() >= 7 && byte(0) == kAlert && byte(6) == kProtocolVersion) return true;
  // TLS 1.1 or older chosen: the record's header, the message's type and
  // length, then the version the server chose.
  return firstRecord_.size() >= 11 && byte(0) == kHandshake && byte(5) == kServerHello &&
         byte(9) == 3 && byte(10) < 3;
}

bool SSLStreamC::DecryptStep() {
  uint8_t* record = recv_.data() + cipherPos_;
  SChannelBuffers buffers;
  buffers.Add(kSecBufferData, record, static_cast<uint32_t>(cipherEnd_ - cipherPos_));
  buffers.Add(kSecBufferEmpty, nullptr, 0);
  buffers.Add(kSecBufferEmpty, nullptr, 0);
  buffers.Add(kSecBufferEmpty, nullptr, 0);
  int32_t status = context_->DecryptMessage(&buffers);
  if (status < 0) {
    if (status != kSecEIncompleteMessage) SetError(status);
    return false;
  }
  size_t next = cipherEnd_;
  for (size_t i = 0; i < buffers.Count(); ++i) {
    SecBufferT& b = buffers[i];
    if (b.type == kSecBufferData && b.size > 0) {
      // The decrypted bytes join those waiting; header and trailer go.
      std::memmove(recv_.data() + plainEnd_, b.data, b.size);
      plainEnd_ += b.size;
    } else if (b.type == kSecBufferExtra && b.size > 0) {
      next = static_cast<size_t>(static_cast<uint8_t*>(b.data) - recv_.data());
    }
  }
  cipherPos_ = next;
  if (status == kSecIRenegotiate) state_ = 1;
  if (status == kSecIContextExpired) {
    // The server's close notification ends the stream as a close of the
    // connection does: nothing after it is read, and a reader meets the
    // end once the bytes before it are taken.
    eof_ = true;
    cipherPos_ = cipherEnd_;
    return false;
  }
  return true;
}

void SSLStreamC::slurp() {
  if (plainPos_ != plainEnd_) return;
  // Nothing decrypted waits: the undecrypted bytes move to the front.
  if (cipherPos_ > 0) {
    std::memmove(recv_.data(), recv_.data() + cipherPos_, cipherEnd_ - cipherPos_);
    cipherEnd_ -= cipherPos_;
    cipherPos_ = plainPos_ = plainEnd_ = 0;
  }
  ReserveBytes(&recv_, cipherEnd_, 4096);
  int64_t count =
      inner_->read(recv_.data() + cipherEnd_, static_cast<int64_t>(recv_.size() - cipherEnd_));
  NetTrace(g_sslTrace, "SSLStreamC %p->slurp() stream read returns %d\n",
           ArgListC().AddPointer(this).Add(static_cast<int>(count)));
  if (count < 0) return;
  if (count == 0) {
    eof_ = true;
    if (state_ != 2) SetError(kNetErrTlsClosed);
    return;
  }
  if (firstBytes_ == FirstBytesE::kNone && state_ != 2 && cipherEnd_ == 0) {
    // A TLS record begins with its content type (change cipher spec,
    // alert, handshake, application data) and the major version 3.
    const uint8_t type = recv_[0];
    firstBytes_ = type >= 20 && type <= 23 && (count < 2 || recv_[1] == 3) ? FirstBytesE::kTls
                                                                           : FirstBytesE::kNotTls;
  }
  if (state_ != 2 && firstRecord_.size() < kFirstRecordKept) {
    firstRecord_.append(
        reinterpret_cast<const char*>(recv_.data() + cipherEnd_),
        std::min(static_cast<size_t>(count), kFirstRecordKept - firstRecord_.size()));
  }
  cipherEnd_ += static_cast<size_t>(count);
  while ((state_ == 1 || cipherPos_ < cipherEnd_) && GetError() == 0) {
    if (state_ == 1) {
      if (!HandshakeStep()) break;
    } else if (state_ == 2) {
      if (!DecryptStep()) break;
    } else {
      break;
    }
  }
  if (sendLen_ > 0) flush();
}

bool SSLStreamC::Readable() {
  if (GetError() != 0) return true;
  if (eof_) {
    NetTrace(g_sslTrace, "SSLStreamC %p->Readable() = %d (eof)\n",
             ArgListC().AddPointer(this).Add(1));
    return true;
  }
  if (readableSeen_) {
    NetTrace(g_sslTrace, "SSLStreamC %p->Readable() = %d (first read)\n",
             ArgListC().AddPointer(this).Add(1));
    return true;
  }
  if (plainPos_ != plainEnd_) {
    NetTrace(g_sslTrace, "SSLStreamC %p->Readable() = %d (from buffer)\n",
             ArgListC().AddPointer(this).Add(1));
    return true;
  }
  bool readable = false;
  if (inner_->Readable()) {
    slurp();
    readable = plainPos_ != plainEnd_ || eof_;
  }
  NetTrace(g_sslTrace, "SSLStreamC %p->Readable() = %d (from stream)\n",
           ArgListC().AddPointer(this).Add(readable ? 1 : 0));
  return readable;
}

bool SSLStreamC::Writable() {
  if (GetError() != 0) return false;
  if (state_ != 2) return false;
  if (writableSeen_ || sendLen_ == 0) return true;
  if (inner_->Writable()) flush();
  return sendLen_ == 0;
}

int SSLStreamC::PollOrFd(int mask) {
  acted_ = false;
  // A close notification left no byte for the socket to announce: the end
  // is announced here, as a closed socket's is.
  if (state_ == 2 && (mask & kStreamEventReadable) != 0 && (plainPos_ != plainEnd_ || eof_)) {
    readableSeen_ = true;
    StreamC::Notify(kStreamEventReadable, 0);
  }
  if (state_ == 2 && (mask & kStreamEventWritable) != 0 && sendLen_ == 0 && GetError() == 0) {
    writableSeen_ = true;
    StreamC::Notify(kStreamEventWritable, 0);
  }
  return acted_ ? kPollAgain : kPollNothing;
}

const char* SSLStreamC::GetParam(int code, int index) {
  if (code == kParamServerName && index == 0) return serverName_ ? serverName_->c_str() : nullptr;
  return inner_->GetParam(code, index);
}

int SSLStreamC::GetParamCount(int code) {
  if (code == kParamServerName) return serverName_ ? 1 : 0;
  return inner_->GetParamCount(code);
}

bool SSLStreamC::SetParam(int code, const char* value) {
  if (code == kParamServerName) {
    if (value != nullptr) {
      serverName_ = value;
    } else {
      serverName_.reset();
    }
    return true;
  }
  return inner_->SetParam(code, value);
}

int64_t SSLStreamC::GetLength() { return inner_->GetLength(); }
bool SSLStreamC::SetLength(int64_t length) { return inner_->SetLength(length); }

void SSLStreamC::SetActive(bool active) {
  StreamC::SetActive(active);
  if (inner_ != nullptr) inner_->SetActive(active);
}

void SSLStreamC::Notify(EventStreamC* /*stream*/, int event, long value) {
  NetTrace(g_sslTrace, "SSLStreamC %p->Notify(%#x)\n", ArgListC().AddPointer(this).Add(event));
  switch (event) {
    case kStreamEventReadable:
      slurp();
      if (state_ == 2 && Readable()) StreamC::Notify(event, value);
      return;
    case kStreamEventWritable:
      flush();
      if (state_ == 2 && Writable()) StreamC::Notify(event, value);
      return;
    case kStreamEventEnd:
      eof_ = true;
      return;
    case kStreamEventConnected:
      return;
    case kStreamEventStatus:
      if (state_ != 2 && value == kNetErrStreamTimedOut && GetError() == 0) {
        // The server took the connection and let the hello go unanswered.
        value = kNetErrTlsHelloUnanswered;
        SetError(kNetErrTlsHelloUnanswered);
        auto* socket = dynamic_cast<ClientSocketC*>(inner_);
        const std::string server = socket != nullptr ? socket->ServerText() : "";
        (void)PostError(static_cast<uint32_t>(kNetErrTlsHelloUnanswered),
                        StatusDefaultText(kNetErrTlsHelloUnanswered),
                        ArgListC().Add(server.c_str()).Add(StreamRegistryC::GetTimeout()));
      }
      StreamC::Notify(event, value);
      return;
    default:
      StreamC::Notify(event, value);
  }
}

int SSLStreamC::GetWatchMask(EventStreamC* /*stream*/) {
  int mask = Watcher() != nullptr ? GetEventMask() : kStreamEventConnected;
  if (plainPos_ == plainEnd_ || state_ != 2) {
    mask |= kStreamEventReadable;
  } else {
    mask &= ~kStreamEventReadable;
  }
  mask &= ~(kStreamEventWritable | kStreamEventException | kStreamEventEnd);
  if (!(state_ != 0 && sendLen_ == 0)) mask |= kStreamEventWritable;
  return mask;
}
