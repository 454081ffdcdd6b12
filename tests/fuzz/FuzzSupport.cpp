/*
 * Sets up the configuration once per process and turns a fuzz input into a real file for code that
 * takes a path. The first write makes a temporary folder, later ones reuse it, and an exit handler
 * removes it.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/InstallConfiguration.h"

namespace {

std::string g_folder;

void RemoveTree(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      // A symbolic link is not DT_DIR, so it is unlinked and its target left alone.
      if (entry->d_type == DT_DIR) {
        RemoveTree(child);
      } else {
        (void)unlink(child.c_str());
      }
    }
    closedir(dir);
  }
  (void)rmdir(path.c_str());
}

}  // namespace

void FuzzStartUp() {
  static const bool installed = [] {
    InstallConfiguration();
    return true;
  }();
  (void)installed;
}

const std::string& FuzzFolder() {
  if (g_folder.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/wyfuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      perror("mkdtemp");
      abort();
    }
    g_folder = pattern;
    // Registered after g_folder was constructed, so it runs before that string is destroyed.
    atexit([] { RemoveTree(g_folder); });
  }
  return g_folder;
}

std::string FuzzWriteFile(const char* name, std::string_view bytes) {
  const std::string path = FuzzFolder() + "/" + name;
  // O_TRUNC keeps the tail of a longer earlier input out of this one.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    perror(path.c_str());
    abort();
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      perror(path.c_str());
      abort();
    }
    // A write may be partial: 4 of 10 bytes taken leaves 6 for the next turn.
    done += static_cast<size_t>(n);
  }
  close(fd);
  return path;
}
