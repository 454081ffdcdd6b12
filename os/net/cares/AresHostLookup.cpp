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
// A name is asked for its addresses of both families at once, as the
// system's resolver asks: its A and its AAAA question are two lookups side
// by side on the request's channel. A name server (or a middlebox before
// it) may answer one and drop the other: once one has come, the other is
// given the time of two of the channel's tries more (a try of its own and
// one sent again), then given up, and the lookup ends with what came; the
// caller may also end it so (WyNetFinishAsyncRequest) when its own time is
// up. The addresses are put in the order of the system's resolver (RFC
// 6724: by the source address each would be reached from, one local socket
// probe per address; os/net/AddressOrder.h): only the first
// kMaxLookupAddresses are probed and handed over (the answer's order
// decides which), so an answer of thousands costs no more than one of a
// few. Where neither brings an address, the lookup fails with what the
// more telling of the two said: a malformed answer before a failure of the
// name server, that before an answer without data, that before no answer.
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
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/msgqueue/MessageQueueI.h"
#include "os/net/AddressOrder.h"
#include "os/net/DnsAnswerCodes.h"
#include "os/net/HostEntPacking.h"
#include "os/net/WinSock.h"

namespace {

struct RequestT;

// One of a lookup by name's two questions: its lookup of one family's
// addresses.
struct FamilyLookupT {
  RequestT* request = nullptr;
  int family = AF_UNSPEC;
  bool done = false;
  int status = ARES_SUCCESS;        // ARES_ETIMEOUT once given up
  ares_addrinfo* result = nullptr;  // owned
};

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
  // A lookup by name: its two questions, in the order they ended, and
  // when the one still asked is given up (once the other has ended).
  bool byName = false;
  FamilyLookupT lookups[2];
  std::vector<FamilyLookupT*> ended;
  int64_t graceMs = 0;            // how long the other question is given
  std::optional<int64_t> giveUp;  // the monotonic time in ms; none while both are asked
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
ares_socket_t OpenSocket(int domain, int type, int protocol, void* context) {
  auto* request = static_cast<RequestT*>(context);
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

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The source address the system would reach destination from (both in
// their IPv6 form), asked of a local socket that is connected and never
// sends; none where it cannot be reached.
std::optional<in6_addr> SourceAddressFor(const in6_addr& destination) {
  sockaddr_storage to{};
  socklen_t length = 0;
  const bool inet4 = address_order::IsMappedInet4(destination);
  if (inet4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&to);
    in->sin_family = AF_INET;
    in->sin_port = htons(9);
    std::memcpy(&in->sin_addr, &destination.s6_addr[12], 4);
    length = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&to);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(9);
    in6->sin6_addr = destination;
    length = sizeof *in6;
  }
  const int fd = socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return std::nullopt;
  std::optional<in6_addr> source;
  sockaddr_storage from{};
  socklen_t fromLength = sizeof from;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&from), &fromLength) == 0) {
    if (from.ss_family == AF_INET) {
      source = MappedInet4(&reinterpret_cast<const sockaddr_in*>(&from)->sin_addr);
    } else if (from.ss_family == AF_INET6) {
      source = reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr;
    }
  }
  close(fd);
  return source;
}

// How telling a failed question's status is, lower more: an answer that
// is malformed, then a failure of the name server, an answer without
// data, no such name, and last no answer at all. Errors of the request
// itself (a name no question may ask, no memory) come first.
int Telling(int status) {
  switch (status) {
    case ARES_EBADRESP:
      return 1;
    case ARES_ESERVFAIL:
    case ARES_EREFUSED:
    case ARES_ECONNREFUSED:
      return 2;
    case ARES_ENODATA:
      return 3;
    case ARES_ENOTFOUND:
      return 4;
    case ARES_ETIMEOUT:
      return 5;
    default:
      return 0;
  }
}

// Ends a lookup by name with what its questions brought: the addresses of
// both families in the resolver's order (the first kMaxLookupAddresses of
// the answers, those of the question that ended first first), as one host
// entry (HostEntT): of IPv4 addresses when it has no others, else of IPv6
// addresses with each IPv4 one in its mapped form (::ffff:a.b.c.d). With
// no address, the more telling status of the two.
void EndLookupByName(RequestT* request) {
  std::vector<AddressChoiceT> choices;
  int status = ARES_SUCCESS;
  bool failed = false;
  for (const FamilyLookupT* lookup : request->ended) {
    bool any = false;
    for (const ares_addrinfo_node* node = lookup->result != nullptr ? lookup->result->nodes
                                                                    : nullptr;
         node != nullptr; node = node->ai_next) {
      if (node->ai_family != AF_INET6 && node->ai_family != AF_INET) continue;
      any = true;
      if (choices.size() >= static_cast<size_t>(kMaxLookupAddresses)) break;
      AddressChoiceT choice;
      choice.destination =
          node->ai_family == AF_INET6
              ? reinterpret_cast<const sockaddr_in6*>(node->ai_addr)->sin6_addr
              : MappedInet4(&reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr);
      choices.push_back(choice);
    }
    const int said = lookup->status == ARES_SUCCESS && !any ? ARES_ENODATA : lookup->status;
    if (said != ARES_SUCCESS && (!failed || Telling(said) < Telling(status))) {
      status = said;
      failed = true;
    }
  }
  if (choices.empty()) {
    Answer(request, failed ? status : ARES_ENODATA, nullptr);
    return;
  }
  for (AddressChoiceT& choice : choices) choice.source = SourceAddressFor(choice.destination);
  OrderAddressChoices(&choices);
  std::vector<in6_addr> addresses;
  addresses.reserve(choices.size());
  for (const AddressChoiceT& choice : choices) addresses.push_back(choice.destination);
  // The canonical name ends the answers' chain of aliases (CNAME records).
  std::string canonical;
  std::vector<std::string> aliasTexts;
  std::vector<std::string> targets;
  for (const FamilyLookupT* lookup : request->ended) {
    if (lookup->result == nullptr) continue;
    if (canonical.empty() && lookup->result->name != nullptr) canonical = lookup->result->name;
    for (const ares_addrinfo_cname* cname = lookup->result->cnames; cname != nullptr;
         cname = cname->next) {
      if (cname->alias != nullptr &&
          std::find(aliasTexts.begin(), aliasTexts.end(), cname->alias) == aliasTexts.end()) {
        aliasTexts.emplace_back(cname->alias);
      }
      if (cname->name != nullptr) targets.emplace_back(cname->name);
    }
  }
  for (const std::string& target : targets) {
    if (std::find(aliasTexts.begin(), aliasTexts.end(), target) == aliasTexts.end()) {
      canonical = target;
    }
  }
  const AnswerHostEntC entry(&canonical, &aliasTexts, &addresses);
  Answer(request, ARES_SUCCESS, entry.Get());
}

