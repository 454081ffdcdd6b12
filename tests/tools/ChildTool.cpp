// A small program the process tests start as a child: it reports what it
// received (arguments, environment, identity, standard input) and behaves
// as asked (exit codes, floods of output, signals, sleeping).
//
//   wy_child_tool args ...         each argument on its own line as [arg]
//   wy_child_tool exit N           exits with N
//   wy_child_tool cat              copies standard input to standard output
//   wy_child_tool flood N          writes N bytes to standard output and N/4
//                                  to standard error
//   wy_child_tool signal N         raises signal N
//   wy_child_tool sleep MS         sleeps, then exits 0
//   wy_child_tool env NAME...      prints NAME=value for each set NAME
//   wy_child_tool envall           prints every environment entry
//   wy_child_tool ids              prints "uid gid" and the groups
//   wy_child_tool fds              prints the open descriptors above 2
#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) _exit(3);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void Flood(int fd, long bytes) {
  std::string block(4096, 'x');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  while (bytes > 0) {
    size_t n = bytes < 4096 ? static_cast<size_t>(bytes) : block.size();
    WriteAll(fd, block.data(), n);
    bytes -= static_cast<long>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return 0;
  }
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "cat") {
    char buffer[4096];
    ssize_t n;
    while ((n = read(0, buffer, sizeof buffer)) > 0) WriteAll(1, buffer, static_cast<size_t>(n));
    return 0;
  }
  if (mode == "flood" && argc > 2) {
    long bytes = std::atol(argv[2]);
    Flood(1, bytes);
    Flood(2, bytes / 4);
    return 0;
  }
  if (mode == "signal" && argc > 2) {
    signal(std::atoi(argv[2]), SIG_DFL);
    raise(std::atoi(argv[2]));
    return 4;
  }
  if (mode == "sleep" && argc > 2) {
    usleep(static_cast<useconds_t>(std::atol(argv[2])) * 1000);
    return 0;
  }
  if (mode == "env") {
    for (int i = 2; i < argc; ++i) {
      const char* value = std::getenv(argv[i]);
      if (value != nullptr) std::printf("%s=%s\n", argv[i], value);
    }
    return 0;
  }
  if (mode == "envall") {
    for (char** entry = environ; *entry != nullptr; ++entry) std::printf("%s\n", *entry);
    return 0;
  }
  if (mode == "ids") {
    std::printf("%u %u\n", static_cast<unsigned>(getuid()), static_cast<unsigned>(getgid()));
    std::vector<gid_t> groups(256);
    int count = getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count; ++i) std::printf("%u\n", static_cast<unsigned>(groups[i]));
    return 0;
  }
  if (mode == "fds") {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 5;
    int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      int fd = std::atoi(entry->d_name);
      if (entry->d_name[0] != '.' && fd > 2 && fd != own) std::printf("%d\n", fd);
    }
    closedir(dir);
    return 0;
  }
  return 2;
}
