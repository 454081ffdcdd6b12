// Work run in a forked child with fewer rights than the test: as the
// account nobody (or another unprivileged uid), or with a cap on the size
// of the files it writes, so a test can show what a save or a close does
// when a folder is read-only to the saving account or the file system
// takes only part of a file.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

// What fd gives until its end (a pipe: until every writer closed it).
inline std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// Runs prepare with the caller's rights, then (unprivileged, and only when
// running as root, so that a folder's mode counts) drops to the account
// uid (its group the same number, no supplementary groups), caps every
// file at limit bytes (a write past it fails rather than killing the
// child) and runs work. Returns work's answer; -1 when the child died
// before answering, 3 when it could not drop its rights.
inline int32_t RunInChildAs(uid_t uid, const std::function<void()>& prepare,
                            const std::function<int32_t()>& work, bool unprivileged, rlim_t limit) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    signal(SIGXFSZ, SIG_IGN);
    prepare();
    if (unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
      _exit(3);
    }
    rlimit cap{limit, limit};
    setrlimit(RLIMIT_FSIZE, &cap);
    const int32_t result = work();
    (void)!write(pipeFds[1], &result, sizeof result);
    _exit(0);
  }
  close(pipeFds[1]);
  int32_t result = -1;
  if (read(pipeFds[0], &result, sizeof result) != sizeof result) result = -1;
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return result;
}

// The same as nobody.
inline int32_t RunInChild(const std::function<void()>& prepare,
                          const std::function<int32_t()>& work, bool unprivileged, rlim_t limit) {
  return RunInChildAs(65534, prepare, work, unprivileged, limit);
}

// The same without a step before the rights are dropped.
inline int32_t RunInChild(const std::function<int32_t()>& work, bool unprivileged, rlim_t limit) {
  return RunInChild([] {}, work, unprivileged, limit);
}

// Runs prepare with the caller's rights, then (only when running as root)
// drops to the account uid as RunInChildAs does and runs work. Returns the
// text work returned, read while the child runs (a report of any length);
// nothing when the child could not drop its rights or did not end well.
inline std::optional<std::string> RunInChildForReport(uid_t uid,
                                                      const std::function<void()>& prepare,
                                                      const std::function<std::string()>& work) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    prepare();
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
      _exit(3);
    }
    const std::string report = work();
    for (size_t done = 0; done < report.size();) {
      const ssize_t n = write(pipeFds[1], report.data() + done, report.size() - done);
      if (n <= 0) _exit(4);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  const std::string report = ReadToEnd(pipeFds[0]);
  close(pipeFds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return report;
}

// A child that is the account uid (as RunInChildAs drops to it, when the
// test runs as root) opens path (flags, mode 0600 when it makes it) and
// takes an flock on it (how: LOCK_EX, LOCK_NB added or not), holding what
// it took until the object goes; Held() says whether it took it. Shows
// what another account holding a lock does to a run.
class ChildLockHolderC {
 public:
  ChildLockHolderC(uid_t uid, const std::string& path, int flags, int how) {
    int ready[2];
    if (pipe(ready) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
        _exit(3);
      }
      const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
      const char held = fd >= 0 && flock(fd, how) == 0 ? 'h' : 'n';
      (void)!write(ready[1], &held, 1);
      for (;;) pause();
    }
    close(ready[1]);
    char held = 0;
    held_ = child_ > 0 && read(ready[0], &held, 1) == 1 && held == 'h';
    close(ready[0]);
  }
  ~ChildLockHolderC() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  ChildLockHolderC(const ChildLockHolderC&) = delete;
  ChildLockHolderC& operator=(const ChildLockHolderC&) = delete;

  bool Held() const { return held_; }

 private:
  pid_t child_ = -1;
  bool held_ = false;
};

// For a forked child of the test: runs start (which executes a program
// and does not return) in a process whose session's leader has ended, as a
// run a shell sent to the background is once that shell has ended (nohup
// ... & and a logout, setsid -f from a shell that then exits). The calling
// process adopts the run (it is a subreaper) and ends as the run ends: its
// exit code, or 128 and the signal that ended it. The leader's process
// number goes to leaderFd (its bytes) before the run starts; the run ends
// with its adopter. Async-signal-safe calls only, so a test with threads
// may call it in the child of its fork.
[[noreturn]] inline void RunInEndedSession(const std::function<void()>& start, int leaderFd) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(120);
  const pid_t adopter = getpid();
  const pid_t leader = fork();
  if (leader < 0) _exit(120);
  if (leader == 0) {
    if (setsid() < 0) _exit(120);
    const pid_t run = fork();
    if (run < 0) _exit(120);
    if (run > 0) _exit(0);
    // The leader is gone once its adopter has reaped it (as a zombie it
    // would still be there); the run is the adopter's child then.
    while (kill(getsid(0), 0) == 0 || errno != ESRCH) {
      const timespec pause{0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != adopter) _exit(120);
    start();
    _exit(127);
  }
  if (leaderFd >= 0 && write(leaderFd, &leader, sizeof leader) != sizeof leader) _exit(120);
  int status = 0;
  if (waitpid(leader, &status, 0) != leader || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    _exit(120);
  }
  for (;;) {
    const pid_t ended = waitpid(-1, &status, 0);
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0) _exit(120);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
}