// One question of a lookup by name ended: what it brought is kept until
// the lookup ends (Progress).
void OnFamilyAddresses(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  auto* lookup = static_cast<FamilyLookupT*>(arg);
  RequestT* request = lookup->request;
  if (status == ARES_EDESTRUCTION || request->answered || lookup->done) {
    if (result != nullptr) ares_freeaddrinfo(result);
    return;
  }
  lookup->done = true;
  // A question cancelled here was given up.
  lookup->status = status == ARES_ECANCELLED ? ARES_ETIMEOUT : status;
  lookup->result = result;
  request->ended.push_back(lookup);
}

// Gives up the question still asked and ends the lookup with what came.
void GiveUpAndEnd(RequestT* request) {
  ares_cancel(request->channel);  // the question still asked ends, given up
  for (FamilyLookupT& lookup : request->lookups) {
    if (!lookup.done) {
      lookup.done = true;
      lookup.status = ARES_ETIMEOUT;
      request->ended.push_back(&lookup);
    }
  }
  EndLookupByName(request);
}

// After c-ares ran for a lookup by name: ends it when both questions have
// ended, or when the one still asked has had its time since the other
// ended.
void Progress(RequestT* request) {
  if (!request->byName || request->answered || request->ended.empty()) return;
  if (request->ended.size() == 2) {
    EndLookupByName(request);
    return;
  }
  const int64_t now = NowMs();
  if (!request->giveUp) request->giveUp = now + request->graceMs;
  if (now >= *request->giveUp) GiveUpAndEnd(request);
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
  for (FamilyLookupT& lookup : request->lookups) {
    if (lookup.result != nullptr) ares_freeaddrinfo(lookup.result);
  }
  for (int fd : request->sockets) request->queue->RemoveInputSource(fd);
  if (request->timerFd >= 0) {
    request->queue->RemoveInputSource(request->timerFd);
    close(request->timerFd);
  }
  delete request;
}

// After c-ares ran: tear down an answered request, else arm the timer to
// the channel's next time-out, or to the moment a question is given up
// when that comes first.
void Settle(RequestT* request) {
  Progress(request);
  if (request->answered) {
    Dispose(request);
    return;
  }
  timeval next{};
  itimerspec spec{};
  std::optional<int64_t> waitMs;
  if (ares_timeout(request->channel, nullptr, &next) != nullptr) {
    waitMs = static_cast<int64_t>(next.tv_sec) * 1000 + next.tv_usec / 1000;
  }
  if (request->giveUp) {
    const int64_t left = std::max<int64_t>(*request->giveUp - NowMs(), 0);
    if (!waitMs || left < *waitMs) waitMs = left;
  }
  if (waitMs) {
    spec.it_value.tv_sec = static_cast<time_t>(*waitMs / 1000);
    spec.it_value.tv_nsec = static_cast<long>(*waitMs % 1000) * 1000000;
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
  // A question still asked when the other has ended is given two of the
  // channel's tries more.
  ares_options saved{};
  int savedMask = 0;
  int tryMs = 5000;
  if (ares_save_options(request->channel, &saved, &savedMask) == ARES_SUCCESS) {
    if ((savedMask & ARES_OPT_TIMEOUTMS) != 0 && saved.timeout > 0) tryMs = saved.timeout;
    ares_destroy_options(&saved);
  }
  request->graceMs = 2 * static_cast<int64_t>(tryMs);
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
  request->byName = true;
  // Both questions are asked before either may end the lookup (a name the
  // library answers itself ends its question within the call).
  for (int i = 0; i < 2; ++i) {
    FamilyLookupT& lookup = request->lookups[i];
    lookup.request = request;
    lookup.family = i == 0 ? AF_INET : AF_INET6;
  }
  for (FamilyLookupT& lookup : request->lookups) {
    ares_addrinfo_hints hints{};
    hints.ai_family = lookup.family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = ARES_AI_NOSORT;  // ordered here, both families together
    ares_getaddrinfo(request->channel, name, nullptr, &hints, OnFamilyAddresses, &lookup);
  }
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

extern "C" __attribute__((visibility("default"))) int32_t WyNetFinishAsyncRequest(
    AsyncRequestT id) {
  RequestT* request = nullptr;
  {
    std::lock_guard<std::mutex> guard(TableLock());
    auto found = Table().find(id);
    if (found != Table().end()) request = found->second;
  }
  if (request == nullptr || request->answered || !request->byName || request->ended.empty()) {
    SetLastError(kWsaEInvalid);
    return -1;
  }
  GiveUpAndEnd(request);
  Dispose(request);
  return 0;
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
