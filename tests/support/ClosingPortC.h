// A loopback port that takes each connection, reads what comes first and
// closes it without a byte of an answer, for as long as the object lives:
// a proxy or server that drops every request it is sent.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/support/SilentPortC.h"

class ClosingPortC {
 public:
  ClosingPortC() {
    fd_ = ListenOnLoopback(&port_);
    if (port_ != 0) thread_ = std::thread([this] { Serve(); });
  }
  ~ClosingPortC() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  ClosingPortC(const ClosingPortC&) = delete;
  ClosingPortC& operator=(const ClosingPortC&) = delete;

  // 0 when the port could not be had.
  int Port() const { return port_; }

 private:
  void Serve() {
    while (!done_) {
      pollfd waiting{fd_, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      // The request's first bytes, so that the close is no reset.
      pollfd request{client, POLLIN, 0};
      char bytes[4096];
      if (poll(&request, 1, 2000) > 0) (void)recv(client, bytes, sizeof bytes, 0);
      close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};
