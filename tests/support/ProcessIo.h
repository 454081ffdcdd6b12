// Test helper: the bytes a process has read so far, as the kernel counts
// them (every read and pread, data or hole), so a test can tell how much
// of a file a piece of work read, or raise a stop once it is under way.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tests/support/TempTreeC.h"

// The "rchar" of /proc/<pid>/io (pid 0: this process); 0 when it cannot
// be read.
inline uint64_t BytesReadByProcess(pid_t pid = 0) {
  const std::string io =
      ReadWholeFile(pid == 0 ? "/proc/self/io" : "/proc/" + std::to_string(pid) + "/io");
  const size_t at = io.find("rchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}
