/*
 * Wraps BSD sockets as streams of the registry's event loop and dials servers directly, through
 * SOCKS 4 or through an HTTP CONNECT tunnel. A ClientSocketC does all its dialling inside its
 * constructor: StartConnect checks the name, Connect chooses the route, and the waits run the
 * registry's loop until Notify or PollOrFd moves state_ on. Because that loop runs nested, other
 * streams are served during a dial. Errors travel as status codes in error_, translated from
 * errno, and some failures are also posted with text that names the server. Once connected, the
 * socket is blocking, with a send time-out.
 */
#include "uploader/net/streams/SocketC.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/errors/ErrCatalog.h"
#include "common/trace/TraceVarRefC.h"
#include "os/errors/Win32Error.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/net/InetAddressC.h"
#include "platform/net/StreamRegistryC.h"

namespace {
TraceVarRefC g_socketTrace("Communication/Network/Library/Detail/Socket");
TraceVarRefC g_dataTrace("Communication/Network/Library/Detail/Socket/Data");
TraceVarRefC g_basicTrace("Communication/Network/Library/Basic/Socket");
TraceVarRefC g_registryTrace("Communication/Network/Library/Detail/Stream/Registry");

// Results of SocketErrorStatus are compared with these two, so they are built by the same
// conversion.
const int32_t kWouldBlockCode = HresultFromWin32(kWsaEWouldBlock);
const int32_t kRefusedCode = HresultFromWin32(kWsaEConnRefused);

// A count of 0 or less returns at once, which lets read pass a failed recv's -1 straight in. The
// dump reads count bytes from the masked copy, so masking has to keep the length.
void TraceData(const char* format, const void* bytes, int64_t count) {
  if (count <= 0 || !g_dataTrace.IsEnabled()) return;
  // Credentials never reach a trace: their values are masked first.
  const std::string masked = MaskNetSecrets(bytes, count);
  NetTrace(g_dataTrace, format,
           ArgListC().Add(static_cast<int>(count)).Add(HexDump(masked.data(), count)));
}

// Also sets the thread's last error as a side effect. Pass errno right after the failing call,
// before a trace or a close can overwrite it.
int32_t SocketErrorStatus(int errnoValue) {
  return HresultFromWin32(SetSocketErrorFromErrno(errnoValue));
}

// The address and port of a socket address as text.
std::string AddressText(const sockaddr* address, int* port) {
  char text[INET6_ADDRSTRLEN] = {};
  // Every family other than IPv6 is read as IPv4. The buffer starts zeroed, so a conversion that
  // fails gives an empty text.
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    *port = ntohs(in6->sin6_port);
  } else {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    *port = ntohs(in->sin_port);
  }
  return text;
}

// TCP_NODELAY on a new TCP socket. Its send and receive buffers are left
// to the kernel, which grows them with the connection's round trip: a size
// of our own would lock them, and bound what is in flight (32 KiB over a
// round trip of 100 ms allows no more than about 320 KB/s).
void TuneSocket(int socket, int protocol) {
  // Protocol 0 counts as TCP here, which is what the stream sockets in this code are created with.
  if (protocol != IPPROTO_UDP) {
    int on = 1;
    IgnoreStatus(setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on),
                 "a socket without the tuning still carries the data");
  }
}

// The pending error of the socket as a status, or fallback when there is
// none; -1 when it cannot be read.
int32_t PendingSocketError(int socket, int32_t fallback) {
  int value = 0;
  socklen_t size = sizeof value;
  // Reading SO_ERROR also clears it, so the result must be kept; a second call would report no
  // error. If the read itself fails, the caller's fallback wins over the status of errno.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &value, &size) != 0) {
    return fallback != 0 ? fallback : SocketErrorStatus(errno);
  }
  if (value == 0) return fallback;
  return SocketErrorStatus(value);
}

// "host:port" of a server, as a failure and a tunnel's CONNECT name it
// ("[address]:port" for an IPv6 address).
std::string HostAndPort(std::string host, int port) {
  // An IPv6 address is recognised by its colon: "::1" with 443 becomes "[::1]:443", while "[::1]"
  // is not bracketed again and "example.org" stays as it is.
  if (host.find(':') != std::string::npos && host[0] != '[') host = "[" + host + "]";
  return host + ":" + std::to_string(port);
}

// The status that names a failed look-up of the name of server
// ("host:port"), code the look-up's error, and its arguments: the host,
// the port and what became of the question.
int32_t DescribeLookupFailure(const std::string& server, int32_t code, ArgListC* args) {
  // The general code stays in place for an error that matches none of the cases, and only then is
  // the error's own text added as an argument.
  int32_t named = kNetErrNameNotResolved;
  if (code == HresultFromWin32(kWsaHostNotFound)) {
    named = kNetErrNameNotFound;
  } else if (code == HresultFromWin32(kWsaTryAgain)) {
    named = kNetErrNameServerFailed;
  } else if (code == HresultFromWin32(kWsaETimedOut) || code == kNetErrTimedOut) {
    named = kNetErrNameServerSilent;
  } else if (code == HresultFromWin32(kWsaEConnRefused)) {
    named = kNetErrNameServerUnreachable;
  } else if (code == HresultFromWin32(kDnsErrorRcodeRefused)) {
    named = kNetErrNameServerRefused;
  } else if (code == HresultFromWin32(kDnsErrorBadPacket)) {
    named = kNetErrNameServerMalformed;
  } else if (code == HresultFromWin32(kErrorInvalidName)) {
    named = kNetErrNameInvalid;
  }
  // The arguments must follow the order in which the messages use them: the server first, then the
  // time-out in the silent case or the error's text in the general one.
  args->Add(server.c_str());
  if (named == kNetErrNameServerSilent) args->Add(StreamRegistryC::GetTimeout());
  if (named == kNetErrNameNotResolved) {
    // Codes of the form 0x8007xxxx wrap a Win32 error in their low 16 bits: 0x80070057 is looked
    // up as 0x57. Any other code is looked up whole, and one without a text is shown as its
    // hexadecimal number.
    const auto value = static_cast<uint32_t>(code);
    const char* text = (value & 0xFFFF0000u) == 0x80070000u ? Win32DefaultText(value & 0xFFFFu)
                                                            : StatusDefaultText(value);
    char number[32];
    snprintf(number, sizeof number, "error 0x%08X", value);
    args->Add(text != nullptr ? text : number);
  }
  return named;
}

// Time between the starts of two dials of one host's addresses while
// neither has answered (the connection attempt delay of RFC 8305).
constexpr std::chrono::milliseconds kDialStagger{250};

// One address of a host dialled beside the others: a non-blocking connect
// on a socket of its own that the registry's loop waits for. It is not an
// active stream; its owner reads State after each round and takes the
// socket of the one that connected.
class DialAttemptC final : public EventStreamC {
 public:
  enum StateE { kDialling, kReached, kFailedDial };

