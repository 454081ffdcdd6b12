// A link with a round trip of its own between two network namespaces of
// their own (root only), for measuring what distance costs a transfer.
//
// Each end is a TUN device, "near" (kNearAddress) and "far" (kFarAddress)
// on one /24; two threads carry every packet from one device to the other
// once half the round trip has passed. The kernel's TCP on both ends sees
// a real round trip (its windows, buffers and slow start work as over a
// distant link), which no relay of bytes in user space gives. The
// constructing thread is moved to the near namespace, so what it starts
// and dials from then on goes over the link; InFar runs a function with
// the thread in the far namespace (to start a server there). The thread
// goes back to its own namespace when the object goes.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/PrivateNetworkC.h"

class DelayedLinkC {
 public:
  static constexpr const char* kNearAddress = "10.201.0.1";
  static constexpr const char* kFarAddress = "10.201.0.2";

  explicit DelayedLinkC(std::chrono::milliseconds roundTrip) : half_(roundTrip / 2) {
    if (geteuid() != 0) {
      failure_ = "not root: no namespaces of its own";
      return;
    }
    own_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (own_ < 0) {
      failure_ = std::string("no namespace to come back to: ") + std::strerror(errno);
      return;
    }
    if (!MakeEnd("wynear", kNearAddress, &near_, &nearTun_) ||
        !MakeEnd("wyfar", kFarAddress, &far_, &farTun_) || setns(near_, CLONE_NEWNET) != 0) {
      if (failure_.empty()) failure_ = std::string("no near namespace: ") + std::strerror(errno);
      Leave();
      return;
    }
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    carriers_.emplace_back([this] { Carry(nearTun_, farTun_); });
    carriers_.emplace_back([this] { Carry(farTun_, nearTun_); });
  }
  ~DelayedLinkC() { Leave(); }
  DelayedLinkC(const DelayedLinkC&) = delete;
  DelayedLinkC& operator=(const DelayedLinkC&) = delete;

  // Empty when the link is up, else why not.
  const std::string& Failure() const { return failure_; }

  // fn() with the calling thread in the far namespace; false when it
  // could not go there (fn then does not run).
  template <typename FnT>
  bool InFar(FnT fn) {
    if (!failure_.empty() || setns(far_, CLONE_NEWNET) != 0) return false;
    fn();
    return setns(near_, CLONE_NEWNET) == 0;
  }

 private:
  // A new namespace (the thread goes there) with loopback up and a TUN
  // device of name holding address/24.
  bool MakeEnd(const char* name, const char* address, int* ns, int* tun) {
    if (unshare(CLONE_NEWNET) != 0) {
      failure_ = std::string("no namespaces: ") + std::strerror(errno);
      return false;
    }
    const std::string loopback = BringLoopbackUp();
    if (!loopback.empty()) {
      failure_ = loopback;
      return false;
    }
    *ns = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    *tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (*ns < 0 || *tun < 0 || ioctl(*tun, TUNSETIFF, &request) != 0) {
      failure_ = std::string("no TUN device: ") + std::strerror(errno);
      return false;
    }
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, address, &in->sin_addr);
    bool up = control >= 0 && ioctl(control, SIOCSIFADDR, &request) == 0;
    in = reinterpret_cast<sockaddr_in*>(&request.ifr_netmask);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, "255.255.255.0", &in->sin_addr);
    up = up && ioctl(control, SIOCSIFNETMASK, &request) == 0;
    // An Ethernet's packets, as on a real distant path: a transfer's
    // segments are as large as there (loopback's 64 KiB would make a
    // small write a segment of its own, which counts against the
    // congestion window as a whole one).
    request.ifr_mtu = 1500;
    up = up && ioctl(control, SIOCSIFMTU, &request) == 0;
    up = up && ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ioctl(control, SIOCSIFFLAGS, &request) == 0;
    const int error = errno;
    if (control >= 0) close(control);
    if (!up) failure_ = std::string("TUN device not up: ") + std::strerror(error);
    return up;
  }

  // Packets read from `from` go to `to` half a round trip later, in order.
  void Carry(int from, int to) {
    using Clock = std::chrono::steady_clock;
    std::deque<std::pair<Clock::time_point, std::vector<char>>> waiting;
    std::vector<char> packet(70000);
    for (;;) {
      int wait = 100;
      if (!waiting.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            waiting.front().first - Clock::now());
        wait = left.count() <= 0 ? 0 : static_cast<int>((left.count() + 999) / 1000);
      }
      pollfd fds[2] = {{from, POLLIN, 0}, {stop_, POLLIN, 0}};
      (void)poll(fds, 2, wait);
      if ((fds[1].revents & POLLIN) != 0) return;
      for (;;) {
        const ssize_t got = read(from, packet.data(), packet.size());
        if (got <= 0) break;
        waiting.emplace_back(Clock::now() + half_,
                             std::vector<char>(packet.begin(), packet.begin() + got));
      }
      const auto now = Clock::now();
      while (!waiting.empty() && waiting.front().first <= now) {
        const std::vector<char>& due = waiting.front().second;
        (void)write(to, due.data(), due.size());
        waiting.pop_front();
      }
    }
  }

  void Leave() {
    if (stop_ >= 0) {
      const uint64_t one = 1;
      (void)write(stop_, &one, sizeof one);
    }
    for (std::thread& carrier : carriers_) carrier.join();
    carriers_.clear();
    if (own_ >= 0) (void)setns(own_, CLONE_NEWNET);
    for (int* fd : {&own_, &near_, &far_, &nearTun_, &farTun_, &stop_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  std::chrono::steady_clock::duration half_;
  std::string failure_;
  int own_ = -1;
  int near_ = -1;
  int far_ = -1;
  int nearTun_ = -1;
  int farTun_ = -1;
  int stop_ = -1;
  std::vector<std::thread> carriers_;
};
