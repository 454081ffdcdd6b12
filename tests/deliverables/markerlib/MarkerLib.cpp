// A library whose loading leaves a mark: its constructor creates the file
// WY_MARKER_FILE names. The tests of library images show its bitmap and
// check that no mark appears, so the library was never loaded.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void MarkLoaded() {
  const char* path = std::getenv("WY_MARKER_FILE");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

}  // namespace
