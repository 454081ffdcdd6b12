// The clock the suite's bounds are checked on: it stands still while the
// watched run waits for a processor another process holds, and runs on
// while the run itself sleeps, so a bound on it fails for the code and
// never for a loaded machine.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunClockC.h"

namespace {

using std::chrono::milliseconds;

// Pins the calling process to cpu.
bool PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The first processor this process may use.
int FirstCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return 0;
}

// Spends about ms of processor time.
void Compute(int ms) {
  timespec start{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (spent >= ms) return;
  }
}

struct TimesT {
  RunClockC::Clock::duration wall{};
  RunClockC::Clock::duration own{};
};

// A run that computes for computeMs and sleeps for sleepMs, on the same
// processor as hogs processes that compute all the while, at a lower
// priority than they (niceness nice): its time on the wall clock and on
// its own, the clock read as a waiting test reads it.
TimesT TimeARun(int computeMs, int sleepMs, int hogs, int nice) {
  const int cpu = FirstCpu();
  std::vector<pid_t> hoggers;
  for (int i = 0; i < hogs; ++i) {
    const pid_t hogger = fork();
    if (hogger == 0) {
      if (!PinTo(cpu)) _exit(3);
      for (;;) {
      }
    }
    hoggers.push_back(hogger);
  }
  const auto wallStart = RunClockC::Clock::now();
  const pid_t run = fork();
  if (run == 0) {
    if (!PinTo(cpu) || setpriority(PRIO_PROCESS, 0, nice) != 0) _exit(3);
    Compute(computeMs);
    std::this_thread::sleep_for(milliseconds(sleepMs));
    Compute(computeMs);
    _exit(0);
  }
  RunClockC clock(run);
  int status = 0;
  while (waitpid(run, &status, WNOHANG) == 0) {
    (void)clock.Elapsed();
    std::this_thread::sleep_for(milliseconds(50));
  }
  TimesT times;
  times.own = clock.Elapsed();
  times.wall = RunClockC::Clock::now() - wallStart;
  for (const pid_t hogger : hoggers) {
    kill(hogger, SIGKILL);
    waitpid(hogger, nullptr, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return times;
}

double Seconds(RunClockC::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A run that computes beside processes holding its processor takes many
// times its own time on the wall clock, and only about its own on the
// run's clock, however its processor time and its waits are cut (beside
// three, in short turns, a run is mostly read in the midst of a wait the
// kernel has not added up yet); a run that sleeps shows its sleep on the
// run's clock with or without such a process, and a run that computes
// alone shows its computing, so a bound on it still fails for a run that
// stalls or spins.
TEST(RunClock, StandsStillWhileTheRunWaitsForAProcessorAndRunsWhileItSleeps) {
  const struct CaseT {
    const char* name;
    int computeMs;
    int sleepMs;
    int hogs;
    int nice;
    double ownAtLeast;
    double ownBelow;
  } cases[] = {
      {"computing beside a hog", 40, 0, 1, 15, 0.0, 1.0},
      {"computing in short turns beside three hogs", 150, 0, 3, 10, 0.0, 1.0},
      {"computing alone", 500, 0, 0, 0, 0.9, 60.0},
      {"sleeping alone", 10, 1500, 0, 15, 1.4, 60.0},
      {"sleeping beside a hog", 10, 1500, 1, 15, 1.4, 60.0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const TimesT times = TimeARun(c.computeMs, c.sleepMs, c.hogs, c.nice);
    EXPECT_GE(Seconds(times.own), c.ownAtLeast) << "wall " << Seconds(times.wall) << " s";
    EXPECT_LT(Seconds(times.own), c.ownBelow) << "wall " << Seconds(times.wall) << " s";
    if (c.hogs > 0 && c.sleepMs == 0) {
      // The hogs held the run back: the wall clock shows it, the run's
      // clock does not.
      EXPECT_GT(Seconds(times.wall), 1.5) << "own " << Seconds(times.own) << " s";
    }
  }
}

// A run that is ready all the while and never gets its processor (it
// computes at the idle class beside a process that computes on the same
// one) shows no wait in the kernel's counts, which add a wait up only
// once it ends: its clock stands still all the same, read as often as a
// waiting test reads it, from the second reading on.
TEST(RunClock, StandsStillWhileTheRunIsReadyAndNeverRuns) {
  const int cpu = FirstCpu();
  const auto pinned = [cpu](bool idle) {
    const pid_t child = fork();
    if (child == 0) {
      const sched_param none{};
      if (!PinTo(cpu) || (idle && sched_setscheduler(0, SCHED_IDLE, &none) != 0)) _exit(3);
      for (;;) {
      }
    }
    return child;
  };
  const pid_t hog = pinned(false);
  const pid_t run = pinned(true);
  ASSERT_GT(hog, 0);
  ASSERT_GT(run, 0);
  // The clock starts once the run is at the idle class on its processor:
  // until then (a fork on a loaded machine takes its time) it runs at the
  // normal class, anywhere, which is no part of what is measured.
  const auto atIdleClass = [run] {
    std::ifstream in("/proc/" + std::to_string(run) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    // The fields after the name, from the state (field 3) on; the policy
    // is field 41.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int number = 3; number <= 41 && fields >> field; ++number) {
      if (number == 41) return std::stoi(field) == SCHED_IDLE;
    }
    return false;
  };
  for (int look = 0; look < 600 && !atIdleClass(); ++look)
    std::this_thread::sleep_for(milliseconds(10));
  RunClockC clock(run);
  const auto wallStart = RunClockC::Clock::now();
  while (RunClockC::Clock::now() - wallStart < milliseconds(1500)) {
    (void)clock.Elapsed();
    std::this_thread::sleep_for(milliseconds(50));
  }
  const double own = Seconds(clock.Elapsed());
  const double wall = Seconds(RunClockC::Clock::now() - wallStart);
  int status = 0;
  for (const pid_t child : {hog, run}) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run could not compute at the idle class";
  EXPECT_LT(own, 0.3) << "wall " << wall << " s";
}

}  // namespace
