// Loopback addresses 127.0.1.1, 127.0.1.2, ... that never take a
// connection on one port, for as long as the object lives: each has a
// listener whose accept queue (of length 0) one connection of the object's
// own already fills, so the kernel drops every further SYN and a client's
// connect stays in progress until its own time-out. The port is a free one,
// or the one given (a server's that listens on 127.0.0.1 or ::1 only, so
// that a name's dead addresses and its live one share the port).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

class DeadAddressesC {
 public:
  explicit DeadAddressesC(int count, int port = 0) {
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
      if (!Open(count, port)) CloseAll();
    }
  }
  ~DeadAddressesC() { CloseAll(); }
  DeadAddressesC(const DeadAddressesC&) = delete;
  DeadAddressesC& operator=(const DeadAddressesC&) = delete;

  // 0 when the addresses could not be had.
  int Port() const { return port_; }
  // The index-th address (from 0) as text.
  static std::string Address(int index) { return "127.0.1." + std::to_string(index + 1); }

 private:
  static sockaddr_in At(int index, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    (void)inet_pton(AF_INET, Address(index).c_str(), &address.sin_addr);
    return address;
  }

  bool Open(int count, int port) {
    // A given port may still hold an earlier run's closed connections.
    const bool given = port != 0;
    for (int i = 0; i < count; ++i) {
      const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (listener < 0) return false;
      fds_.push_back(listener);
      const int on = 1;
      if (given) (void)setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in address = At(i, port);
      socklen_t length = sizeof address;
      if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
          listen(listener, 0) != 0 ||
          getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
      }
      port = ntohs(address.sin_port);
      // The one connection the queue holds.
      const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (filler < 0) return false;
      fds_.push_back(filler);
      if (connect(filler, reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
    }
    port_ = port;
    return true;
  }

  void CloseAll() {
    for (int fd : fds_) close(fd);
    fds_.clear();
    port_ = 0;
  }

  std::vector<int> fds_;
  int port_ = 0;
};
