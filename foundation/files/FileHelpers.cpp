// Opening files, file sizes and line reading.

#include "foundation/files/FileHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/files/PathHelpers.h"

namespace {

// open(2) flags of an fopen mode, and the plain mode fdopen is given; false
// for a mode fopen would not take.
bool ParseMode(const char* mode, int* flags, char* plain) {
  if (mode == nullptr) return false;
  bool update = false;
  for (const char* p = mode + 1; *p != '\0'; ++p) {
    if (*p == '+') {
      update = true;
    } else if (*p != 'b' && *p != 't') {
      return false;
    }
  }
  switch (mode[0]) {
    case 'r':
      *flags = update ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      *flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      *flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      return false;
  }
  *flags |= O_CLOEXEC;
  plain[0] = mode[0];
  plain[1] = update ? '+' : '\0';
  plain[2] = '\0';
  return true;
}

}  // namespace

std::FILE* OpenFilePath(const char* path, const char* mode) {
  if (path == nullptr || std::strcmp(path, "-") == 0) return nullptr;
  int flags = 0;
  char plain[3];
  if (!ParseMode(mode, &flags, plain)) {
    errno = EINVAL;
    return nullptr;
  }
  char* collapsed = CopyCollapsingBackslashes(path);
  if (collapsed == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::string linuxPath;
  bool mapped = MapHelperPath(collapsed, &linuxPath);
  std::free(collapsed);
  if (!mapped) return nullptr;
  int fd = open(linuxPath.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, plain);
  if (stream == nullptr) {
    int error = errno;
    close(fd);
    errno = error;
  }
  return stream;
}

bool GetRegularFileSize(const char* path, int64_t* size) {
  if (size != nullptr) *size = 0;
  std::string linuxPath;
  if (path == nullptr || !MapHelperPath(path, &linuxPath)) return false;
  struct stat info {};
  if (stat(linuxPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (size != nullptr) *size = static_cast<int64_t>(info.st_size);
  return true;
}

char* ReadLine(char* buffer, int size, std::FILE* stream) {
  if (buffer == nullptr || stream == nullptr || size < 2) return nullptr;
  int length = 0;
  bool atEnd = false;
  while (length < size - 1) {
    int c = std::fgetc(stream);
    if (c == EOF) {
      atEnd = true;
      break;
    }
    if (c == '\n' || c == '\r') {
      buffer[length++] = '\n';
      int partner = std::fgetc(stream);
      const int other = c == '\n' ? '\r' : '\n';
      if (partner != other && partner != EOF) std::ungetc(partner, stream);
      break;
    }
    buffer[length++] = static_cast<char>(c);
  }
  buffer[length] = '\0';
  if (atEnd && length == 0) return nullptr;
  return buffer;
}
