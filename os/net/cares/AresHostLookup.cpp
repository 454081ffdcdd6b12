// libwynet.so: the asynchronous host-name lookups of the socket layer over
// c-ares (see os/net/WinSock.h for the contract).
//
// Every request owns a resolver channel. Its sockets and a timerfd armed to
// the channel's next time-out are input sources of the starting thread's
// message queue, so whatever waits on that queue drives the lookup without
// a thread of its own. When c-ares answers, the host entry is packed into
// the caller's buffer and the completion posted to the caller's window;
// the channel is torn down once control is back outside c-ares.
//
// A name is asked for its addresses of both families (A and AAAA) at once,
// as the system's resolver asks, and c-ares orders them as that resolver
// orders them (RFC 6724: by the source address each would be reached
// from, one local socket probe per address): only the first
// kMaxLookupAddresses are probed (the answer's order decides the rest,
// which are not handed over), so an answer of thousands costs no more than
// one of a few.
#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/msgqueue/MessageQueueI.h"
#include "os/net/DnsAnswerCodes.h"
#include "os/net/HostEntPacking.h"
#include "os/net/WinSock.h"

namespace {

struct RequestT {
  AsyncRequestT id = 0;
  ares_channel channel = nullptr;
  MessageQueueI* queue = nullptr;
  HwndT window = nullptr;
  uint32_t message = 0;
  char* buffer = nullptr;
  int32_t bufferLength = 0;
  int timerFd = -1;
  std::vector<int> sockets;  // the channel's sockets we watch
  bool answered = false;     // the completion has been posted
  // Name servers that answered the failure codes (over UDP or TCP): c-ares
  // gives up on a server that answers SERVFAIL or REFUSED as on one it
  // cannot reach, and tells the two apart only here.
  DnsAnswerCodesT codes;
  std::map<ares_socket_t, DnsStreamWatchC> streams;  // the channel's TCP sockets
  int32_t probes = 0;  // local socket probes of the answer's addresses
};

// Requests by handle. Heap-allocated and never freed: the library stays
// loaded for the life of the process.
std::mutex& TableLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<AsyncRequestT, RequestT*>& Table() {
  static auto* table = new std::map<AsyncRequestT, RequestT*>;
  return *table;
}
AsyncRequestT g_nextId = 1;

void OnSocketReady(int fd, short revents, void* context);
void OnTimer(int fd, short revents, void* context);

// Windows Sockets error of a c-ares status.
uint32_t SocketErrorOf(int status) {
  switch (status) {
    case ARES_SUCCESS:
      return 0;
    case ARES_ENODATA:
      return kWsaNoData;
    case ARES_ENOTFOUND:
      return kWsaHostNotFound;
    case ARES_EBADNAME:
      return kErrorInvalidName;  // refused before a question was asked
    case ARES_EBADRESP:
      return kDnsErrorBadPacket;
    case ARES_ETIMEOUT:
      return kWsaETimedOut;
    case ARES_ECONNREFUSED:
      return kWsaEConnRefused;
    case ARES_ESERVFAIL:
      return kWsaTryAgain;
    case ARES_ENOMEM:
      return kWsaENoBufs;
    default:
      return kWsaNoRecovery;
  }
}

// The channel's sockets are the system's, made non-blocking here as c-ares
// makes its own (it leaves sockets of these functions as they come); what
// is read is looked at for the answers' codes on its way to c-ares.
//
// A socket asked for with the UDP protocol named is a probe of an
// answer's address (c-ares names none for its own sockets to the name
// servers): past the bound there is no probe, which c-ares takes for an
// address without a source address and orders last.
ares_socket_t OpenSocket(int domain, int type, int protocol, void* context) {
  auto* request = static_cast<RequestT*>(context);
  if (protocol == IPPROTO_UDP && ++request->probes > kMaxLookupAddresses) {
    errno = EAFNOSUPPORT;
    return ARES_SOCKET_BAD;
  }
  const ares_socket_t fd = socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (fd >= 0 && (type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC)) == SOCK_STREAM) request->streams[fd] = {};
  return fd;
}

int CloseSocket(ares_socket_t fd, void* context) {
  static_cast<RequestT*>(context)->streams.erase(fd);
  return close(fd);
}

int ConnectSocket(ares_socket_t fd, const sockaddr* address, ares_socklen_t length,
                  void* /*request*/) {
  return connect(fd, address, length);
}

ares_ssize_t ReceiveFrom(ares_socket_t fd, void* buffer, size_t length, int flags, sockaddr* from,
                         ares_socklen_t* fromLength, void* context) {
  // c-ares reads a stream (TCP) socket without a source address.
  const ssize_t got = from != nullptr ? recvfrom(fd, buffer, length, flags, from, fromLength)
                                      : recv(fd, buffer, length, flags);
  if (got <= 0) return got;
  auto* request = static_cast<RequestT*>(context);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const auto stream = request->streams.find(fd);
  if (stream != request->streams.end()) {
    stream->second.Watch(bytes, static_cast<size_t>(got), &request->codes);
  } else {
    // A datagram: one whole answer, or its start.
    NoteDnsAnswerCode(bytes, static_cast<size_t>(got), &request->codes);
  }
  return got;
}

