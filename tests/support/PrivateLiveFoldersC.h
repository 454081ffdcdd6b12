// Test helper: fresh file systems over the live machine's shared folders
// and root's own, in a mount namespace of the calling process's own, so a
// test can run the program on the live machine (no machine folder) as
// root and as other accounts without touching the real /tmp, /run,
// /var/lib/tessvale or /root: /tmp (1777); /run (0755) with /run/lock
// (1777), as Debian has them; /var/lib (0755, so no package database
// either); /root (0700). The process stays in the namespace; the file
// systems go when the object does. Needs root and a system that allows
// mounts (a test skips otherwise, saying Why()). The folders kept (the
// program under test and its libraries) stay where they are, wherever the
// build lies: one that a fresh file system covers is bound back in place.
// The test's temporary folder (TMPDIR) where they cover it is made afresh
// in them, so the test's own temporary trees are made there too.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class PrivateLiveFoldersC {
 public:
  explicit PrivateLiveFoldersC(std::vector<std::string> keep = {}) {
    // The leak checker's suppressions stay readable to a sanitized program
    // the test runs, wherever the checkout lies.
    const std::string suppressions = SuppressionsFolder();
    if (!suppressions.empty()) keep.push_back(suppressions);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::string("no mount namespace: ") + std::strerror(errno);
      return;
    }
    // Held open in this namespace before anything covers them.
    std::vector<std::pair<std::string, int>> held;
    for (const std::string& folder : keep) {
      const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        why_ = folder + ": " + std::strerror(errno);
        for (const auto& entry : held) close(entry.second);
        return;
      }
      held.emplace_back(folder, fd);
    }
    const std::pair<const char*, const char*> folders[] = {{"/tmp", "mode=1777"},
                                                           {"/run", "mode=0755"},
                                                           {"/var/lib", "mode=0755"},
                                                           {"/root", "mode=0700"}};
    for (const auto& [folder, options] : folders) {
      if (mount("tmpfs", folder, "tmpfs", 0, options) != 0) {
        why_ = std::string(folder) + ": " + std::strerror(errno);
        return;
      }
      mounted_.push_back(folder);
    }
    if (mkdir("/run/lock", 0755) != 0 || chmod("/run/lock", 01777) != 0) why_ = "/run/lock";
    for (const auto& [folder, fd] : held) {
      struct stat info {};
      std::error_code error;
      if (why_.empty() && stat(folder.c_str(), &info) != 0 &&
          (!std::filesystem::create_directories(folder, error) ||
           mount(("/proc/self/fd/" + std::to_string(fd)).c_str(), folder.c_str(), nullptr,
                 MS_BIND | MS_REC, nullptr) != 0)) {
        why_ = folder + ": cannot be bound back: " +
               (error ? error.message() : std::string(std::strerror(errno)));
      }
      close(fd);
    }
    // The test's temporary folder (TMPDIR, as a CI runner or a checkout
    // below /tmp may set it), where a fresh file system covers it, is made
    // afresh there (root's own), so the test's own folders are made in the
    // fresh file system too.
    const std::string temp = TemporaryFolderSetting();
    bool covered = false;
    for (const char* folder : mounted_) {
      covered = covered || temp.rfind(std::string(folder) + "/", 0) == 0;
    }
    std::error_code made;
    if (why_.empty() && covered && !std::filesystem::exists(temp) &&
        (!std::filesystem::create_directories(temp, made) || chmod(temp.c_str(), 0700) != 0)) {
      why_ = temp + ": " + (made ? made.message() : std::string(std::strerror(errno)));
    }
  }
  ~PrivateLiveFoldersC() {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(*it, MNT_DETACH);
  }
  PrivateLiveFoldersC(const PrivateLiveFoldersC&) = delete;
  PrivateLiveFoldersC& operator=(const PrivateLiveFoldersC&) = delete;

  // Why the folders are not in place; empty when they are.
  const std::string& Why() const { return why_; }

  // The temporary folder the process's settings name (TMPDIR, TMP, TEMP,
  // TEMPDIR, the first set, as the C++ library reads them); empty when none
  // names an absolute one.
  static std::string TemporaryFolderSetting() {
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
      const char* value = std::getenv(name);
      if (value != nullptr) return value[0] == '/' ? value : "";
    }
    return "";
  }

  // The folder of the suppressions file LSAN_OPTIONS names, if any.
  static std::string SuppressionsFolder() {
    const char* options = std::getenv("LSAN_OPTIONS");
    if (options == nullptr) return "";
    const std::string text = options;
    const std::string key = "suppressions=";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "";
    std::string path = text.substr(at + key.size());
    path = path.substr(0, path.find(':'));
    if (path.size() >= 2 && path.front() == '\'' && path.back() == '\'') {
      path = path.substr(1, path.size() - 2);
    }
    if (path.empty() || path.front() != '/') return "";
    return std::filesystem::path(path).parent_path().string();
  }

 private:
  std::vector<const char*> mounted_;
  std::string why_;
};
