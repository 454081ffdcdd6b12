// Walks to a folder by descriptors, following only the links of root and
// of the process's own account.
#include "platform/FolderWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// How many links one walk follows at most, as the kernel does.
constexpr int kMaxLinks = 40;
// A walk's folders are only passed through (which needs no right to read
// them, as the kernel's own walk), made in and written in.
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Pushes the components of path on the walk's stack, the first on top.
void PushComponents(const std::string& path, std::vector<std::string>* pending) {
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (end > start) pending->push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

}  // namespace

bool IsForeignLink(const struct stat& info) {
  return S_ISLNK(info.st_mode) && info.st_uid != 0 && info.st_uid != geteuid();
}

int OpenFolderSafely(const std::string& path, RefusedLinkT* refused) {
  const bool absolute = !path.empty() && path[0] == '/';
  int fd = open(absolute ? "/" : ".", kWalkFlags);
  if (fd < 0) return -1;
  std::string shown = absolute ? "" : ".";
  std::vector<std::string> pending;
  PushComponents(path, &pending);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name.empty() || name == ".") continue;
    const int next = openat(fd, name.c_str(), kWalkFlags | O_NOFOLLOW);
    if (next >= 0) {
      close(fd);
      fd = next;
      shown += "/" + name;
      continue;
    }
    int error = errno;
    // The link itself is opened, so that its owner and its target are
    // read from the same entry even if it is replaced meanwhile.
    const int link = error == ELOOP || error == ENOTDIR
                         ? openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)
                         : -1;
    struct stat info {};
    if (link >= 0 && fstat(link, &info) == 0 && S_ISLNK(info.st_mode)) {
      error = ELOOP;
      if (IsForeignLink(info)) {
        refused->path = shown + "/" + name;
        refused->owner = info.st_uid;
      } else if (++links <= kMaxLinks) {
        std::vector<char> target(static_cast<size_t>(info.st_size) + 2);
        const ssize_t length = readlinkat(link, "", target.data(), target.size());
        // Empty, unreadable, or grown since it was looked at: ELOOP.
        if (length > 0 && static_cast<size_t>(length) < target.size()) {
          const std::string text(target.data(), static_cast<size_t>(length));
          int from = fd;
          if (text[0] == '/') {
            from = open("/", kWalkFlags);
            if (from < 0) error = errno;
          }
          if (from >= 0) {
            if (from != fd) {
              close(fd);
              fd = from;
              shown.clear();
            }
            PushComponents(text, &pending);
            close(link);
            continue;
          }
        } else if (length < 0) {
          error = errno;
        }
      }
    }
    if (link >= 0) close(link);
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}
