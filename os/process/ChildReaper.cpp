// The reaper of abandoned children: one thread that polls their pidfds
// (and a pipe that tells it of new ones) and reaps each child that ended.
#include "os/process/ChildReaper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// How often a child without a pidfd (an old kernel) is asked whether it
// ended.
constexpr int kAskEveryMs = 100;

struct ChildT {
  pid_t pid;
  int pidfd;
};

struct ReaperT {
  std::mutex lock;
  std::vector<ChildT> children;
  int wakeRead = -1;
  int wakeWrite = -1;
  bool running = false;
};

ReaperT& Reaper() {
  // Never destroyed: the thread may still be waiting while the program
  // exits.
  static ReaperT* reaper = new ReaperT;
  return *reaper;
}

// True once pid has been reaped here, or is no child of ours any more.
bool Reaped(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  return got == pid || (got < 0 && errno == ECHILD);
}

void ReaperMain() {
  ReaperT& reaper = Reaper();
  std::vector<pollfd> watched;
  for (;;) {
    int timeout = -1;
    int wake = -1;
    {
      std::lock_guard<std::mutex> guard(reaper.lock);
      std::vector<ChildT>& children = reaper.children;
      children.erase(std::remove_if(children.begin(), children.end(),
                                    [](const ChildT& child) {
                                      if (!Reaped(child.pid)) return false;
                                      if (child.pidfd >= 0) close(child.pidfd);
                                      return true;
                                    }),
                     children.end());
      if (children.empty()) {
        reaper.running = false;
        return;
      }
      watched.clear();
      wake = reaper.wakeRead;
      if (wake >= 0) {
        watched.push_back({wake, POLLIN, 0});
      } else {
        timeout = kAskEveryMs;
      }
      for (const ChildT& child : children) {
        if (child.pidfd >= 0) {
          watched.push_back({child.pidfd, POLLIN, 0});
        } else {
          timeout = kAskEveryMs;
        }
      }
    }
    const int ready = poll(watched.data(), watched.size(), timeout);
    if (ready > 0 && wake >= 0 && (watched[0].revents & POLLIN) != 0) {
      char drained[64];
      while (read(wake, drained, sizeof drained) > 0) {
      }
    }
  }
}

}  // namespace

void ReapChildWhenEnded(pid_t pid, int pidfd) {
  if (pid <= 0) {
    if (pidfd >= 0) close(pidfd);
    return;
  }
  ReaperT& reaper = Reaper();
  std::lock_guard<std::mutex> guard(reaper.lock);
  if (reaper.wakeRead < 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      reaper.wakeRead = ends[0];
      reaper.wakeWrite = ends[1];
    }
  }
  reaper.children.push_back({pid, pidfd});
  if (reaper.running) {
    if (reaper.wakeWrite >= 0) {
      const char one = 1;
      (void)!write(reaper.wakeWrite, &one, 1);
    }
    return;
  }
  try {
    std::thread(ReaperMain).detach();
    reaper.running = true;
  } catch (const std::system_error&) {
    // No thread to be had: the child stays a zombie until the program ends,
    // as it would have without the reaper.
  }
}
