// The probe of a display's server before Xlib opens it.
#include "os/window/x11/DisplayProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "os/msgqueue/MessageQueueI.h"
#include "os/process/ProcessStop.h"
#include "os/window/X11Connection.h"

// The X headers come last: their macros (None, Bool, Status) must not
// reach ours.
#include <X11/X.h>
#include <X11/Xauth.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

// A socket closed when it goes.
class SocketC {
 public:
  SocketC() = default;
  explicit SocketC(int fd) : fd_(fd) {}
  ~SocketC() {
    if (fd_ >= 0) close(fd_);
  }
  SocketC(SocketC&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  SocketC& operator=(SocketC&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  SocketC(const SocketC&) = delete;
  SocketC& operator=(const SocketC&) = delete;
  int Fd() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

using WaitE = ServerWaitE;

}  // namespace

// A stop of the run posts to the thread and ends the wait at once.
namespace {

// The event descriptor by which the run gives up the opening the thread
// runs (-1: none).
thread_local int t_giveUp = -1;

}  // namespace

OpeningGiveUpT::OpeningGiveUpT(int fd) : before_(t_giveUp) { t_giveUp = fd; }
OpeningGiveUpT::~OpeningGiveUpT() { t_giveUp = before_; }

bool EventWritten(int fd) {
  if (fd < 0) return false;
  pollfd record{fd, POLLIN, 0};
  return poll(&record, 1, 0) > 0 && (record.revents & POLLIN) != 0;
}

bool OpeningGivenUp() { return EventWritten(t_giveUp); }
int OpeningGiveUpFd() { return t_giveUp; }

ServerWaitE WaitForServer(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    if (ProcessStopRequested() || OpeningGivenUp()) return WaitE::kStopped;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return WaitE::kTimedOut;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    // The server's descriptor, then the run's giving up, where there are.
    pollfd records[2];
    uint32_t count = 0;
    if (fd >= 0) records[count++] = pollfd{fd, events, 0};
    if (t_giveUp >= 0) records[count++] = pollfd{t_giveUp, POLLIN, 0};
    const uint32_t result = ThreadMessageQueue().MsgWaitForPollFds(
        count > 0 ? records : nullptr, count, static_cast<uint32_t>(left), kQsPostMessage, 0);
    if (result == kWaitFailed) {
      // The queue could not wait (no memory for its records): the
      // descriptors alone are waited for, a moment at a time.
      for (uint32_t i = 0; i < count; ++i) records[i].revents = 0;
      if (poll(records, count, static_cast<int>(std::min<int64_t>(left, 50))) > 0 && fd >= 0 &&
          records[0].revents != 0) {
        return WaitE::kReady;
      }
      continue;
    }
    if (fd >= 0 && result == kWaitObject0) return WaitE::kReady;
  }
}

std::string SecondsText(uint32_t limitMs) {
  const uint32_t seconds = (limitMs + 999) / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

namespace {

WaitE WaitFor(int fd, short events, Clock::time_point deadline) {
  return WaitForServer(fd, events, deadline);
}

// What connecting to one place came to.
struct ConnectT {
  enum class KindE { kConnected, kNotThere, kFailed, kTimedOut, kStopped } kind;
  SocketC socket;
  int error = 0;
};

ConnectT Connect(const sockaddr* address, socklen_t length, Clock::time_point deadline) {
  SocketC socket(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.Fd() < 0) return {ConnectT::KindE::kFailed, SocketC(), errno};
  for (;;) {
    if (connect(socket.Fd(), address, length) == 0) {
      return {ConnectT::KindE::kConnected, std::move(socket), 0};
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EINPROGRESS) break;
    if (error == EAGAIN && address->sa_family == AF_UNIX) {
      // A local server whose queue of connections is full: tried again
      // while it takes them (the library's own connect would wait).
      const WaitE waited =
          WaitFor(-1, 0, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
      if (waited == WaitE::kStopped) return {ConnectT::KindE::kStopped, SocketC(), 0};
      if (Clock::now() >= deadline) return {ConnectT::KindE::kTimedOut, SocketC(), 0};
      continue;
    }
    const bool absent = error == ECONNREFUSED || error == ENOENT;
    return {absent ? ConnectT::KindE::kNotThere : ConnectT::KindE::kFailed, SocketC(), error};
  }
  switch (WaitFor(socket.Fd(), POLLOUT, deadline)) {
    case WaitE::kStopped:
      return {ConnectT::KindE::kStopped, SocketC(), 0};
    case WaitE::kTimedOut:
      return {ConnectT::KindE::kTimedOut, SocketC(), 0};
    case WaitE::kReady:
      break;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error == 0) return {ConnectT::KindE::kConnected, std::move(socket), 0};
  const bool absent = error == ECONNREFUSED || error == ENOENT;
  return {absent ? ConnectT::KindE::kNotThere : ConnectT::KindE::kFailed, SocketC(), error};
}

// The largest authority file read: one of a desktop holds a few entries of
// some tens of bytes each.
constexpr off_t kAuthorityMax = off_t{1} << 20;

// The authority file's bytes; false, with why, where it is no regular file
// or larger than any authority file is. A file that is not there, or that
// this account may not read, has no entries.
bool ReadAuthority(std::string* bytes, std::string* why) {
  bytes->clear();
  const char* name = XauFileName();
  if (name == nullptr || *name == '\0') return true;
  // Opened without waiting: a FIFO would hold a plain open until a writer
  // comes.
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  SocketC file(fd);
  struct stat status {};
  if (fstat(file.Fd(), &status) != 0 || !S_ISREG(status.st_mode)) {
    *why = "its authority file " + std::string(name) + " is not a regular file";
    return false;
  }
  if (status.st_size > kAuthorityMax) {
    *why = "its authority file " + std::string(name) + " is larger than an authority file is (" +
           std::to_string(static_cast<long long>(status.st_size)) + " bytes)";
    return false;
  }
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(file.Fd(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes->append(chunk, static_cast<size_t>(got));
    // A file that grows while it is read is read no further than the
    // largest one taken.
    if (bytes->size() > static_cast<size_t>(kAuthorityMax)) {
      *why = "its authority file " + std::string(name) + " is larger than an authority file is";
      return false;
    }
  }
  return true;
}

// The entry of the authority file's bytes the client library would take
// for the address and display number: the first MIT-MAGIC-COOKIE-1 entry
// whose family and address match (either family the wild one) and whose
// display number matches or is empty. Name and data empty when none does.
std::pair<std::string, std::string> BestEntry(const std::string& bytes, unsigned short family,
                                              const std::string& address,
                                              const std::string& number) {
  if (bytes.empty()) return {};
  std::string copy = bytes;
  FILE* stream = fmemopen(copy.data(), copy.size(), "r");
  if (stream == nullptr) return {};
  static const std::string kCookie = "MIT-MAGIC-COOKIE-1";
  std::pair<std::string, std::string> best;
  while (Xauth* entry = XauReadAuth(stream)) {
    const std::string entryAddress(entry->address, entry->address_length);
    const std::string entryNumber(entry->number, entry->number_length);
    const std::string entryName(entry->name, entry->name_length);
    const bool place = family == FamilyWild || entry->family == FamilyWild ||
                       (entry->family == family && entryAddress == address);
    const bool display = entryNumber.empty() || entryNumber == number;
    if (place && display && entryName == kCookie) {
      best = {entryName, std::string(entry->data, entry->data_length)};
      XauDisposeAuth(entry);
      break;
    }
    XauDisposeAuth(entry);
  }
  (void)fclose(stream);
  return best;
}

// The authorisation the client library sends to the peer of the socket for
// the display number: the authority file's MIT-MAGIC-COOKIE-1 for that
// address (this machine's name for a local or loopback peer). Name and
// data empty when the file has none.
std::pair<std::string, std::string> AuthorisationFor(const std::string& authority, int fd,
                                                     int number) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // A local socket need not tell its peer: it is this machine.
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) peer.ss_family = AF_UNIX;
  unsigned short family = FamilyLocal;
  std::string address;
  const unsigned char* inet = nullptr;
  switch (peer.ss_family) {
    case AF_INET6: {
      const in6_addr& in6 = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
      if (IN6_IS_ADDR_V4MAPPED(&in6)) {
        inet = in6.s6_addr + 12;
      } else if (!IN6_IS_ADDR_LOOPBACK(&in6)) {
        family = FamilyInternet6;
        address.assign(reinterpret_cast<const char*>(in6.s6_addr), sizeof in6.s6_addr);
      }
      break;
    }
    case AF_INET:
      inet = reinterpret_cast<const unsigned char*>(
          &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr);
      break;
    case AF_UNIX:
      break;
    default:
      return {};
  }
  // An IPv4 peer other than 127.0.0.1 is named by its address.
  static const unsigned char kLoopback[4] = {127, 0, 0, 1};
  if (inet != nullptr && std::memcmp(inet, kLoopback, 4) != 0) {
    family = FamilyInternet;
    address.assign(reinterpret_cast<const char*>(inet), 4);
  }
  if (family == FamilyLocal) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return {};
    address = host;
  }
  return BestEntry(authority, family, address, std::to_string(number));
}

std::string Seconds(uint32_t limitMs) { return SecondsText(limitMs); }

// The set-up asked of the server on the connected socket, and its answer
// awaited until the deadline.
DisplayProbeT AskServer(SocketC* socket, const std::string& authority, int number,
                        const std::string& where, uint32_t limitMs) {
  DisplayProbeT probe;
  const auto [authName, authData] = AuthorisationFor(authority, socket->Fd(), number);
  const std::string request = X11SetupRequest(authName, authData);
  // The set-up is one exchange: its whole answer is awaited that long
  // from when the request was given to the connection.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  const std::string silent = "its server at " + where + " did not answer within " +
                             Seconds(limitMs) + " (the connection set-up)";
  const std::string stopped =
      "the run was told to stop while its server at " + where + " was awaited";
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t wrote =
        send(socket->Fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (wrote > 0) {
      sent += static_cast<size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno == EAGAIN) {
      const WaitE waited = WaitFor(socket->Fd(), POLLOUT, deadline);
      if (waited == WaitE::kReady) continue;
      probe.kind = waited == WaitE::kStopped ? DisplayProbeT::KindE::kStopped
                                             : DisplayProbeT::KindE::kSilent;
      probe.why = waited == WaitE::kStopped ? stopped : silent;
      return probe;
    }
    // The server went as it was asked: it answered, by closing.
    probe.kind = DisplayProbeT::KindE::kAnswered;
    probe.why = "its server at " + where + " closed the connection without an answer";
    return probe;
  }
  std::string received;
  for (;;) {
    const WaitE waited = WaitFor(socket->Fd(), POLLIN, deadline);
    if (waited != WaitE::kReady) {
      probe.kind = waited == WaitE::kStopped ? DisplayProbeT::KindE::kStopped
                                             : DisplayProbeT::KindE::kSilent;
      probe.why = waited == WaitE::kStopped ? stopped : silent;
      return probe;
    }
    char bytes[512];
    const ssize_t got = recv(socket->Fd(), bytes, sizeof bytes, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      probe.kind = DisplayProbeT::KindE::kAnswered;
      probe.why = "its server at " + where + " closed the connection without an answer";
      return probe;
    }
    received.append(bytes, static_cast<size_t>(got));
    const X11SetupAnswerT answer = ReadX11SetupAnswer(received);
    switch (answer.kind) {
      case X11SetupAnswerT::KindE::kIncomplete:
        continue;
      case X11SetupAnswerT::KindE::kAccepted:
        probe.kind = DisplayProbeT::KindE::kAnswered;
        probe.where = where;
        probe.authName = authName;
        probe.authData = authData;
        probe.held = socket->Release();
        return probe;
      case X11SetupAnswerT::KindE::kRefused:
        probe.kind = DisplayProbeT::KindE::kAnswered;
        probe.why = "its server at " + where + " refused the connection" +
                    (answer.reason.empty() ? "" : ": " + answer.reason);
        return probe;
      case X11SetupAnswerT::KindE::kAuthenticate:
        probe.kind = DisplayProbeT::KindE::kAnswered;
        probe.why = "its server at " + where + " asked for more authentication" +
                    (answer.reason.empty() ? "" : ": " + answer.reason);
        return probe;
      case X11SetupAnswerT::KindE::kMalformed:
        probe.kind = DisplayProbeT::KindE::kNotX;
        probe.why = "what answers at " + where + " is no X server";
        return probe;
    }
  }
}

}  // namespace

DisplayProbeT ProbeDisplay(const std::string& name, uint32_t limitMs) {
  DisplayProbeT probe;
  char* host = nullptr;
  int number = 0;
  int screen = 0;
  if (xcb_parse_display(name.c_str(), &host, &number, &screen) == 0) {
    probe.why = "it is no display name";
    return probe;
  }
  const std::string hostName = host != nullptr ? host : "";
  std::free(host);
  const size_t slash = name.rfind('/');
  const std::string protocol = slash == std::string::npos ? "" : name.substr(0, slash);
  const std::vector<X11EndpointT> endpoints = X11Endpoints(protocol, hostName, number);
  if (endpoints.empty()) {
    probe.why = "the X client library reaches no server by that name";
    return probe;
  }
  // The authority file is read before any connection: the X client
  // library would read it on its own otherwise.
  std::string authority;
  if (!ReadAuthority(&authority, &probe.why)) {
    probe.kind = DisplayProbeT::KindE::kBadAuthority;
    return probe;
  }
  std::vector<std::string> absent;
  std::string failed;
  for (const X11EndpointT& endpoint : endpoints) {
    const std::string where = X11EndpointName(endpoint);
    std::vector<std::pair<sockaddr_storage, socklen_t>> addresses;
    if (endpoint.kind == X11EndpointT::KindE::kTcp) {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_ADDRCONFIG;
      addrinfo* found = nullptr;
      const int lookup = getaddrinfo(endpoint.address.c_str(),
                                     std::to_string(endpoint.port).c_str(), &hints, &found);
      if (lookup != 0) {
        failed = "its host " + endpoint.address + " was not found (" + gai_strerror(lookup) + ")";
        continue;
      }
      for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, at->ai_addr, std::min<size_t>(at->ai_addrlen, sizeof address));
        addresses.emplace_back(address, at->ai_addrlen);
      }
      freeaddrinfo(found);
    } else {
      sockaddr_storage storage{};
      auto* local = reinterpret_cast<sockaddr_un*>(&storage);
      local->sun_family = AF_UNIX;
      const bool abstract = endpoint.kind == X11EndpointT::KindE::kAbstractSocket;
      const size_t offset = abstract ? 1 : 0;
      if (endpoint.address.size() + offset + 1 > sizeof local->sun_path) continue;
      std::memcpy(local->sun_path + offset, endpoint.address.data(), endpoint.address.size());
      // An abstract name is as long as it is, without a terminating NUL.
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                 endpoint.address.size() + (abstract ? 0 : 1));
      addresses.emplace_back(storage, length);
    }
    bool stop = false;
    for (const auto& [address, length] : addresses) {
      // Each place is given the whole bound to take the connection.
      ConnectT connected = Connect(reinterpret_cast<const sockaddr*>(&address), length,
                                   Clock::now() + std::chrono::milliseconds(limitMs));
      switch (connected.kind) {
        case ConnectT::KindE::kConnected:
          return AskServer(&connected.socket, authority, number, where, limitMs);
        case ConnectT::KindE::kStopped:
          probe.kind = DisplayProbeT::KindE::kStopped;
          probe.why = "the run was told to stop while its server at " + where + " was awaited";
          return probe;
        case ConnectT::KindE::kTimedOut:
          probe.kind = DisplayProbeT::KindE::kSilent;
          probe.why =
              "its server at " + where + " did not take the connection within " + Seconds(limitMs);
          return probe;
        case ConnectT::KindE::kNotThere:
          continue;
        case ConnectT::KindE::kFailed:
          failed = "its server at " + where + " cannot be reached (" +
                   std::strerror(connected.error) + ")";
          // The library gives up on a local socket it cannot use; over TCP
          // it tries the host's next address.
          stop = endpoint.kind == X11EndpointT::KindE::kAbstractSocket;
          continue;
      }
    }
    if (stop) break;
    if (!addresses.empty()) absent.push_back(where);
  }
  probe.kind = DisplayProbeT::KindE::kNoServer;
  if (!failed.empty()) {
    probe.why = failed;
  } else {
    std::string places;
    for (const std::string& where : absent) places += (places.empty() ? "" : ", ") + where;
    probe.why = "no X server listens at " + places;
  }
  return probe;
}
