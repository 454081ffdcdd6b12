// An X display whose server takes connections and never answers, for as
// long as the object lives (a stopped X server, an SSH forwarding whose far
// end is gone): a display number of its own whose TCP port on loopback
// (6000 + the number) and whose local socket (the abstract one, which X
// clients try first) listen, but nobody accepts, so the kernel completes
// each connection and no byte ever comes back. The number is one whose
// port, abstract socket and socket file are all free.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

class SilentDisplayC {
 public:
  SilentDisplayC() {
    // Started at a place of this process's, so that tests running at the
    // same time seldom meet.
    const int first = 100 + static_cast<int>(getpid() % 800);
    for (int i = 0; i < 800 && number_ < 0; ++i) {
      const int number = 100 + (first - 100 + i) % 800;
      if (Take(number)) number_ = number;
    }
  }
  ~SilentDisplayC() { Release(); }
  SilentDisplayC(const SilentDisplayC&) = delete;
  SilentDisplayC& operator=(const SilentDisplayC&) = delete;

  // -1 when no number was free.
  int Number() const { return number_; }
  // The display over TCP ("127.0.0.1:N") and over the local socket (":N").
  std::string TcpName() const { return "127.0.0.1:" + std::to_string(number_); }
  std::string LocalName() const { return ":" + std::to_string(number_); }
  // What each connection made so far sent, taken off the queues.
  std::vector<std::string> TakeRequests() {
    std::vector<std::string> requests;
    for (const int fd : {tcp_, local_}) {
      (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      for (int client = -1; (client = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
        std::string sent;
        char bytes[512];
        for (ssize_t got; (got = read(client, bytes, sizeof bytes)) > 0;) {
          sent.append(bytes, static_cast<size_t>(got));
        }
        close(client);
        requests.push_back(sent);
      }
    }
    return requests;
  }

 private:
  bool Take(int number) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    struct stat file {};
    if (lstat(path.c_str(), &file) == 0) return false;
    tcp_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(6000 + number));
    local_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un abstract{};
    abstract.sun_family = AF_UNIX;
    std::memcpy(abstract.sun_path + 1, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (tcp_ >= 0 && local_ >= 0 &&
        bind(tcp_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(tcp_, 16) == 0 &&
        bind(local_, reinterpret_cast<sockaddr*>(&abstract), length) == 0 &&
        listen(local_, 16) == 0) {
      return true;
    }
    Release();
    return false;
  }
  void Release() {
    for (int* fd : {&tcp_, &local_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  int number_ = -1;
  int tcp_ = -1;
  int local_ = -1;
};
