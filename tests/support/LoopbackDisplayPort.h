// A display number of its own for a stand-in X server on loopback: the
// listening socket on TCP port 6000 + the number, for the first number
// from a start of the calling process's whose port is free (tests running
// at the same time seldom meet).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// The listening socket (flags as socket() takes them beside the type),
// and its display number in number; -1 when none of 800 was free.
inline int ListenOnFreeDisplay(int salt, int flags, int* number) {
  *number = -1;
  const int first = 100 + static_cast<int>((getpid() * salt) % 800);
  for (int i = 0; i < 800; ++i) {
    const int candidate = 100 + (first - 100 + i) % 800;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(6000 + candidate));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd, 16) == 0) {
      *number = candidate;
      return fd;
    }
    close(fd);
  }
  return -1;
}