  // May return with the outcome already known: the socket could not be made, or connect succeeded
  // or failed at once. The caller therefore has to read State before it waits for an event.
  DialAttemptC(const sockaddr* address, socklen_t length) : EventStreamC(nullptr) {
    SetActive(false);
    StreamRegistryC::Add(this);
    int port = 0;
    text_ = AddressText(address, &port);
    NetTrace(g_basicTrace, "%.12T: connect(%s:%d)\n", ArgListC().Add(text_.c_str()).Add(port));
    family_ = address->sa_family;
    fd_ = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
      Fail(SocketErrorStatus(errno));
      return;
    }
    TuneSocket(fd_, IPPROTO_TCP);
    if (::connect(fd_, address, length) == 0) {
      state_ = kReached;
      return;
    }
    // A non-blocking connect under way reports EINPROGRESS, which is mapped to the would-block
    // code. That one is no failure: the attempt stays in kDialling until Notify hears more.
    const int32_t code = SocketErrorStatus(errno);
    if (code != kWouldBlockCode) Fail(code);
  }
  // Leaves the registry before the descriptor is closed, so the loop cannot poll a number that may
  // already belong to another file.
  ~DialAttemptC() override {
    StreamRegistryC::Remove(this);
    Close();
  }

  int GetEventMask() override {
    return state_ == kDialling ? kStreamEventWritable | kStreamEventException : 0;
  }
  // Once the dial has an outcome the loop is given nothing to wait for; a connected socket would
  // be writable all the time and keep waking it.
  int PollOrFd(int /*mask*/) override { return state_ == kDialling ? fd_ : kPollNothing; }
  void Notify(int event, long /*value*/) override {
    // The first outcome stands. A later event cannot turn a dropped or failed attempt into a
    // connected one.
    if (state_ != kDialling) return;
    if (event == kStreamEventWritable) {
      // Writable means only that the connect has ended, well or badly; the pending socket error
      // tells which.
      const int32_t code = PendingSocketError(fd_, 0);
      if (code == 0) {
        state_ = kReached;
      } else {
        Fail(code);
      }
    } else if (event == kStreamEventException) {
      // An exception without a pending error is taken as a refusal, so that the attempt does not
      // end without a reason.
      Fail(PendingSocketError(fd_, kRefusedCode));
    }
  }

  StateE State() const { return state_; }
  const std::string& Text() const { return text_; }
  int Family() const { return family_; }
  // The connected socket, which the caller now owns.
  int TakeSocket() {
    const int fd = fd_;
    // Forgetting the descriptor keeps the Abandon that follows from closing the connection the
    // caller has just taken.
    fd_ = -1;
    return fd;
  }
  // Gives the socket up now; the object goes when the loop lets it.
  void Abandon() {
    // The attempt must not be used after this. Read its error and text and take its socket
    // beforehand.
    Close();
    state_ = kFailedDial;
    Destroy();
  }

 private:
  void Fail(int32_t code) {
    NetTrace(g_basicTrace, "%.12T: connect(%s) failed, error %d\n",
             ArgListC().Add(text_.c_str()).Add(code & 0xFFFF));
    // The error is kept for DialAddresses, which reads it before abandoning the attempt and may
    // report it as the reason for the whole dial.
    error_ = code;
    state_ = kFailedDial;
    Close();
  }
  void Close() {
    if (fd_ >= 0) IgnoreStatus(::close(fd_), "an attempt's socket carried nothing");
    fd_ = -1;
  }

  int fd_ = -1;
  int family_ = AF_INET;
  StateE state_ = kDialling;
  std::string text_;
};
}  // namespace

// Folds the "not yet" values into a single code, so that a dial under way and a read without data
// can both be tested against kWouldBlockCode. EPIPE is reported as a connection reset, since to a
// caller both mean that the peer is gone.
uint32_t SetSocketErrorFromErrno(int errnoValue) {
  uint32_t error = 0;
  if (errnoValue == EINPROGRESS || errnoValue == EAGAIN || errnoValue == EWOULDBLOCK) {
    error = kWsaEWouldBlock;
  } else if (errnoValue == EPIPE) {
    error = kWsaEConnReset;
  } else {
    error = Win32FromErrno(errnoValue);
  }
  SetLastError(error);
  return error;
}

// The object owns the descriptor from here on and closes it in its destructor. -1 is allowed and
// means no socket yet.
SocketC::SocketC(StreamWatcherC* watcher, int socket) : StreamC(watcher), socket_(socket) {
  StreamRegistryC::Add(this);
  NetTrace(g_socketTrace, "SocketC::SocketC(%p, %d) @ %p\n",
           ArgListC().AddPointer(watcher).Add(socket).AddPointer(this));
}

SocketC::~SocketC() {
  NetTrace(g_socketTrace, "SocketC::~SocketC() @ %p\n", ArgListC().AddPointer(this));
  NotifyDeleting();
  // Removed from the registry before the close, so that the loop never waits on a closed
  // descriptor. The qualified call to close makes plain that no override of a subclass runs at
  // this stage.
  StreamRegistryC::Remove(this);
  IgnoreStatus(SocketC::close(),
               "a socket's close reports nothing the protocol has not answered already");
}

// Gives the loop the descriptor to wait on, or kPollAgain after recording a time-out. Two clocks
// are checked: the idle one, which reads and writes restart, and the response deadline, which they
// do not.
int SocketC::PollOrFd(int /*mask*/) {
  NetTrace(g_registryTrace, "%.12T: %p->SocketC::PollOrFd()\n", ArgListC().AddPointer(this));
  if (TimedOut()) {
    SetError(kNetErrStreamTimedOut);
    return kPollAgain;
  }
  if (deadlineStart_ != 0) {
    // A time-out of 0 or less makes the limit 0, which switches the deadline off. The product is
    // formed in 64 bits so that a long time-out cannot overflow it.
    const uint64_t limit = static_cast<uint64_t>(kResponseDeadlineFactor) *
                           static_cast<uint64_t>(std::max(StreamRegistryC::GetTimeout(), 0));
    const uint32_t now = StreamRegistryC::GetPollTime();
    // The test that the start lies before now protects the unsigned subtraction: with a start of
    // 100 and a poll time of 99 the difference would wrap to 4294967295 and the deadline would
    // seem long past.
    if (limit != 0 && deadlineStart_ < now && now - deadlineStart_ > limit) {
      // The answer took longer than it may, however steadily it came: the
      // connection goes, so nothing more of it is read or reused.
      NetTrace(g_basicTrace, "%.12T: no complete response within %d seconds on %d\n",
               ArgListC().Add(static_cast<int>(limit)).Add(socket_));
      // Clearing the start makes the expiry count once; otherwise the next poll would report it
      // again.
      deadlineStart_ = 0;
      IgnoreStatus(close(),
                   "a socket's close reports nothing the protocol has not answered already");
      SetError(kNetErrStreamTimedOut);
      return kPollAgain;
    }
  }
  return socket_;
}

