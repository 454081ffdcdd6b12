// Test helpers: what the kernel shows of a process in /proc, read so that
// a process that ends meanwhile reads as ended; and the bytes a process
// has read so far, as the kernel counts them (every read and pread, data
// or hole), so a test can tell how much of a file a piece of work read,
// or raise a stop once it is under way.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "tests/support/TempTreeC.h"

// A file of a process's folder in /proc ("/proc/<pid>/stat",
// "/proc/<pid>/task/<tid>/schedstat") read whole; empty when the process
// has ended. Plain system calls: a process that ends between the open and
// the read has its read answered ESRCH, on which a file stream throws.
inline std::string ReadProcFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) text.clear();
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// The "rchar" of /proc/<pid>/io (pid 0: this process); 0 when it cannot
// be read.
inline uint64_t BytesReadByProcess(pid_t pid = 0) {
  const std::string io =
      ReadWholeFile(pid == 0 ? "/proc/self/io" : "/proc/" + std::to_string(pid) + "/io");
  const size_t at = io.find("rchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}
