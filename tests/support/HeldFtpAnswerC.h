// A loopback FTP server that takes a file whole and then never gives its
// final answer (no 226), for as long as the object lives: a client that
// stored a file waits for that answer until its own time-out or until it
// is stopped. Any user and password log in; passive mode (EPSV and PASV)
// on the same address; the file's bytes are read to their end and
// counted. Runs on a thread of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class HeldFtpAnswerC {
 public:
  HeldFtpAnswerC() {
    listener_ = Listen(&port_);
    if (listener_ < 0 || pipe(wake_) != 0) {
      port_ = 0;
      return;
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~HeldFtpAnswerC() {
    if (thread_.joinable()) {
      (void)!write(wake_[1], "x", 1);
      thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  HeldFtpAnswerC(const HeldFtpAnswerC&) = delete;
  HeldFtpAnswerC& operator=(const HeldFtpAnswerC&) = delete;

  // 0 when the server could not be set up.
  int Port() const { return port_; }
  // Whether a file came whole (its data connection ended), waited for at
  // most timeoutMs.
  bool FileTaken(int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!taken_.load() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return taken_.load();
  }

 private:
  static int Listen(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (fd >= 0) close(fd);
      return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
  }

  // Waits until fd is readable; false once the object goes.
  bool Readable(int fd) const {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }

  static void Send(int fd, const std::string& line) {
    const std::string text = line + "\r\n";
    (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }

  // One line of the control connection, without its line end; false at
  // its end.
  bool ReadLine(int fd, std::string* pending, std::string* line) const {
    for (;;) {
      const size_t end = pending->find('\n');
      if (end != std::string::npos) {
        *line = pending->substr(0, end);
        pending->erase(0, end + 1);
        if (!line->empty() && line->back() == '\r') line->pop_back();
        return true;
      }
      char buffer[512];
      if (!Readable(fd)) return false;
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      pending->append(buffer, static_cast<size_t>(got));
    }
  }

  void Serve() {
    while (Readable(listener_)) {
      const int control = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (control < 0) continue;
      Session(control);
      close(control);
    }
  }

  void Session(int control) {
    Send(control, "220 ready");
    std::string pending;
    std::string line;
    int passive = -1;
    while (ReadLine(control, &pending, &line)) {
      const std::string verb = line.substr(0, line.find(' '));
      if (verb == "USER") {
        Send(control, "331 password please");
      } else if (verb == "PASS") {
        Send(control, "230 logged in");
      } else if (verb == "PWD") {
        Send(control, "257 \"/\"");
      } else if (verb == "EPSV" || verb == "PASV") {
        int port = 0;
        if (passive >= 0) close(passive);
        passive = Listen(&port);
        if (verb == "EPSV") {
          Send(control, "229 passive (|||" + std::to_string(port) + "|)");
        } else {
          Send(control, "227 passive (127,0,0,1," + std::to_string(port / 256) + "," +
                            std::to_string(port % 256) + ")");
        }
      } else if (verb == "STOR" && passive >= 0) {
        Send(control, "150 send it");
        if (!Readable(passive)) break;
        const int data = accept4(passive, nullptr, nullptr, SOCK_CLOEXEC);
        char buffer[65536];
        while (data >= 0 && Readable(data) && recv(data, buffer, sizeof buffer, 0) > 0) {
        }
        if (data >= 0) close(data);
        // The file is here; its final answer never comes.
        taken_.store(true);
      } else if (verb == "QUIT") {
        Send(control, "221 goodbye");
        break;
      } else if (verb == "SIZE") {
        Send(control, "550 no such file");
      } else {
        Send(control, "200 ok");
      }
    }
    if (passive >= 0) close(passive);
  }

  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> taken_{false};
  std::thread thread_;
};
