// A loopback port that takes connections and never answers, for as long
// as the object lives: the socket listens but nobody accepts, so the
// kernel completes each connection and no byte ever comes back. A client
// of it waits until its own time-out or until it is stopped.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket listening on a free loopback port (*port; 0 where none could
// be had, the socket then -1 or not listening).
inline int ListenOnLoopback(int* port) {
  *port = 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, 16) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fd;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

class SilentPortC {
 public:
  SilentPortC() { fd_ = ListenOnLoopback(&port_); }
  ~SilentPortC() {
    if (fd_ >= 0) close(fd_);
  }
  SilentPortC(const SilentPortC&) = delete;
  SilentPortC& operator=(const SilentPortC&) = delete;

  // 0 when the port could not be had.
  int Port() const { return port_; }
  // The connections made so far, taken off the queue.
  int TakeConnections() {
    (void)fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    int taken = 0;
    for (int client = -1; (client = accept(fd_, nullptr, nullptr)) >= 0; ++taken) close(client);
    return taken;
  }
  // The connections waiting in the queue, left there (a listening
  // socket's "unacknowledged" count is its queue): a client that came
  // still waits.
  unsigned Waiting() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    return getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 ? info.tcpi_unacked : 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};