// Writes never raise SIGPIPE: a name server that reset its connection
// fails the write instead.
ares_ssize_t SendVector(ares_socket_t fd, const iovec* vector, int count, void* /*request*/) {
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(vector);
  message.msg_iovlen = static_cast<size_t>(count);
  return sendmsg(fd, &message, MSG_NOSIGNAL);
}

const ares_socket_functions kSocketFunctions = {OpenSocket, CloseSocket, ConnectSocket, ReceiveFrom,
                                                SendVector};

// Posts the completion: the entry packed into the caller's buffer when
// the lookup succeeded (status), else the socket error of its failure.
void Answer(RequestT* request, int status, const hostent* entry) {
  request->answered = true;
  uint32_t error = SocketErrorOf(status);
  if (status == ARES_ECONNREFUSED && request->codes.serverFailure) {
    error = kWsaTryAgain;  // the name server failed (SERVFAIL)
  } else if (status == ARES_ECONNREFUSED && request->codes.refusal) {
    error = kDnsErrorRcodeRefused;  // the name server refused to answer
  }
  uint32_t size = 0;
  if (status == ARES_SUCCESS && entry != nullptr) {
    size_t needed = PackedHostEntSize(entry);
    if (needed > static_cast<size_t>(request->bufferLength)) {
      error = kWsaENoBufs;
      size = needed > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(needed);
    } else {
      PackHostEnt(entry, request->buffer);
      size = static_cast<uint32_t>(needed);
    }
  }
  request->queue->PostMessage(request->window, request->message, request->id,
                              MakeAsyncSelectReply(size, error));
}

// A reverse lookup's answer.
void OnHost(void* arg, int status, int /*timeouts*/, hostent* entry) {
  auto* request = static_cast<RequestT*>(arg);
  // A channel torn down by a cancel reports nothing.
  if (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED || request->answered) return;
  Answer(request, status, entry);
}

// A lookup by name's answer: its addresses of both families in the
// resolver's order (the first kMaxLookupAddresses), as one host entry
// (HostEntT): of IPv4 addresses when it has no others, else of IPv6
// addresses with each IPv4 one in its mapped form (::ffff:a.b.c.d).
void OnAddresses(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  auto* request = static_cast<RequestT*>(arg);
  if (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED || request->answered) {
    if (result != nullptr) ares_freeaddrinfo(result);
    return;
  }
  std::vector<in6_addr> addresses;
  for (const ares_addrinfo_node* node = result != nullptr ? result->nodes : nullptr;
       node != nullptr && addresses.size() < static_cast<size_t>(kMaxLookupAddresses);
       node = node->ai_next) {
    if (node->ai_family == AF_INET6) {
      addresses.push_back(reinterpret_cast<const sockaddr_in6*>(node->ai_addr)->sin6_addr);
    } else if (node->ai_family == AF_INET) {
      addresses.push_back(
          MappedInet4(&reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr));
    }
  }
  if (status == ARES_SUCCESS && addresses.empty()) status = ARES_ENODATA;
  if (status != ARES_SUCCESS) {
    if (result != nullptr) ares_freeaddrinfo(result);
    Answer(request, status, nullptr);
    return;
  }
  // The canonical name ends the answer's chain of aliases (CNAME records).
  std::string canonical = result->name != nullptr ? result->name : "";
  std::vector<std::string> aliasTexts;
  for (const ares_addrinfo_cname* cname = result->cnames; cname != nullptr; cname = cname->next) {
    if (cname->alias != nullptr) aliasTexts.emplace_back(cname->alias);
  }
  for (const ares_addrinfo_cname* cname = result->cnames; cname != nullptr; cname = cname->next) {
    if (cname->name != nullptr &&
        std::find(aliasTexts.begin(), aliasTexts.end(), cname->name) == aliasTexts.end()) {
      canonical = cname->name;
    }
  }
  ares_freeaddrinfo(result);
  const AnswerHostEntC entry(&canonical, &aliasTexts, &addresses);
  Answer(request, ARES_SUCCESS, entry.Get());
}

void OnSocketState(void* data, ares_socket_t fd, int readable, int writable) {
  auto* request = static_cast<RequestT*>(data);
  std::erase(request->sockets, fd);
  if (readable == 0 && writable == 0) {
    request->queue->RemoveInputSource(fd);
    return;
  }
  short events = static_cast<short>((readable != 0 ? POLLIN : 0) | (writable != 0 ? POLLOUT : 0));
  if (request->queue->AddInputSource(fd, events, OnSocketReady, request)) {
    request->sockets.push_back(fd);
  }
}

// Removes the request from everything it is part of and frees it.
void Dispose(RequestT* request) {
  {
    std::lock_guard<std::mutex> guard(TableLock());
    Table().erase(request->id);
  }
  if (request->channel != nullptr) ares_destroy(request->channel);
  for (int fd : request->sockets) request->queue->RemoveInputSource(fd);
  if (request->timerFd >= 0) {
    request->queue->RemoveInputSource(request->timerFd);
    close(request->timerFd);
  }
  delete request;
}

