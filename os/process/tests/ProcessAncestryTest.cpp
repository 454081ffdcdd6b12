// Whose environment a run as root has, told by the processes that started
// it: its status files read as the kernel writes them, and real chains of
// processes whose ids are another account's (as su, run by that account,
// leaves its own real uid) above a run of root's, its session's leader
// another account's, and a leader that has ended.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "os/process/ProcessAncestry.h"
#include "tests/support/ChildRun.h"

namespace {

constexpr uid_t kNobody = 65534;

TEST(ProcessAncestry, AStatusFileIsReadForItsParentIdsAndSession) {
  const std::string roots =
      "Name:\tbash\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t812\nNgid:\t0\nPid:\t812\n"
      "PPid:\t1\nTracerPid:\t0\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nNSpid:\t812\n"
      "NSsid:\t812\n";
  const struct CaseT {
    const char* name;
    std::string text;
    bool complete;
    int64_t pid, parent, session;
    uint32_t real, effective;
    std::string shown;
  } cases[] = {
      {"root's shell", roots, true, 812, 1, 812, 0, 0, "bash"},
      {"su as another account leaves it",
       "Name:\tsu\nPid:\t4711\nPPid:\t4700\nUid:\t1000\t0\t0\t0\nNSsid:\t4700\n", true, 4711, 4700,
       4700, 1000, 0, "su"},
      // The namespace /proc shows first, then the process's own.
      {"a process of a namespace below /proc's",
       "Name:\tsh\nPid:\t9001\nPPid:\t9000\nUid:\t0\t0\t0\t0\nNSpid:\t9001\t3\nNSsid:\t8999\t1\n",
       true, 9001, 9000, 8999, 0, 0, "sh"},
      {"a session outside /proc's namespace",
       "Name:\tsh\nPid:\t7\nPPid:\t0\nUid:\t0\t0\t0\t0\nNSsid:\t0\n", true, 7, 0, 0, 0, 0, "sh"},
      // The kernel escapes what a name holds; the name never starts a line.
      {"a name that looks like fields",
       "Name:\tUid:\\t1\\n0\nPid:\t5\nPPid:\t1\nUid:\t0\t0\t0\t0\nNSsid:\t5\n", true, 5, 1, 5, 0, 0,
       "Uid:\\t1\\n0"},
      {"no session line (an old kernel)", "Name:\tx\nPid:\t5\nPPid:\t1\nUid:\t0\t0\t0\t0\n", false,
       5, 1, -1, 0, 0, "x"},
      {"an id that is no number", "Name:\tx\nPid:\t5\nPPid:\t1\nUid:\t0\t-1\t0\t0\nNSsid:\t5\n",
       false, 5, 1, 5, 0, 0, "x"},
      {"a uid past 32 bits", "Name:\tx\nPid:\t5\nPPid:\t1\nUid:\t4294967296\t0\t0\t0\nNSsid:\t5\n",
       false, 5, 1, 5, 0, 0, "x"},
      {"a parent that is no number", "Name:\tx\nPid:\t5\nPPid:\t1x\nUid:\t0\t0\t0\t0\nNSsid:\t5\n",
       false, 5, -1, 5, 0, 0, "x"},
      {"a cut file", "Name:\tx\nPid:\t5\nPPid:", false, 5, -1, -1, 0, 0, "x"},
      {"nothing", "", false, -1, -1, -1, 0, 0, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessStatusT status = ParseProcessStatus(c.text);
    EXPECT_EQ(status.complete, c.complete);
    EXPECT_EQ(status.pid, c.pid);
    EXPECT_EQ(status.parent, c.parent);
    EXPECT_EQ(status.session, c.session);
    if (c.complete) {
      EXPECT_EQ(status.realUid, c.real);
      EXPECT_EQ(status.effectiveUid, c.effective);
    }
    EXPECT_EQ(status.name, c.shown);
  }
}

// What work, run in a child of the calling process, says; or what went
// wrong.
std::string InChild(const std::function<std::string()>& work) {
  return RunInChildForReport(
             0, [] {}, work)
      .value_or("the child did not end well");
}

// What a root run below the calling process says, once root again.
std::string RootRunBelow() {
  return InChild([] {
    if (setresuid(0, 0, 0) != 0) return std::string("cannot be root again");
    return WhyAncestryMayBeAnotherAccounts();
  });
}

// text with the number of pid shown as "<pid>".
std::string WithoutPid(std::string text, pid_t pid) {
  const std::string number = std::to_string(pid);
  for (size_t at; (at = text.find(number)) != std::string::npos;) {
    text.replace(at, number.size(), "<pid>");
  }
  return text;
}

// A session whose leader has the real uid of nobody, and in it a root run
// given to the calling process (a subreaper) when the root process that
// started it ended, so the leader is no starter of it; with leaderEnds,
// the leader ends (and is reaped) before the run looks. What the run says,
// "<pid>" for the leader's number.
std::string RunInNobodysSession(bool leaderEnds) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return "no subreaper";
  // The run's answer; when it may look; until when the leader lives.
  int answer[2];
  int go[2];
  int done[2];
  if (pipe(answer) != 0 || pipe(go) != 0 || pipe(done) != 0) return "no pipe";
  const pid_t subreaper = getpid();
  const pid_t leader = fork();
  if (leader == 0) {
    close(answer[0]);
    close(go[1]);
    close(done[0]);
    if (setsid() < 0 || setresuid(kNobody, 0, 0) != 0) _exit(3);
    const pid_t starter = fork();
    if (starter == 0) {
      if (setresuid(0, 0, 0) != 0) _exit(3);
      if (fork() == 0) {
        // The run, given to the subreaper once its starter ended.
        for (int i = 0; i < 6000 && getppid() != subreaper; ++i) usleep(10000);
        char byte = 0;
        (void)!read(go[0], &byte, 1);
        const std::string text = getppid() == subreaper ? WhyAncestryMayBeAnotherAccounts()
                                                        : std::string("not given to the subreaper");
        (void)!write(answer[1], text.data(), text.size());
        _exit(0);
      }
      _exit(0);
    }
    close(answer[1]);
    close(done[1]);
    waitpid(starter, nullptr, 0);
    if (leaderEnds) _exit(0);
    // Alive until the run has answered and ended.
    char byte = 0;
    (void)!read(done[0], &byte, 1);
    _exit(0);
  }
  close(answer[1]);
  close(go[0]);
  close(done[0]);
  close(done[1]);
  if (leaderEnds) waitpid(leader, nullptr, 0);
  close(go[1]);
  const std::string text = ReadToEnd(answer[0]);
  close(answer[0]);
  while (waitpid(-1, nullptr, 0) > 0) {
  }
  return WithoutPid(text, leader);
}

// A root run in a PID namespace of its own (with /proc showing it), as
// containers have: with entered, started from outside the namespace in a
// session of its own (as docker exec and nsenter enter a container);
// without, below the namespace's PID 1, in a session begun outside it
// (as unshare --pid --fork leaves it). What the run says.
std::string RunInAPidNamespace(bool entered) {
  return InChild([entered] {
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("no namespaces");
    }
    int answer[2];
    int ready[2];
    int done[2];
    if (pipe(answer) != 0 || pipe(ready) != 0 || pipe(done) != 0) return std::string("no pipe");
    const auto report = [&answer] {
      const std::string text = WhyAncestryMayBeAnotherAccounts();
      (void)!write(answer[1], text.data(), text.size());
      _exit(0);
    };
    if (fork() == 0) {
      // PID 1 of the namespace; /proc shows the namespace from now on
      // (the mounts are shared with the process that made it).
      close(ready[0]);
      close(done[1]);
      if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) _exit(3);
      if (!entered && fork() == 0) report();
      close(answer[1]);
      close(ready[1]);
      char byte = 0;
      (void)!read(done[0], &byte, 1);
      while (wait(nullptr) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    char byte = 0;
    (void)!read(ready[0], &byte, 1);
    // A child of this process, outside the namespace, is the namespace's
    // with its parent outside it.
    if (entered && fork() == 0) {
      if (setsid() < 0) _exit(3);
      report();
    }
    close(answer[1]);
    const std::string text = ReadToEnd(answer[0]);
    close(done[1]);
    while (wait(nullptr) > 0) {
    }
    return text;
  });
}

// Real chains of processes above a run of root's (real and effective uid
// 0), each made in a child of the test: a starter whose real uid is
// another account's (su run by that account keeps it so), one whose
// effective uid is, a session whose leader is another account's process
// though the run was given to a root parent when its own starter ended,
// and a session whose leader has ended. Root's own chain says nothing.
TEST(ProcessAncestry, AnotherAccountsProcessAmongARunsStartersIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root below another account";
  // The test program's name, as its children show it.
  char name[64] = {};
  FILE* comm = std::fopen("/proc/self/comm", "r");
  ASSERT_NE(comm, nullptr);
  ASSERT_NE(std::fgets(name, sizeof name, comm), nullptr);
  std::fclose(comm);
  const std::string shown = std::string(name).substr(0, std::string(name).find('\n'));
  const auto starter = [](uid_t real, uid_t effective) {
    return [real, effective] {
      if (setresuid(real, effective, 0) != 0) return std::string("setresuid");
      return WithoutPid(RootRunBelow(), getpid());
    };
  };
  const struct CaseT {
    const char* name;
    std::function<std::string()> chain;
    std::string said;
  } cases[] = {
      {"root's own chain", [] { return RootRunBelow(); }, ""},
      {"a starter with another real uid", starter(kNobody, 0),
       "process <pid> (" + shown + "), one of those that started this run, has the real uid 65534"},
      {"a starter with another effective uid", starter(0, kNobody),
       "process <pid> (" + shown +
           "), one of those that started this run, has the effective uid 65534"},
      {"another account's session leader", [] { return RunInNobodysSession(false); },
       "the leader of this run's session, process <pid> (" + shown + "), has the real uid 65534"},
      {"a session leader that has ended", [] { return RunInNobodysSession(true); },
       "the leader of this run's session, process <pid>, has ended, so whose shell started this "
       "run cannot be told"},
      {"a run entered into a container from outside it", [] { return RunInAPidNamespace(true); },
       ""},
      {"a run in a container whose session began outside it",
       [] { return RunInAPidNamespace(false); }, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InChild(c.chain), c.said);
  }
}

}  // namespace
