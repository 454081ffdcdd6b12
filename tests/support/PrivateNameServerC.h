// Work run in a forked child that has a network and a mount namespace of
// its own (root only), whose system resolver asks the scripted name server
// of the tests (tests/servers/dnsscript.py): loopback is up there,
// /etc/resolv.conf names 127.0.0.1, and the name server answers on port 53.
// Whatever resolver the work uses, the system's (glibc, and libcurl over
// it) or the agent's own, meets the scripted name server. The work's
// report comes back as text, and the child can be signalled meanwhile.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/PrivateNetworkC.h"
#include "tests/support/RunClockC.h"

class PrivateNameServerChildC {
 public:
  // folder (the caller's, made already) takes the name server's
  // queries.log and the child's resolv.conf.
  PrivateNameServerChildC(const std::string& folder, const std::function<std::string()>& work) {
    if (geteuid() != 0) {
      why_ = "not root: no namespaces of its own";
      return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      why_ = "no pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string why = Prepare(folder);
      const std::string report = why.empty() ? "+" + work() : "!" + why;
      for (size_t done = 0; done < report.size();) {
        const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      if (server_ > 0) {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
      }
      _exit(0);
    }
    close(fds[1]);
    fd_ = fds[0];
    if (pid_ < 0) why_ = "no child";
  }
  ~PrivateNameServerChildC() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PrivateNameServerChildC(const PrivateNameServerChildC&) = delete;
  PrivateNameServerChildC& operator=(const PrivateNameServerChildC&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits at most seconds on clock (the child's, which stands still while
  // it and the processes it started wait for a processor; one from now
  // when none is given) for the child to end: the work's report; nothing
  // when it did not end in time (it is killed then) or could not run (Why
  // says why).
  std::optional<std::string> Report(int seconds, RunClockC* clock = nullptr) {
    if (pid_ <= 0 || fd_ < 0) return std::nullopt;
    std::optional<RunClockC> own;
    if (clock == nullptr) clock = &own.emplace(pid_);
    std::string text;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::seconds(seconds) - clock->Elapsed());
      pollfd wanted{fd_, POLLIN, 0};
      const int ready =
          left.count() > 0
              ? poll(&wanted, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)))
              : -1;
      if (ready == 0) continue;
      if (ready < 0) {
        kill(pid_, SIGKILL);
        break;
      }
      char buffer[4096];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    waitpid(pid_, nullptr, 0);
    ended_ = true;
    if (text.empty()) {
      why_ = "the child ended without a report, or did not end within " + std::to_string(seconds) +
             " seconds";
      return std::nullopt;
    }
    if (text[0] == '!') {
      why_ = text.substr(1);
      return std::nullopt;
    }
    return text.substr(1);
  }
  // Why there is no report: empty while there may be one.
  const std::string& Why() const { return why_; }

 private:
  // In the child: the namespaces, the resolver's file and the name server;
  // empty when all is ready.
  std::string Prepare(const std::string& folder) {
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
      return std::string("no namespaces: ") + std::strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("mounts not private: ") + std::strerror(errno);
    }
    const std::string loopback = BringLoopbackUp();
    if (!loopback.empty()) return loopback;
    const std::string resolv = folder + "/resolv.conf";
    std::ofstream(resolv) << "nameserver 127.0.0.1\n";
    if (mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      return std::string("resolv.conf not replaced: ") + std::strerror(errno);
    }
    unsetenv("WY_DNS_SERVERS");
    const std::string script = std::string(WY_SOURCE_DIR) + "/tests/servers/dnsscript.py";
    server_ = fork();
    if (server_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execlp("python3", "python3", script.c_str(), "serve", folder.c_str(), "53",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    if (server_ < 0) return "the name server did not start";
    // Up once it takes a connection on its TCP port (bound after UDP).
    for (int i = 0; i < 200; ++i) {
      const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(53);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool taken =
          connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      close(probe);
      if (taken) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the name server did not answer within 10 seconds";
  }

  pid_t pid_ = -1;
  pid_t server_ = -1;  // in the child
  int fd_ = -1;
  bool ended_ = false;
  std::string why_;
};