bool SocketC::SetParam(int code, const char* value) {
  if (code != kParamResponseDeadline) return StreamC::SetParam(code, value);
  // "True" in any case starts the clock anew, even if it was running. Any other value, null
  // included, stops it.
  deadlineStart_ = value != nullptr && strcasecmp(value, "True") == 0 ? StreamRegistryC::Now() : 0;
  return true;
}

// The cached readiness in *flag for event (2 or 4), tested with zero wait
// while it is clear.
static bool CachedReady(int socket, int event, bool* flag) {
  // Only a positive answer is remembered, and it holds until read, write or close clears the flag.
  // While the flag is clear each call asks the system again, without waiting.
  if (!*flag && socket >= 0) {
    int events = 0;
    *flag = WaitSocket(socket, event, &events, 0) > 0 && (events & event) != 0;
  }
  return *flag;
}

bool SocketC::Readable() { return CachedReady(socket_, kStreamEventReadable, &readable_); }

bool SocketC::Writable() { return CachedReady(socket_, kStreamEventWritable, &writable_); }

// Returns what recv gives: the bytes read, which may be fewer than length, 0 at the end of the
// stream, or -1 with the stream's error set.
int64_t SocketC::read(void* buffer, int64_t length) {
  NetTrace(g_socketTrace, "SocketC %p->read(%p, %d)\n",
           ArgListC().AddPointer(this).AddPointer(buffer).Add(static_cast<int>(length)));
  ssize_t count = recv(socket_, buffer, static_cast<size_t>(length), 0);
  if (count < 0) {
    (void)SetSocketErrorFromErrno(errno);
    // 0 stands for the socket error just recorded, so no other socket call may come between the
    // two lines.
    SetNetworkError(0);
  }
  NetTrace(g_basicTrace, "%.12T: read(%d, %d) returns %d\n",
           ArgListC().Add(socket_).Add(static_cast<int>(length)).Add(static_cast<int>(count)));
  TraceData("Received %d bytes:\n%s\n", buffer, count);
  // The cached readiness is used up: these bytes may have been the last, so Readable has to ask
  // the system again.
  readable_ = false;
  RestartTimeout();
  // The peer closed its side. recv also gives 0 when asked for 0 bytes, so length has to be at
  // least 1 or the stream would be told it has ended.
  if (count == 0) Notify(kStreamEventEnd, 0);
  return count;
}

// May send fewer bytes than asked, for which no error is set; the caller has to send the rest. The
// trace is written before the send, so it shows the bytes offered, not those accepted.
int64_t SocketC::write(const void* buffer, int64_t length) {
  NetTrace(g_socketTrace, "SocketC %p->write(%p, %d)\n",
           ArgListC().AddPointer(this).AddPointer(buffer).Add(static_cast<int>(length)));
  TraceData("Sent %d bytes:\n%s\n", buffer, length);
  // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it, SIGPIPE would by
  // default end the process.
  ssize_t count = send(socket_, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && socket_ >= 0) {
    // A connected socket blocks: this is its send time-out, a peer that
    // took nothing for the network time-out.
    SetError(kNetErrStreamTimedOut);
  } else if (count < 0) {
    (void)SetSocketErrorFromErrno(errno);
    SetNetworkError(0);
  }
  NetTrace(g_basicTrace, "%.12T: write(%d, %d) returns %d\n",
           ArgListC().Add(socket_).Add(static_cast<int>(length)).Add(static_cast<int>(count)));
  writable_ = false;
  RestartTimeout();
  return count;
}

// Can be called repeatedly: without a socket it returns -1 and just clears the flags again.
// Callers that dial anew rely on socket_ being -1 afterwards.
int SocketC::close() {
  int result = -1;
  if (socket_ >= 0) {
    NetTrace(g_basicTrace, "%.12T: close(%d)\n", ArgListC().Add(socket_));
    result = ::close(socket_);
    NetTrace(g_socketTrace, "SocketC %p->close(%d) returned %d\n",
             ArgListC().AddPointer(this).Add(socket_).Add(result));
  }
  socket_ = -1;
  readable_ = false;
  writable_ = false;
  RestartTimeout();
  return result;
}

// Overwrites socket_ without closing what it held, so a caller that has a socket closes it first,
// as EnsureSocket does. The close-on-exec flag keeps the descriptor out of programs the process
// starts.
int SocketC::socket(int family, int type, int protocol) {
  socket_ = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (socket_ < 0) (void)SetSocketErrorFromErrno(errno);
  NetTrace(g_socketTrace, "SocketC %p->socket(%d, %d, %d) returns fd %d\n",
           ArgListC().AddPointer(this).Add(family).Add(type).Add(protocol).Add(socket_));
  if (socket_ >= 0) TuneSocket(socket_, protocol);
  RestartTimeout();
  return socket_;
}

