// A name server on loopback that takes every question and never answers,
// for as long as the object lives: a lookup sent to it (WY_DNS_SERVERS
// names it) waits until its own time-out or until it is stopped. AskedFor
// tells when a question for a name has come, so a test can act while that
// lookup waits on it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>

class SilentNameServerC {
 public:
  SilentNameServerC() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    address_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  ~SilentNameServerC() {
    if (fd_ >= 0) close(fd_);
  }
  SilentNameServerC(const SilentNameServerC&) = delete;
  SilentNameServerC& operator=(const SilentNameServerC&) = delete;

  // "127.0.0.1:<port>", as WY_DNS_SERVERS takes it; empty when the socket
  // could not be had.
  const std::string& Address() const { return address_; }
  // True once a question for a name whose first label is label has come
  // (waited for at most milliseconds); later calls say the same.
  bool AskedFor(const std::string& label, int milliseconds) {
    // The label as a question carries it: its length, then its letters.
    const std::string wanted = std::string(1, static_cast<char>(label.size())) + label;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (fd_ >= 0 && !asked_.contains(label)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      pollfd readable{fd_, POLLIN, 0};
      if (poll(&readable, 1, left > 0 ? static_cast<int>(left) : 0) != 1) break;
      char question[512];
      const ssize_t n = recv(fd_, question, sizeof question, 0);
      // The name follows the 12 bytes of the header.
      if (n > 12 && std::string(question + 12, static_cast<size_t>(n) - 12).rfind(wanted, 0) == 0) {
        asked_.insert(label);
      }
    }
    return asked_.contains(label);
  }

 private:
  int fd_ = -1;
  std::string address_;
  std::set<std::string> asked_;
};
