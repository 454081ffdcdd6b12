// A loopback port that refuses connections for as long as the object
// lives: the socket is bound but never listens, so no one else takes the
// port and a connect meets a reset at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class RefusedPortC {
 public:
  RefusedPortC() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  ~RefusedPortC() {
    if (fd_ >= 0) close(fd_);
  }
  RefusedPortC(const RefusedPortC&) = delete;
  RefusedPortC& operator=(const RefusedPortC&) = delete;

  int port = 0;

 private:
  int fd_ = -1;
};
