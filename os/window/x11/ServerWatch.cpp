// The watch over a display's server, and what the kernel tells of its
// connection.
#include "os/window/x11/ServerWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "os/process/ProcessStop.h"
#include "os/window/x11/DisplayProbe.h"

// The kernel's own record of a TCP connection (the C library's lacks the
// byte counts) and of a socket's memory.
#include <linux/sock_diag.h>
#include <linux/tcp.h>

bool ReadSocketTraffic(int fd, SocketTrafficT* traffic) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  // A kernel older than the byte counts hands a shorter record.
  if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
    return false;
  }
  traffic->received = info.tcpi_bytes_received;
  traffic->taken = info.tcpi_bytes_acked;
  return true;
}

std::optional<size_t> SendRoom(int fd) {
  uint32_t memory[SK_MEMINFO_VARS] = {};
  socklen_t length = sizeof memory;
  if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0 ||
      length < sizeof(uint32_t) * (SK_MEMINFO_WMEM_QUEUED + 1)) {
    return std::nullopt;
  }
  // A local socket counts what the server has not read yet as allocated,
  // TCP what is queued and not yet taken.
  const uint32_t used = std::max(memory[SK_MEMINFO_WMEM_ALLOC], memory[SK_MEMINFO_WMEM_QUEUED]);
  const uint32_t size = memory[SK_MEMINFO_SNDBUF];
  return size > used ? size - used : 0;
}

bool CloseHeldConnection(int fd) {
  // Whatever still waits to be sent is dropped with the connection: the
  // close reaches the server at once (a reset), not behind requests a
  // stalled link may never carry.
  const linger abort{1, 0};
  (void)setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  // Not connected and shut for reading: a read ends, a write fails
  // (ENOTCONN, no SIGPIPE).
  const int dead = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (dead < 0) {
    (void)shutdown(fd, SHUT_RD);
    return false;
  }
  (void)shutdown(dead, SHUT_RD);
  const bool replaced = dup3(dead, fd, O_CLOEXEC) == fd;
  close(dead);
  if (!replaced) (void)shutdown(fd, SHUT_RD);
  return replaced;
}

namespace {

// Every socket descriptor of the process with its inode.
template <typename VisitT>
void EachSocket(VisitT visit) {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return;
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    struct stat status {};
    if (fstat(static_cast<int>(fd), &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
    if (!visit(static_cast<int>(fd), status.st_ino)) break;
  }
  closedir(folder);
}

}  // namespace

std::set<ino_t> OwnSockets() {
  std::set<ino_t> sockets;
  EachSocket([&sockets](int, ino_t inode) {
    sockets.insert(inode);
    return true;
  });
  return sockets;
}

int FindNewSocket(const std::set<ino_t>& before, const void* peer, size_t length) {
  int found = -1;
  EachSocket([&](int fd, ino_t inode) {
    if (before.count(inode) != 0) return true;
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || size != length ||
        std::memcmp(&address, peer, length) != 0) {
      return true;
    }
    // Our own hold on it, and the same socket still: the number may have
    // been closed and taken again meanwhile.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct stat status {};
    if (copy >= 0 && fstat(copy, &status) == 0 && status.st_ino == inode) {
      found = copy;
      return false;
    }
    if (copy >= 0) close(copy);
    return true;
  });
  return found;
}

ServerWatchC::ServerWatchC(int fd, std::string where, int giveUp)
    : fd_(fd), where_(std::move(where)), giveUp_(giveUp), moved_(Clock::now()) {
  // A local socket has no link between the run and its server: a server
  // that takes nothing there is silent, whatever is awaited.
  linked_ = ReadSocketTraffic(fd_, &traffic_);
  thread_ = std::thread([this] { Run(); });
}

ServerWatchC::~ServerWatchC() { Retire(); }

void ServerWatchC::Retire() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ServerWatchC::Enter(const char* what) {
  std::lock_guard<std::mutex> guard(lock_);
  if (depth_++ > 0) return;
  since_ = Clock::now();
  what_ = what;
  wake_.notify_one();
}

void ServerWatchC::Leave() {
  std::lock_guard<std::mutex> guard(lock_);
  --depth_;
}

void ServerWatchC::Await(Clock::time_point since, const char* what) {
  std::lock_guard<std::mutex> guard(lock_);
  awaiting_ = true;
  awaitSince_ = since;
  awaitWhat_ = what;
  wake_.notify_one();
}

void ServerWatchC::AwaitNone() {
  std::lock_guard<std::mutex> guard(lock_);
  awaiting_ = false;
}

void ServerWatchC::Opened() {
  std::lock_guard<std::mutex> guard(lock_);
  giveUp_ = -1;
}

std::string ServerWatchC::Why() const {
  std::lock_guard<std::mutex> guard(lock_);
  return why_;
}

bool ServerWatchC::Stopped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stopped_;
}

void ServerWatchC::Run() {
  constexpr auto kTick = std::chrono::milliseconds(50);
  const auto bound = std::chrono::milliseconds(kServerAnswerMs);
  const uint32_t stallMs = linked_ ? kLinkStallMs : kServerAnswerMs;
  const auto stall = std::chrono::milliseconds(stallMs);
  const auto stopGrace = std::chrono::milliseconds(kStopGraceMs);
  std::unique_lock<std::mutex> hold(lock_);
  while (!quit_) {
    if ((depth_ == 0 && !awaiting_) || !why_.empty()) {
      wake_.wait(hold);
      continue;
    }
    wake_.wait_for(hold, kTick);
    if (quit_ || (depth_ == 0 && !awaiting_) || !why_.empty()) continue;
    const Clock::time_point now = Clock::now();
    // Bytes the server sent or took are an answer on their way; bytes
    // come and not read yet (the run busy elsewhere) an answer come.
    SocketTrafficT traffic;
    int unread = 0;
    if ((ReadSocketTraffic(fd_, &traffic) && !(traffic == traffic_)) ||
        (ioctl(fd_, FIONREAD, &unread) == 0 && unread > 0)) {
      traffic_ = traffic;
      moved_ = now;
    }
    // A call waits on the server, bounded by an exchange's answer; an
    // answer awaited outside any call (a picture taken) by the link's
    // stall. Either counts from the link's last progress.
    const bool callSilent = depth_ > 0 && now - std::max(since_, moved_) >= bound;
    const bool awaitSilent = awaiting_ && now - std::max(awaitSince_, moved_) >= stall;
    // A stop ends a call that waits on its server, never one that runs or
    // a picture on its way: the display is then given up, not lost.
    const bool callWaits = depth_ > 0 && now - std::max(since_, moved_) >= stopGrace;
    const bool stop = callWaits && ProcessStopRequested();
    const bool givenUp = EventWritten(giveUp_);
    if (!stop && !givenUp && !callSilent && !awaitSilent) continue;
    const bool silent = callSilent || awaitSilent;
    const char* what = silent && !callSilent ? awaitWhat_ : what_;
    const std::string named =
        what != nullptr && *what != '\0' ? " (" + std::string(what) + ")" : "";
    stopped_ = !silent && !givenUp;
    why_ = silent ? "its server at " + where_ + " did not answer within " +
                        SecondsText(callSilent ? kServerAnswerMs : stallMs) + named
           : givenUp
               ? std::string(kOpeningGivenUpWhy)
               : "the run was told to stop while its server at " + where_ + " was awaited" + named;
    (void)shutdown(fd_, SHUT_RD);
  }
}
