// Test helper: a FUSE mount whose daemon never answers, as another
// account's stopped (SIGSTOP) daemon leaves its mount: every access at or
// below the mount point, a stat of the mount point itself included, waits
// in the kernel, deaf to every signal but a fatal one. Made with the mount
// call itself over /dev/fuse (no FUSE library or package needed), typed
// "fuse.wytest", owned by the account given, open to other accounts
// (allow_other), in the calling process's mount namespace; so it is made
// in a child that has a mount namespace of its own (RunInChildWithin),
// and goes with it. Closing the device ends every wait on it.
//
// RunInChildWithin runs work in such a child with a deadline: what a test
// of a hang needs, so that the code it shows waiting fails the test
// rather than holding it.
//
// A test may also make the mount one whose daemon answers, and says root
// owns everything in it (ServeAsRoot): what a stat of root's sees of
// another account's mount whose daemon lies.
//
// A test may also hold a program at a known point: a mount of root's own,
// which root's runs enter, whose daemon answers the kernel's first words
// (FUSE_INIT) and then nothing: WaitForRequest tells that the program has
// come to it (its first request arrived and now waits), Close lets every
// such wait end (the request fails).
#pragma once

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/RunClockC.h"

class StalledFuseMountC {
 public:
  // rootMode: the mode the kernel holds for the mount's root folder until
  // the daemon tells it one (its owner is root's meanwhile).
  StalledFuseMountC(const std::string& folder, uint32_t owner, const char* rootMode = "40000")
      : folder_(folder) {
    fd_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
      why_ = std::string("/dev/fuse: ") + std::strerror(errno);
      return;
    }
    const std::string options = "fd=" + std::to_string(fd_) + ",rootmode=" + rootMode +
                                ",user_id=" + std::to_string(owner) +
                                ",group_id=" + std::to_string(owner) + ",allow_other";
    if (mount("wytest", folder.c_str(), "fuse.wytest", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
      why_ = "mount of a FUSE file system: " + std::string(std::strerror(errno));
      close(fd_);
      fd_ = -1;
      return;
    }
    mounted_ = true;
  }
  ~StalledFuseMountC() {
    if (server_ > 0) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  StalledFuseMountC(const StalledFuseMountC&) = delete;
  StalledFuseMountC& operator=(const StalledFuseMountC&) = delete;

  // Why there is no mount; empty when there is one.
  const std::string& Why() const { return why_; }

  // Answers the kernel's FUSE_INIT and waits at most seconds for the next
  // request, which is left unanswered: true when one came.
  bool WaitForRequest(int seconds) {
    std::string request;
    if (!ReadRequest(seconds, &request) || request.size() < sizeof(fuse_in_header)) return false;
    fuse_in_header header{};
    std::memcpy(&header, request.data(), sizeof header);
    if (header.opcode == FUSE_INIT) {
      struct {
        fuse_out_header header;
        fuse_init_out init;
      } reply{};
      reply.header.len = sizeof reply;
      reply.header.unique = header.unique;
      reply.init.major = FUSE_KERNEL_VERSION;
      reply.init.minor = FUSE_KERNEL_MINOR_VERSION;
      reply.init.max_write = 4096;
      if (write(fd_, &reply, sizeof reply) != static_cast<ssize_t>(sizeof reply)) return false;
      if (!ReadRequest(seconds, &request)) return false;
    }
    return true;
  }
  // Starts a daemon (a child process) that answers every request: every
  // name looked up is a folder of root's, mode 0755, and so is the
  // mount's root; what it does not know it refuses (ENOSYS). It goes with
  // the mount.
  bool ServeAsRoot() {
    if (fd_ < 0) return false;
    server_ = fork();
    if (server_ != 0) return server_ > 0;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    uint64_t nextNode = 2;
    std::string request;
    while (ReadRequest(3600, &request) && request.size() >= sizeof(fuse_in_header)) {
      fuse_in_header header{};
      std::memcpy(&header, request.data(), sizeof header);
      if (header.opcode == FUSE_FORGET || header.opcode == FUSE_BATCH_FORGET) continue;
      fuse_attr attr{};
      attr.ino = header.nodeid;
      attr.mode = S_IFDIR | 0755;
      attr.nlink = 2;
      std::string reply(sizeof(fuse_out_header), '\0');
      if (header.opcode == FUSE_INIT) {
        fuse_init_out init{};
        init.major = FUSE_KERNEL_VERSION;
        init.minor = FUSE_KERNEL_MINOR_VERSION;
        init.max_write = 4096;
        reply.append(reinterpret_cast<const char*>(&init), sizeof init);
      } else if (header.opcode == FUSE_LOOKUP) {
        fuse_entry_out entry{};
        entry.nodeid = nextNode++;
        entry.attr = attr;
        entry.attr.ino = entry.nodeid;
        entry.entry_valid = entry.attr_valid = 3600;
        reply.append(reinterpret_cast<const char*>(&entry), sizeof entry);
      } else if (header.opcode == FUSE_GETATTR) {
        fuse_attr_out out{};
        out.attr = attr;
        out.attr_valid = 3600;
        reply.append(reinterpret_cast<const char*>(&out), sizeof out);
      }
      fuse_out_header out{};
      out.len = static_cast<uint32_t>(reply.size());
      out.unique = header.unique;
      if (reply.size() == sizeof out) out.error = -ENOSYS;
      std::memcpy(reply.data(), &out, sizeof out);
      if (write(fd_, reply.data(), reply.size()) < 0 && errno == ENODEV) break;
    }
    _exit(0);
  }
  // Ends every wait on the mount: its requests fail from now on.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  bool ReadRequest(int seconds, std::string* request) {
    pollfd ready{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&ready, 1, seconds * 1000) != 1) return false;
    // A read takes one request whole, into room for the largest.
    std::string buffer(1 << 20 | 4096, '\0');
    const ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n <= 0) return false;
    request->assign(buffer.data(), static_cast<size_t>(n));
    return true;
  }

  std::string folder_;
  int fd_ = -1;
  bool mounted_ = false;
  pid_t server_ = 0;
  std::string why_;
};

// The answer of RunInChildWithin.
struct ChildAnswerT {
  bool answered = false;  // false: the child was still at work at the deadline
  std::string report;     // what work returned (or "skip: why")
};

// Runs work in a forked child with a private mount namespace of its own
// (the report starts "skip: " when it cannot have one) and waits for its
// report at most seconds on the child's clock (which stands still while it
// and the processes it starts wait for a processor); a child still at work
// then is killed.
inline ChildAnswerT RunInChildWithin(int seconds, const std::function<std::string()>& work) {
  ChildAnswerT answer;
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return answer;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    std::string report;
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      report = std::string("skip: no mount namespace: ") + std::strerror(errno);
    } else {
      report = work();
    }
    for (size_t done = 0; done < report.size();) {
      const ssize_t n = write(channel[1], report.data() + done, report.size() - done);
      if (n <= 0) _exit(4);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(channel[1]);
  if (child < 0) {
    close(channel[0]);
    return answer;
  }
  RunClockC clock(child);
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::seconds(seconds) - clock.Elapsed());
    if (left.count() <= 0) break;
    pollfd watch{channel[0], POLLIN, 0};
    const int ready = poll(&watch, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    if (ready < 0) break;
    char buffer[4096];
    const ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;
      break;
    }
    answer.report.append(buffer, static_cast<size_t>(n));
  }
  close(channel[0]);
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  answer.answered = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return answer;
}
