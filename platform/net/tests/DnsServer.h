// A DNS server for the tests: dnsmasq on 127.0.0.1 at a free port, serving
// the names the test gives and nothing else (no upstream, no /etc/hosts).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class DnsServerC {
 public:
  // records: dnsmasq host records ("name,address"); hostsFile: an extra
  // hosts file (or empty); options: further dnsmasq options ("--local=/d/"
  // answers every name of domain d itself: not found, or no such record).
  DnsServerC(const std::vector<std::string>& records, const std::string& hostsFile,
             const std::vector<std::string>& options = {}) {
    for (int attempt = 0; attempt < 10 && pid_ <= 0; ++attempt) {
      int port = FreePort();
      if (port <= 0) continue;
      std::vector<std::string> args = {"dnsmasq",
                                       "--keep-in-foreground",
                                       "--conf-file=/dev/null",
                                       "--no-resolv",
                                       "--no-hosts",
                                       "--no-poll",
                                       "--bind-interfaces",
                                       "--listen-address=127.0.0.1",
                                       "--port=" + std::to_string(port),
                                       "--pid-file=",
                                       "--user=root",
                                       "--log-facility=/dev/null"};
      for (const std::string& r : records) args.push_back("--host-record=" + r);
      if (!hostsFile.empty()) args.push_back("--addn-hosts=" + hostsFile);
      args.insert(args.end(), options.begin(), options.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = 0;
      if (posix_spawnp(&pid, "dnsmasq", nullptr, nullptr, argv.data(), environ) != 0) return;
      if (WaitReady(pid, port)) {
        pid_ = pid;
        port_ = port;
      } else {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  ~DnsServerC() { Stop(); }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool Running() const { return pid_ > 0; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // A port free for UDP and TCP on 127.0.0.1 just now, -1 if none was found.
  // The kernel picks a free UDP port; its TCP twin may be taken (often by a
  // connection in TIME_WAIT), so pick again until both are free.
  static int FreePort() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      int port = TryPort();
      if (port > 0) return port;
    }
    return -1;
  }

 private:
  static int TryPort() {
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(udp, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      int tcp = socket(AF_INET, SOCK_STREAM, 0);
      if (bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        port = ntohs(addr.sin_port);
      close(tcp);
    }
    close(udp);
    return port;
  }

  // Ready once its TCP side accepts; false when it exits first.
  static bool WaitReady(pid_t pid, int port) {
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port));
      bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      close(fd);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};
