// A network namespace of its own for a forked child (root only), in which
// loopback is up: the child's traffic meets only what the test starts
// there. In EnterNetworkThatDropsEchoes's the hosts answer no ICMP echo
// ("ping"), as a host behind a firewall that drops them: a probe's echoes
// wait out their whole time-out.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

// In the calling process: loopback up; empty, or why it is not.
inline std::string BringLoopbackUp() {
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq loopback{};
  strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = sock >= 0 && ioctl(sock, SIOCGIFFLAGS, &loopback) == 0 &&
                  (loopback.ifr_flags |= IFF_UP, ioctl(sock, SIOCSIFFLAGS, &loopback) == 0);
  const int error = errno;
  if (sock >= 0) close(sock);
  return up ? "" : std::string("loopback not up: ") + std::strerror(error);
}

// In a forked child: a network namespace of its own with loopback up,
// whose hosts (127.0.0.1 among them) answer no echo; empty, or why not.
inline std::string EnterNetworkThatDropsEchoes() {
  if (geteuid() != 0) return "not root: no namespaces of its own";
  if (unshare(CLONE_NEWNET) != 0) return std::string("no namespaces: ") + std::strerror(errno);
  std::string why = BringLoopbackUp();
  if (!why.empty()) return why;
  // The namespace's own setting: the test's network answers as before.
  // Plain calls only: a forked child of a test with threads may find the
  // allocator's or a stream's lock held for good.
  const char* setting = "/proc/sys/net/ipv4/icmp_echo_ignore_all";
  const int out = open(setting, O_WRONLY | O_CLOEXEC);
  if (out >= 0) {
    (void)!write(out, "1\n", 2);
    close(out);
  }
  char value = 0;
  const int in = open(setting, O_RDONLY | O_CLOEXEC);
  if (in >= 0) {
    (void)!read(in, &value, 1);
    close(in);
  }
  return value == '1' ? "" : "echoes still answered";
}