// After c-ares ran: tear down an answered request, else arm the timer to
// the channel's next time-out.
void Settle(RequestT* request) {
  if (request->answered) {
    Dispose(request);
    return;
  }
  timeval next{};
  itimerspec spec{};
  if (ares_timeout(request->channel, nullptr, &next) != nullptr) {
    spec.it_value.tv_sec = next.tv_sec;
    spec.it_value.tv_nsec = static_cast<long>(next.tv_usec) * 1000;
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
  }
  timerfd_settime(request->timerFd, 0, &spec, nullptr);
}

void OnSocketReady(int fd, short revents, void* context) {
  auto* request = static_cast<RequestT*>(context);
  ares_socket_t readFd = (revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? fd : ARES_SOCKET_BAD;
  ares_socket_t writeFd = (revents & POLLOUT) != 0 ? fd : ARES_SOCKET_BAD;
  ares_process_fd(request->channel, readFd, writeFd);
  Settle(request);
}

void OnTimer(int fd, short /*revents*/, void* context) {
  auto* request = static_cast<RequestT*>(context);
  uint64_t expirations = 0;
  if (read(fd, &expirations, sizeof expirations) < 0 && errno != EAGAIN) {
    // Nothing to do: the timer is re-armed below.
  }
  ares_process_fd(request->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  Settle(request);
}

// Makes a request with its channel and timer; null with the last error set.
RequestT* NewRequest(HwndT window, uint32_t message, char* buffer, int32_t bufferLength) {
  static std::once_flag once;
  static int initStatus = ARES_SUCCESS;
  std::call_once(once, [] { initStatus = ares_library_init(ARES_LIB_INIT_ALL); });
  if (initStatus != ARES_SUCCESS) {
    SetLastError(kWsaSysNotReady);
    return nullptr;
  }
  if (buffer == nullptr || bufferLength <= 0) {
    SetLastError(kWsaEInvalid);
    return nullptr;
  }
  auto* request = new RequestT;
  request->queue = &ThreadMessageQueue();
  request->window = window;
  request->message = message;
  request->buffer = buffer;
  request->bufferLength = bufferLength;
  ares_options options{};
  options.sock_state_cb = OnSocketState;
  options.sock_state_cb_data = request;
  if (ares_init_options(&request->channel, &options, ARES_OPT_SOCK_STATE_CB) != ARES_SUCCESS) {
    request->channel = nullptr;
    delete request;
    SetLastError(kWsaSysNotReady);
    return nullptr;
  }
  ares_set_socket_functions(request->channel, &kSocketFunctions, request);
  const char* servers = getenv("WY_DNS_SERVERS");
  if (servers != nullptr && *servers != '\0' &&
      ares_set_servers_ports_csv(request->channel, servers) != ARES_SUCCESS) {
    ares_destroy(request->channel);
    delete request;
    SetLastError(kWsaSysNotReady);
    return nullptr;
  }
  request->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (request->timerFd < 0 ||
      !request->queue->AddInputSource(request->timerFd, POLLIN, OnTimer, request)) {
    if (request->timerFd >= 0) close(request->timerFd);
    ares_destroy(request->channel);
    delete request;
    SetLastError(kWsaSysNotReady);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(TableLock());
  request->id = g_nextId++;
  Table()[request->id] = request;
  return request;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AsyncRequestT WyNetAsyncGetHostByName(
    HwndT window, uint32_t message, const char* name, char* buffer, int32_t bufferLength) {
  if (name == nullptr) {
    SetLastError(kWsaEInvalid);
    return 0;
  }
  RequestT* request = NewRequest(window, message, buffer, bufferLength);
  if (request == nullptr) return 0;
  AsyncRequestT id = request->id;
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ares_getaddrinfo(request->channel, name, nullptr, &hints, OnAddresses, request);
  Settle(request);
  return id;
}

extern "C" __attribute__((visibility("default"))) AsyncRequestT WyNetAsyncGetHostByAddr(
    HwndT window, uint32_t message, const char* address, int32_t length, int32_t type, char* buffer,
    int32_t bufferLength) {
  if (address == nullptr || type != AF_INET || length != 4) {
    SetLastError(kWsaEInvalid);
    return 0;
  }
  RequestT* request = NewRequest(window, message, buffer, bufferLength);
  if (request == nullptr) return 0;
  AsyncRequestT id = request->id;
  ares_gethostbyaddr(request->channel, address, length, AF_INET, OnHost, request);
  Settle(request);
  return id;
}

extern "C" __attribute__((visibility("default"))) int32_t WyNetCancelAsyncRequest(
    AsyncRequestT id) {
  RequestT* request = nullptr;
  {
    std::lock_guard<std::mutex> guard(TableLock());
    auto found = Table().find(id);
    if (found != Table().end()) request = found->second;
  }
  if (request == nullptr || request->answered) {
    SetLastError(kWsaEInvalid);
    return -1;
  }
  request->answered = true;  // the destruction's callbacks post nothing
  Dispose(request);
  return 0;
}