int SocketC::SetBlocking(bool blocking) {
  // The flags are read first so that changing O_NONBLOCK leaves the others as they are.
  int flags = fcntl(socket_, F_GETFL);
  int result = -1;
  if (flags >= 0) {
    result = fcntl(socket_, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
  }
  if (result < 0) (void)SetSocketErrorFromErrno(errno);
  NetTrace(g_basicTrace, "%.12T: ioctl(%d, FIONBIO, %d) returns %d\n",
           ArgListC().Add(socket_).Add(blocking ? 0 : 1).Add(result < 0 ? -1 : 0));
  return result < 0 ? -1 : 0;
}

// A code of 0 means the last recorded socket error, so it cannot be used to clear an error.
void SocketC::SetNetworkError(int32_t code) {
  if (code == 0) code = GetSocketErrorCode();
  NetTrace(g_basicTrace, "%.12T: network error %d occurred\n", ArgListC().Add(code & 0xFFFF));
  SetError(code);
}

InetSocketC::InetSocketC(StreamWatcherC* watcher, int socket) : SocketC(watcher, socket) {
  // A descriptor of 0 or more is adopted as it is; a negative one asks for a new IPv4 socket.
  // ClientSocketC passes -1 and replaces the socket later if the address is of another family.
  if (socket < 0 && SocketC::socket(AF_INET, SOCK_STREAM, 0) < 0) SetNetworkError(0);
}

InetSocketC::~InetSocketC() { NotifyDeleting(); }

// Returns only once the dial has succeeded, failed or been stopped, so the caller checks the error
// afterwards. The two addresses are borrowed and have to live until then, but no longer.
ClientSocketC::ClientSocketC(InetAddressC* address, int port, StreamWatcherC* watcher,
                             InetAddressC* proxyAddress, int proxyPort)
    : InetSocketC(watcher, -1),
      port_(port),
      address_(address),
      proxyPort_(proxyPort),
      proxyAddress_(proxyAddress) {
  if (socket_ >= 0) {
    StartConnect();
  } else {
    state_ = kFailed;
  }
  // The server as a failure names it: its name, else the address dialled.
  const char* host = address != nullptr ? address->HostText() : nullptr;
  // Built after the dial because dialled_ is filled by a direct dial that connected; it stands in
  // when the address has no name.
  server_ = HostAndPort(host != nullptr && *host != '\0' ? host : dialled_, port_);
  // Dialling ends here; the addresses stay their owners', who may let them
  // go now.
  address_ = nullptr;
  proxyAddress_ = nullptr;
}

ClientSocketC::~ClientSocketC() { NotifyDeleting(); }

// The masks are sums of event bits: 30 is 2 + 4 + 8 + 16, 12 is 4 + 8 and 10 is 2 + 8. A mask must
// contain the events on which Notify leaves that state, or the dial would sit there until its
// time-out.
int ClientSocketC::GetEventMask() {
  switch (state_) {
    case kCreated:
      return kStreamEventReadable;
    case kConnecting:
      return 30;
    case kWaitWritable:
      return 12;
    case kWaitProxy:
      return 10;
    default:
      return EventStreamC::GetEventMask();
  }
}

// Besides giving the descriptor, this is where a dial's time-out takes effect. DialAddresses
// depends on it: while its attempts use sockets of their own, this object has none and serves as
// the clock, and the kFailed set here ends that loop.
int ClientSocketC::PollOrFd(int mask) {
  NetTrace(g_registryTrace, "%.12T: %p->ClientSocketC::PollOrFd()\n", ArgListC().AddPointer(this));
  if (TimedOut()) {
    int32_t code = (state_ == kConnecting || state_ == kWaitProxy) ? kNetErrConnectTimedOut
                                                                   : kNetErrStreamTimedOut;
    state_ = kFailed;
    SetError(code);
    return kPollAgain;
  }
  if (state_ == kCreated) return kPollNothing;
  return SocketC::PollOrFd(mask);
}

// The state machine of a dial. Until the connection stands, events are used up here to move state_
// on and are mostly kept from the watcher; in the states of the default branch they go to the base
// class.
void ClientSocketC::Notify(int event, long value) {
  switch (state_) {
    case kConnecting:
      if (event == kStreamEventWritable) {
        // The socket turns writable when the connect ends, even if it failed, so the pending error
        // has to be read before the state may become kConnected.
        int32_t code = PendingSocketError(socket_, 0);
        if (code == 0) {
          state_ = kConnected;
        } else {
          SetError(code);
          state_ = kFailed;
        }
      } else if (event == kStreamEventException) {
        SetError(PendingSocketError(socket_, kRefusedCode));
        state_ = kFailed;
      } else if (event == kStreamEventStatus && watcher_ != nullptr) {
        EventStreamC::Notify(event, value);
      }
      return;
    case kWaitWritable:
      if (event == kStreamEventWritable) state_ = kWaitProxy;
      return;
    case kWaitProxy:
      // Here kConnected means merely that bytes of the proxy's answer can be read. SocksExchange
      // and ConnectTunnel put the state back to kWaitProxy before each recv and judge the answer
      // themselves.
      if (event == kStreamEventReadable) state_ = kConnected;
      return;
    case kCreated:
      if (event == kStreamEventReadable) {
        state_ = kConnecting;
        StartConnect();
      } else if (event == kStreamEventStatus) {
        state_ = kFailed;
        EventStreamC::Notify(event, value);
      }
      return;
    default:
      EventStreamC::Notify(event, value);
  }
}

const char* ClientSocketC::GetParam(int code, int index) {
  // The pointer refers to this object's own string, so it is good only while the object lives and
  // peer_ is unchanged. Before a connection stands the answer is null.
  if (code == kParamPeerAddress && index == 0) return peer_.empty() ? nullptr : peer_.c_str();
  return InetSocketC::GetParam(code, index);
}

// Keeps an open socket of the right family and otherwise replaces it: the base class starts with
// an IPv4 socket, which cannot connect to an IPv6 address. After a close it always makes a new
// one.
bool ClientSocketC::EnsureSocket(int family) {
  if (socket_ >= 0 && family_ == family) return true;
  if (socket_ >= 0)
    IgnoreStatus(close(), "a socket's close reports nothing the protocol has not answered already");
  if (socket(family, SOCK_STREAM, 0) < 0) {
    error_ = GetSocketErrorCode();
    return false;
  }
  family_ = family;
  return true;
}

void ClientSocketC::StartConnect() {
  if (address_ == nullptr && proxyAddress_ == nullptr) {
    SetError(kNetErrAddressUnresolved);
    state_ = kFailed;
    return;
  }
  // With an HTTP proxy it is the proxy's name that has to resolve; the target's name goes to the
  // proxy as text in the CONNECT request.
  InetAddressC* target = proxyAddress_ != nullptr ? proxyAddress_ : address_;
  sockaddr_storage resolved{};
  socklen_t length = 0;
  // Port 0 will do, as this call only finds out whether the name resolves; Connect asks again with
  // the real port.
  if (target == nullptr || !target->GetSocketAddress(0, &resolved, &length)) {
    int32_t code = target != nullptr ? target->GetError() : 0;
    // Only a name gets the look-up message. A dotted address was never looked up, so its own error
    // code is passed on.
    if (code != 0 && target->HostText() != nullptr && !target->IsDotted()) {
      // The name the look-up failed for, with the port it was to reach.
      const int port = target == proxyAddress_ ? proxyPort_ : port_;
      code = PostLookupFailure(HostAndPort(target->HostText(), port), code);
    }
    SetError(code != 0 ? code : kNetErrAddressUnresolved);
    IgnoreStatus(close(), "a socket's close reports nothing the protocol has not answered already");
    state_ = kFailed;
    return;
  }
  (void)Connect();
}

// Runs the event loop until the state has reached minState or the run is told to stop. This leans
// on the order of the states: kFailed ranks above kConnected, so a failure ends the wait too and
// returns true. Callers must therefore still check for kFailed; false means stopped.
bool ClientSocketC::WaitState(int32_t minState) {
  while (state_ < minState && !StreamRegistryC::StopFlag()) (void)StreamRegistryC::Poll();
  return state_ >= minState;
}

// Dials one address and waits for the outcome. 0 means connected and blocking again; anything else
// is a failure with the reason in error_.
int ClientSocketC::ConnectTo(const sockaddr* address, socklen_t length) {
  int port = 0;
  const std::string shown = AddressText(address, &port);
  const char* text = shown.c_str();
  NetTrace(g_basicTrace, "%.12T: connect(%s:%d)\n", ArgListC().Add(text).Add(port));
  if (!EnsureSocket(address->sa_family)) {
    state_ = kFailed;
    return -1;
  }
  (void)SetBlocking(false);
  // The state is set and the time-out started before connect, so that the events of the wait below
  // find kConnecting.
  state_ = kConnecting;
  (void)SetParam(kStreamParamTimeout, "True");
  int result = ::connect(socket_, address, length);
  if (result != 0) {
    // Taken before the traces, which could change errno.
    int32_t code = SocketErrorStatus(errno);
    NetTrace(g_socketTrace, "SocketC %p->connect(%s:%d) returns %d, errno %d\n",
             ArgListC().AddPointer(this).Add(text).Add(port).Add(result).Add(code & 0xFFFF));
    if (code != kWouldBlockCode) {
      NetTrace(g_basicTrace, "%.12T: connect failed\n", {});
      SetError(code);
      state_ = kFailed;
      return result;
    }
    NetTrace(g_basicTrace, "%.12T: connect in progress\n", {});
    bool reached = WaitState(kConnected);
    NetTrace(g_basicTrace, "%.12T: connect %s\n",
             ArgListC().Add(!reached               ? "cancelled"
                            : state_ == kConnected ? "complete"
                                                   : "failed"));
    if (!reached) {
      // The run is being stopped, so the watcher is not told of an error; the code is there for
      // whoever asks.
      error_ = kNetErrStopped;  // stored without an event
      state_ = kFailed;
      return -1;
    }
    // Notify or PollOrFd has already stored the reason, so nothing is set here.
    if (state_ != kConnected) return -1;
  } else {
    state_ = kConnected;
  }
  FinishConnect();
  return 0;
}

void ClientSocketC::FinishConnect() {
  (void)SetParam(kStreamParamTimeout, "False");
  (void)SetBlocking(true);
  // A send waits for room at most the network time-out: a server that stops
  // reading cannot hold the blocking socket for ever.
  const int32_t timeout = StreamRegistryC::GetTimeout();
  // A time-out of 0 or less sets no limit, and a send may then wait as long as the peer likes.
  // With a limit, an expired send fails with EAGAIN, which write reports as a stream time-out.
  if (timeout > 0) {
    timeval limit{};
    limit.tv_sec = timeout;
    (void)setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
}

// Asks the SOCKS server that is now connected to reach the target. Returns 0 or an error code, and
// has closed the socket in the error case.
int32_t ClientSocketC::SocksExchange() {
  uint32_t ip = address_ != nullptr ? address_->GetAddress() : InetAddressC::kUnknownAddress;
  if (ip == InetAddressC::kUnknownAddress) {
    // SOCKS 4 names IPv4 servers only.
    IgnoreStatus(close(), "a socket's close reports nothing the protocol has not answered already");
    return kNetErrAddressUnresolved;
  }
  // The request is 15 bytes: version 4, command 1 (connect), two bytes of port, four of address,
  // then the user name with its closing zero, 8 + 7. The port goes high byte first: 8080 is 0x1F90
  // and is sent as 0x1F, 0x90.
  unsigned char request[15] = {4, 1};
  request[2] = static_cast<unsigned char>((port_ >> 8) & 0xFF);
  request[3] = static_cast<unsigned char>(port_ & 0xFF);
  memcpy(request + 4, &ip, 4);  // already in network order
  memcpy(request + 8, "netlib", 7);
  (void)SetParam(kStreamParamTimeout, "True");
  if (send(socket_, request, sizeof request, MSG_NOSIGNAL) !=
      static_cast<ssize_t>(sizeof request)) {
    int32_t code = SocketErrorStatus(errno);
    IgnoreStatus(close(), "a socket's close reports nothing the protocol has not answered already");
    return code;
  }
  unsigned char reply[8];
  size_t got = 0;
  ssize_t last = 1;
  // The 8 bytes of the answer may arrive in pieces, so each round waits for readability and then
  // reads what is still lacking. Waiting in the loop rather than in recv keeps the time-out and
  // the stop flag effective.
  while (got < sizeof reply) {
    state_ = kWaitProxy;
    if (!WaitState(kConnected)) {
      IgnoreStatus(close(),
                   "a socket's close reports nothing the protocol has not answered already");
      return kNetErrStopped;
    }
    if (state_ == kFailed) {
      // error_ is copied before the close, and a failure without a code is reported as a refusal
      // so that it cannot pass for success.
      int32_t code = error_;
      IgnoreStatus(close(),
                   "a socket's close reports nothing the protocol has not answered already");
      return code != 0 ? code : kNetErrProxyRefused;
    }
    last = recv(socket_, reply + got, sizeof reply - got, 0);
    if (last <= 0) break;
    got += static_cast<size_t>(last);
  }
  int32_t code = 0;
  if (last < 0) {
    code = SocketErrorStatus(errno);
  } else if (got < sizeof reply || reply[0] != 0 || reply[1] != 90) {
    code = kNetErrProxyRefused;
  }
  if (code != 0) {
    IgnoreStatus(close(), "a socket's close reports nothing the protocol has not answered already");
    return code;
  }
  (void)SetParam(kStreamParamTimeout, "False");
  return 0;
}

// Has the connected HTTP proxy open a tunnel to the target. The target's name is sent unresolved,
// so the proxy does the look-up. Returns 0, or an error code with the socket closed.
int32_t ClientSocketC::ConnectTunnel() {
  const std::string host =
      address_ != nullptr && address_->HostText() != nullptr ? address_->HostText() : "";
  const std::string request = "CONNECT " + HostAndPort(host, port_) + " HTTP/1.0\r\n\r\n";
  (void)SetParam(kStreamParamTimeout, "True");
  (void)SetBlocking(true);
  // The socket is blocking for this one send, so that a full buffer does not cut the request
  // short, and non-blocking again for the answer.
  if (send(socket_, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    int32_t code = SocketErrorStatus(errno);
    IgnoreStatus(close(), "a socket's close reports nothing the protocol has not answered already");
    return code;
  }
  (void)SetBlocking(false);
  char reply[4096];
  size_t got = 0;
  // Counts down the line feeds that end the header. In "\r\n\r\n" the carriage returns are skipped
  // and the line feeds take it from 2 to 1 to 0; any other character, such as the start of the
  // next header line, puts it back to 2.
  int counter = 2;
  ssize_t last = 1;
  int32_t lastCode = 0;
  // A header that has not ended within 4096 bytes stops the loop with counter above 0, which is
  // judged a refusal below.
  while (got < sizeof reply && counter > 0) {
    state_ = kWaitProxy;
    if (!WaitState(kConnected)) {
      IgnoreStatus(close(),
                   "a socket's close reports nothing the protocol has not answered already");
      return kNetErrStopped;
    }
    if (state_ == kFailed) {
      int32_t code = error_;
      IgnoreStatus(close(),
                   "a socket's close reports nothing the protocol has not answered already");
      return code != 0 ? code : kNetErrProxyRefused;
    }
    last = recv(socket_, reply + got, 1, 0);  // byte by byte: nothing after the reply is taken
    if (last == 0) break;
    if (last < 0) {
      lastCode = SocketErrorStatus(errno);
      // Woken without data: go round and wait again instead of failing. The time-out still bounds
      // this.
      if (lastCode == kWouldBlockCode) continue;
      break;
    }
    char c = reply[got++];
    if (c == '\n') {
      --counter;
    } else if (c != '\r') {
      counter = 2;
    }
  }
  // Judged in order: a receive error, no answer at all, then an answer that is incomplete or not a
  // 200. "HTTP/1.0 200" is 12 characters with the status at 9 to 11, hence the minimum of 12.
  int32_t code = 0;
  if (last < 0) {
    code = lastCode;
  } else if (got == 0) {
    // Not a byte of an answer: the proxy closed the connection.
    const char* proxyHost = proxyAddress_->HostText();
    const std::string proxy = HostAndPort(proxyHost != nullptr ? proxyHost : "", proxyPort_);
    const std::string request = "the CONNECT for the tunnel to " + HostAndPort(host, port_);
    code = kNetErrProxyClosedUnanswered;
    (void)PostError(static_cast<uint32_t>(code), StatusDefaultText(code),
                    ArgListC().Add(proxy.c_str()).Add(request.c_str()));
  } else if (counter > 0 || got < 12 || strncmp(reply, "HTTP/1.", 7) != 0 ||
             strncmp(reply + 9, "200", 3) != 0) {
    code = kNetErrProxyRefused;
    // A whole answer that asks for the proxy's credentials is told as
    // that, naming the proxy and the server behind it: no credentials go
    // to a tunnel's proxy on this stack.
    if (counter == 0 && strncmp(reply, "HTTP/1.", 7) == 0 && strncmp(reply + 8, " 407", 4) == 0 &&
        (reply[12] == ' ' || reply[12] == '\r' || reply[12] == '\n')) {
      const char* proxyHost = proxyAddress_->HostText();
      const std::string proxy = HostAndPort(proxyHost != nullptr ? proxyHost : "", proxyPort_);
      code = kNetErrTunnelAsksCredentials;
      (void)PostError(static_cast<uint32_t>(code), StatusDefaultText(code),
                      ArgListC().Add(proxy.c_str()).Add(HostAndPort(host, port_).c_str()));
    }
  }
  if (code != 0) {
    IgnoreStatus(close(), "a socket's close reports nothing the protocol has not answered already");
    return code;
  }
  (void)SetBlocking(true);
  (void)SetParam(kStreamParamTimeout, "False");
  // The name is copied into proxy_ because the constructor drops proxyAddress_ when the dial is
  // over.
  const char* proxyHost = proxyAddress_->HostText();
  proxy_ = HostAndPort(proxyHost != nullptr ? proxyHost : "", proxyPort_);
  return 0;
}

int ClientSocketC::DialTarget(const sockaddr* first, socklen_t length) {
  // Through an HTTP proxy the proxy's addresses are dialled.
  InetAddressC* dialled = proxyAddress_ != nullptr ? proxyAddress_ : address_;
  const int32_t count = dialled != nullptr ? dialled->AddressCount() : 1;
  // Several addresses are dialled in an overlapping way; a single one goes through ConnectTo,
  // which uses this object's own socket.
  if (count > 1)
    return DialAddresses(dialled, proxyAddress_ != nullptr ? proxyPort_ : port_, count);
  if (ConnectTo(first, length) != 0) {
    // A target of one address that never took the connection is named
    // as one of many would be; a refusal says so by itself.
    if (proxyAddress_ == nullptr && address_ != nullptr && error_ == kNetErrConnectTimedOut) {
      // Only the message is posted; error_ keeps the connect time-out as its code.
      PostNoAddressConnected(address_, port_, 1, 1);
    }
    return -1;
  }
  // The peer is the address that answered.
  int port = 0;
  // Left empty for a proxy, whose address is not the peer's. Connect then falls back to the
  // target's own address text.
  if (proxyAddress_ == nullptr) dialled_ = AddressText(first, &port);
  return 0;
}

int ClientSocketC::DialAddresses(InetAddressC* dialled, int port, int32_t count) {
  // One time-out bounds the whole dial, however many addresses the name
  // has: a new address is dialled every kDialStagger while none has
  // answered, and at once when every dial under way has failed; the first
  // to connect is the connection and the others are dropped.
  IgnoreStatus(close(), "a socket's close reports nothing the protocol has not answered already");
  // Cleared because the end of this method tells by error_ whether the time-out has struck in the
  // meantime.
  error_ = 0;
  state_ = kConnecting;
  (void)SetParam(kStreamParamTimeout, "True");
  // Holds the attempts still of interest. Whichever way the loop ends, each one left here has to
  // be abandoned, or its socket would stay open and registered.
  std::vector<DialAttemptC*> running;
  DialAttemptC* winner = nullptr;
  int32_t started = 0;
  int32_t firstError = 0;
  bool stopped = false;
  auto due = std::chrono::steady_clock::now();
  // With three addresses that do not answer, dials start at about 0, 250 and 500 ms. If the first
  // is refused after 40 ms while it is the only one, the second starts then instead of at 250 ms.
  for (;;) {
    for (auto it = running.begin(); it != running.end();) {
      DialAttemptC* attempt = *it;
      if (attempt->State() == DialAttemptC::kReached && winner == nullptr) {
        winner = attempt;
      } else if (attempt->State() == DialAttemptC::kFailedDial) {
        if (firstError == 0) firstError = attempt->GetError();
        attempt->Abandon();
        it = running.erase(it);
        continue;
      }
      ++it;
    }
    // A connection counts even if the time-out passed in the same round, because the winner is
    // looked for first.
    if (winner != nullptr || state_ == kFailed) break;  // connected, or the time-out passed
    const auto now = std::chrono::steady_clock::now();
    if (started < count && (running.empty() || now >= due)) {
      sockaddr_storage next{};
      socklen_t nextLength = 0;
      if (!dialled->GetSocketAddressAt(started, static_cast<uint16_t>(port), &next, &nextLength)) {
        // Lowering count ends the search for further addresses; attempts already under way go on,
        // and with none left the loop ends below.
        count = started;  // no more addresses to dial
        continue;
      }
      ++started;
      running.push_back(new DialAttemptC(reinterpret_cast<const sockaddr*>(&next), nextLength));
      due = now + kDialStagger;
      // Goes back to the check at the top before waiting, since the new attempt may have connected
      // or failed already in its constructor.
      continue;
    }
    if (running.empty()) break;  // every address failed
    if (StreamRegistryC::StopFlag()) {
      stopped = true;
      break;
    }
    (void)StreamRegistryC::Poll();
  }
  for (DialAttemptC* attempt : running) {
    // The winner is kept for now because its socket, family and text are still needed.
    if (attempt == winner) continue;
    // A dial that connected after another is dropped like the rest.
    if (attempt->State() == DialAttemptC::kFailedDial && firstError == 0) {
      firstError = attempt->GetError();
    }
    attempt->Abandon();
  }
  if (winner != nullptr) {
    // The socket must be taken before Abandon below, which closes whatever the attempt still
    // holds. The cached readiness is reset because it described an earlier socket.
    socket_ = winner->TakeSocket();
    family_ = winner->Family();
    readable_ = false;
    writable_ = false;
    // The peer is the target's address that answered, never a proxy's.
    if (dialled == address_) dialled_ = winner->Text();
    NetTrace(g_basicTrace, "%.12T: connect %s complete, address %d of %d\n",
             ArgListC().Add(winner->Text().c_str()).Add(started).Add(count));
    winner->Abandon();
    error_ = 0;
    state_ = kConnected;
    FinishConnect();
    return 0;
  }
  (void)SetParam(kStreamParamTimeout, "False");
  state_ = kFailed;
  // A stop takes precedence over the attempts' errors and posts no message: nothing was wrong with
  // the server.
  if (stopped) {
    error_ = kNetErrStopped;  // stored without an event
    return -1;
  }
  // The first refusal tells more than the time-out that ended the rest.
  if (firstError != 0) error_ = firstError;
  // Reached with 0 when no attempt left an error and the clock did not set one, for example when
  // there was no address to dial at all.
  if (error_ == 0) error_ = kNetErrConnectTimedOut;
  PostNoAddressConnected(dialled, port, started, count);
  return -1;
}

void ClientSocketC::PostNoAddressConnected(InetAddressC* dialled, int port, int32_t tried,
                                           int32_t count) {
  const char* host = dialled->HostText();
  const std::string server = HostAndPort(host != nullptr ? host : "", port);
  ArgListC args;
  args.Add(server.c_str()).Add(tried).Add(count).Add(StreamRegistryC::GetTimeout());
  // A probe keeps the text for its caller instead of posting an error, so that a check that fails
  // leaves no failure behind for the run.
  if (probing_) {
    failure_ = StringC::Format(StringC(StatusDefaultText(kNetErrNoAddressConnected), "utf8"), args);
    return;
  }
  (void)PostError(static_cast<uint32_t>(kNetErrNoAddressConnected),
                  StatusDefaultText(kNetErrNoAddressConnected), args);
}

// Unlike the other constructor it does not dial; ProbeAddresses starts that itself. address is
// borrowed for as long as the probe runs.
ClientSocketC::ClientSocketC(InetAddressC* address, int port, ProbeT /*probe*/)
    : InetSocketC(nullptr, -1),
      port_(port),
      address_(address),
      proxyPort_(0),
      proxyAddress_(nullptr),
      probing_(true) {}

// Tries the addresses as a real dial would and reports which one answered, then closes the
// connection. reached and length count only when the result is true. why is set only after a
// failed dial, and is empty if the run was stopped; with no addresses it is left alone.
bool ClientSocketC::ProbeAddresses(InetAddressC* address, int port, sockaddr_storage* reached,
                                   socklen_t* length, StringC* why) {
  const int32_t count = address->AddressCount();
  if (count <= 0) return false;
  auto* probe = new ClientSocketC(address, port, ProbeT{});
  *length = sizeof *reached;
  const bool connected =
      probe->DialAddresses(address, port, count) == 0 &&
      getpeername(probe->socket_, reinterpret_cast<sockaddr*>(reached), length) == 0;
  // Read before Destroy, after which the probe must not be used.
  if (!connected) *why = probe->failure_;
  IgnoreStatus(probe->close(), "the probe's connection carried nothing");
  probe->Destroy();
  return connected;
}

// Chooses the route. An HTTP proxy given to the constructor rules out the "Proxy" list; otherwise
// the list's entries are tried in order until one connects; without a usable entry the target is
// dialled directly. Ends by sending the connected event or by setting an error.
bool ClientSocketC::Connect() {
  sockaddr_storage direct{};
  socklen_t directLength = 0;
  if (proxyAddress_ != nullptr) {
    (void)proxyAddress_->GetSocketAddress(static_cast<uint16_t>(proxyPort_), &direct,
                                          &directLength);
  } else {
    (void)address_->GetSocketAddress(static_cast<uint16_t>(port_), &direct, &directLength);
  }
  const auto* directAddress = reinterpret_cast<const sockaddr*>(&direct);
  int32_t firstError = 0;
  bool attempted = false;
  bool connected = false;
  const char* list = proxyAddress_ == nullptr ? GetNetParam("Proxy") : nullptr;
  if (list != nullptr) {
    std::string entries = list;
    size_t start = 0;
    // After the last entry start is set to size + 1, which ends the loop. For
    // "socks:gw:1080,direct", 20 characters long, the entries start at 0 and 14, and then start is
    // 21.
    while (start <= entries.size() && !connected) {
      size_t comma = entries.find(',', start);
      std::string entry =
          entries.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      start = comma == std::string::npos ? entries.size() + 1 : comma + 1;
      // Only the beginning is compared, ignoring case, and spaces are not trimmed: "DIRECT"
      // counts, " direct" does not. Entries of other kinds are skipped without counting as an
      // attempt.
      bool isDirect = strncasecmp(entry.c_str(), "direct", 6) == 0;
      bool isSocks = strncasecmp(entry.c_str(), "socks", 5) == 0;
      if (!isDirect && !isSocks) continue;
      attempted = true;
      int32_t code = 0;
      if (isDirect) {
        if (DialTarget(directAddress, directLength) == 0) {
          connected = true;
          break;
        }
        code = error_;
      } else {
        // "socks:gw:1080" gives host "gw" and service "1080"; "socks:gw" leaves the service empty,
        // which then becomes "socks" and, if the system knows no such service, port 1080.
        size_t colon = entry.find(':');
        std::string host = colon == std::string::npos ? "" : entry.substr(colon + 1);
        std::string service;
        size_t second = host.find(':');
        if (second != std::string::npos) {
          service = host.substr(second + 1);
          host.resize(second);
        }
        if (service.empty()) service = "socks";
        uint16_t socksPort = GetServicePort(service.c_str(), "tcp");
        if (socksPort == 0xFFFF) socksPort = 1080;
        auto* socksAddress = new InetAddressC(host.c_str(), true);
        sockaddr_storage socks{};
        socklen_t socksLength = 0;
        const bool resolved = socksAddress->GetSocketAddress(socksPort, &socks, &socksLength);
        // A SOCKS server of several addresses is dialled at each, as a
        // target is.
        const int32_t socksCount = resolved ? socksAddress->AddressCount() : 0;
        const bool reached =
            resolved && (socksCount > 1 ? DialAddresses(socksAddress, socksPort, socksCount)
                                        : ConnectTo(reinterpret_cast<const sockaddr*>(&socks),
                                                    socksLength)) == 0;
        // The address is needed only for the dial. The exchange that follows talks over the
        // connected socket and sends the target's address.
        socksAddress->Destroy();
        if (!resolved) {
          code = kNetErrSocksHostUnresolved;
        } else if (!reached) {
          code = error_;
        } else {
          code = SocksExchange();
          if (code == 0) {
            state_ = kConnected;
            connected = true;
            break;
          }
        }
      }
      // The first failure is the one reported, since the first entry is the preferred route. The
      // close gives the next entry a fresh socket.
      if (firstError == 0) firstError = code;
      IgnoreStatus(close(),
                   "a socket's close reports nothing the protocol has not answered already");
    }
  }
  if (!attempted) {
    if (DialTarget(directAddress, directLength) != 0) {
      firstError = proxyAddress_ != nullptr
                       ? PostProxyNotReached(proxyAddress_->HostText(), proxyPort_, error_)
                       : error_;
    } else if (proxyAddress_ != nullptr) {
      // The connection so far reaches only the proxy; it counts as connected to the target once
      // the tunnel stands.
      firstError = ConnectTunnel();
      if (firstError == 0) state_ = kConnected;
    }
    connected = firstError == 0;
  }
  if (connected && socket_ >= 0) {
    // Through a SOCKS server or a proxy dialled_ is empty, and the peer shown is the target's own
    // address, not that of the machine in between.
    if (!dialled_.empty()) {
      peer_ = dialled_;
    } else {
      peer_ = address_ != nullptr ? address_->GetAddressText() : "";
    }
    // Sent after peer_ is set, so that a watcher can already ask for the peer's address when it
    // hears of the connection.
    Notify(kStreamEventConnected, 0);
    return true;
  }
  state_ = kFailed;
  // A code of 0 would make SetNetworkError pick up whatever socket error came last, hence the
  // explicit fallback.
  SetNetworkError(firstError != 0 ? firstError : kNetErrProxyRefused);
  return false;
}

// Lists the codes that already carry their own explanation. PostProxyNotReached returns these
// unchanged; a new code of that kind has to be added here, or its message would be wrapped in a
// second, vaguer one.
bool IsNamedConnectFailure(int32_t code) {
  switch (code) {
    case kNetErrNoAddressConnected:
    case kNetErrNameNotFound:
    case kNetErrNameServerFailed:
    case kNetErrNameServerSilent:
    case kNetErrNameServerUnreachable:
    case kNetErrNameServerRefused:
    case kNetErrNameServerMalformed:
    case kNetErrNameInvalid:
    case kNetErrNameNotResolved:
    case kNetErrTlsHelloUnanswered:
    case kNetErrTunnelNotTls:
    case kNetErrTunnelAsksCredentials:
    case kNetErrProxyNotReached:
    case kNetErrProxyAsksCredentials:
    case kNetErrProxyAsksOtherScheme:
    case kNetErrProxyAsksUnansweredScheme:
    case kNetErrProxyClosedUnanswered:
    case kUplCurlNoAnswer:
      return true;
    default:
      return false;
  }
}

int32_t PostProxyNotReached(const char* host, int port, int32_t code) {
  // Stopped, or named where it happened (no address of the proxy's name
  // took the connection): as it is.
  if (code == 0 || code == kNetErrStopped || IsNamedConnectFailure(code)) return code;
  const std::string proxy = HostAndPort(host != nullptr ? host : "", port);
  // The text the failure is told with anywhere (the system's, for a
  // socket's error).
  StringC text;
  int32_t severity = 0;
  FormatErrorMessage(&text, &severity, static_cast<uint32_t>(code), StatusDefaultText(code),
                     NoArgs);
  // The reason is put inside another sentence, so its closing full stops and line breaks are cut
  // off: "refused.\n" becomes "refused".
  std::string why = text.ToStdString();
  while (!why.empty() && (why.back() == '.' || why.back() == '\n')) why.pop_back();
  (void)PostError(static_cast<uint32_t>(kNetErrProxyNotReached),
                  StatusDefaultText(kNetErrProxyNotReached),
                  ArgListC().Add(proxy.c_str()).Add(why.c_str()));
  // The caller has to store this code in place of the one it passed in, so that the socket's error
  // agrees with the message posted.
  return kNetErrProxyNotReached;
}

// Posts the message and returns the more exact code, which the caller should report instead of the
// raw look-up error.
int32_t PostLookupFailure(const std::string& server, int32_t code) {
  ArgListC args;
  const int32_t named = DescribeLookupFailure(server, code, &args);
  (void)PostError(static_cast<uint32_t>(named), StatusDefaultText(named), args);
  return named;
}

// The same wording for a caller that wants to show the failure itself; nothing is posted.
StringC LookupFailureText(const std::string& server, int32_t code) {
  ArgListC args;
  const int32_t named = DescribeLookupFailure(server, code, &args);
  return StringC::Format(StringC(StatusDefaultText(named), "utf8"), args);
}

// Turns a service name or a number into a port in host byte order, with 0xFFFF for none. A text
// that starts with a digit is taken as a number and never looked up: "2121" gives 2121.
uint16_t GetServicePort(const char* service, const char* protocol) {
  if (service == nullptr) return 0xFFFF;
  if (*service >= '0' && *service <= '9')
    return static_cast<uint16_t>(strtoul(service, nullptr, 10));
  NetTrace(g_basicTrace, "%.12T: getservbyname(\"%s\")\n", ArgListC().Add(service));
  struct servent* entry = getservbyname(service, protocol);
  if (entry != nullptr) {
    // The service entry holds its port in network byte order.
    uint16_t port = ntohs(static_cast<uint16_t>(entry->s_port));
    NetTrace(g_basicTrace, "%.12T: getservbyname returns %d\n",
             ArgListC().Add(static_cast<int>(port)));
    return port;
  }
  NetTrace(g_basicTrace, "%.12T: getservbyname returns NULL\n", {});
  // Texts starting with a digit were handled above, so a number is found here only behind a blank
  // or a sign, as in " 80". An unknown name converts to 0 and gives 0xFFFF.
  unsigned long value = strtoul(service, nullptr, 10);
  return value != 0 ? static_cast<uint16_t>(value) : 0xFFFF;
}
