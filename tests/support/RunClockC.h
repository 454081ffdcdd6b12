// A stopwatch for the bounds a test checks by the clock: it runs with the
// wall clock, but stands still while the watched processes are kept from a
// processor they are ready to use. On a loaded machine (other tests beside
// this one, two cores, a build) the code under test gets its processor
// late, and a wall-clock bound fails for the machine; this clock waits
// with the code. A run that sleeps, blocks on a peer, computes or waits
// past its bound is not kept from a processor, so the same bound on this
// clock still fails for the code.
//
// The kernel counts, for each thread, the time it ran (the first field of
// /proc/<pid>/task/<tid>/schedstat) and the time it waited in a run queue
// (the second), but a wait only once it ends (a thread held long, at a low
// priority on a busy machine or in a throttled control group, shows it
// late, all at once), and not at all the time a virtual machine's host
// takes the processor from a thread that runs (stolen time). So a
// thread that was ready to run (its state R) at two readings in a row
// counts as held all the time between them that it did not run (a sleep
// between the two, shorter than their interval, counts as held too), and
// what the kernel then adds for that wait is not counted again; a thread
// that was not ready at both readings counts the waits the kernel added
// meanwhile. The thread that reads the clock is ready as it reads: it
// counts only the kernel's waits.
//
// It watches a process (this one unless told; or several: a server the
// bound's path goes through) and every process below them, looked for
// again at most every kScanEvery (a child that comes and goes between two
// looks is not counted). Counts are taken when the clock is read (from any
// thread): between two readings the clock stands still as long as the
// thread that was held longest was held (the one that held the others up,
// on the path a bound is about; the clock never runs back), so a wait
// that reads the clock as it polls measures best. Where the kernel keeps
// no such count, it is the wall clock.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProcessIo.h"

class RunClockC {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kScanEvery = std::chrono::milliseconds(200);

  // Starts now, watching pid (0: this process) and every process below it.
  explicit RunClockC(pid_t pid = 0) : RunClockC(std::vector<pid_t>{pid}) {}
  // Starts now, watching each of pids (0: this process; one below 0, none)
  // and every process below them.
  explicit RunClockC(const std::vector<pid_t>& pids) : start_(Clock::now()), read_(start_) {
    for (const pid_t pid : pids) {
      if (pid >= 0) roots_.insert(pid != 0 ? pid : getpid());
    }
    Scan();
    for (const pid_t process : processes_) {
      ForEachThread(process, [&](pid_t thread, const CountsT& counts) { seen_[thread] = counts; });
    }
  }

  // The time on this clock since it started: the wall-clock time less
  // Waited().
  Clock::duration Elapsed() {
    const Clock::duration waited = Waited();
    return Clock::now() - start_ - waited;
  }

  // The time the clock stood still since it started (counted now).
  Clock::duration Waited() {
    const std::lock_guard<std::mutex> hold(mutex_);
    const Clock::time_point now = Clock::now();
    if (now - scanned_ >= kScanEvery) Scan();
    const int64_t since = std::chrono::duration_cast<std::chrono::nanoseconds>(now - read_).count();
    const pid_t reader = gettid();
    int64_t longest = 0;
    for (const pid_t process : processes_) {
      ForEachThread(process, [&](pid_t thread, const CountsT& counts) {
        // A thread first seen now started after the clock did.
        CountsT& last = seen_[thread];
        int64_t held = 0;
        if (counts.ready && last.ready && thread != reader) {
          // Between the two reads of its counts.
          held = std::max<int64_t>(0, (counts.at - last.at) - (counts.running - last.running));
          last.credited += held;
        } else {
          held = counts.waiting - last.waiting - last.credited;
          last.credited = 0;
        }
        longest = std::max(longest, held);
        last.running = counts.running;
        last.waiting = counts.waiting;
        last.ready = counts.ready;
        last.at = counts.at;
      });
    }
    read_ = now;
    // A hold counted late (the kernel's, once a wait ends; one read across
    // a longer time than the clock's) comes to more than the time since
    // the last reading: the clock stands still now and makes up the rest
    // at the next readings, so it never runs back.
    const int64_t owed = std::max<int64_t>(0, longest) + owed_;
    waited_ += std::min(owed, since);
    owed_ = owed - std::min(owed, since);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(waited_));
  }

  // "12.3 s (4.5 s of it waiting for a processor)", for a failure's message.
  static std::string Describe(Clock::duration wall, Clock::duration waited) {
    return Seconds(wall) + " s (" + Seconds(waited) + " s of it kept from a processor)";
  }
  // The wall-clock time since the clock started, described.
  std::string Describe() {
    const Clock::duration waited = Waited();
    return Describe(Clock::now() - start_, waited);
  }

 private:
  static std::string Seconds(Clock::duration duration) {
    const auto tenths =
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  }

  template <typename Each>
  static void ForEachEntry(const std::string& folder, Each each) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
      char* end = nullptr;
      const long number = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && number > 0) each(static_cast<pid_t>(number));
    }
    closedir(listing);
  }

  // A thread's counts, in nanoseconds.
  struct CountsT {
    int64_t running = 0;   // on a processor, so far
    int64_t waiting = 0;   // ready and kept from one, so far (as the kernel has added it up)
    int64_t credited = 0;  // of a wait the kernel has not added up yet, counted already
    bool ready = false;    // ready to run (or running) at the reading
    int64_t at = 0;        // when they were read (the steady clock's nanoseconds)
  };

  // Each thread of the process with its counts.
  template <typename Each>
  static void ForEachThread(pid_t process, Each each) {
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    ForEachEntry(tasks, [&](pid_t thread) {
      const std::string folder = tasks + "/" + std::to_string(thread);
      CountsT counts;
      counts.at =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
              .count();
      // "<on a processor> <waiting for one> <slices>"
      const std::string times = ReadProcFile(folder + "/schedstat");
      const size_t blank = times.find(' ');
      if (blank == std::string::npos) return;
      counts.running = std::strtoll(times.c_str(), nullptr, 10);
      counts.waiting = std::strtoll(times.c_str() + blank + 1, nullptr, 10);
      // "tid (name) state ...": the name may hold anything.
      const std::string stat = ReadProcFile(folder + "/stat");
      const size_t close = stat.rfind(')');
      counts.ready = close != std::string::npos && stat.compare(close, 3, ") R") == 0;
      each(thread, counts);
    });
  }

  // The roots and every process below them now (those seen before stay
  // watched until they are gone).
  void Scan() {
    scanned_ = Clock::now();
    std::multimap<pid_t, pid_t> children;
    ForEachEntry("/proc", [&](pid_t process) {
      // "pid (name) state ppid ...": the name may hold anything, so from
      // its last ")" on.
      const std::string stat = ReadProcFile("/proc/" + std::to_string(process) + "/stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos || close + 4 >= stat.size()) return;
      children.emplace(static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10)),
                       process);
    });
    std::set<pid_t> found = roots_;
    for (std::set<pid_t> next = found; !next.empty();) {
      std::set<pid_t> below;
      for (const pid_t parent : next) {
        const auto [first, last] = children.equal_range(parent);
        for (auto child = first; child != last; ++child) {
          if (found.insert(child->second).second) below.insert(child->second);
        }
      }
      next = below;
    }
    for (auto process = processes_.begin(); process != processes_.end();) {
      process = access(("/proc/" + std::to_string(*process)).c_str(), F_OK) == 0
                    ? std::next(process)
                    : processes_.erase(process);
    }
    processes_.insert(found.begin(), found.end());
  }

  std::mutex mutex_;
  std::set<pid_t> roots_;
  Clock::time_point start_;
  Clock::time_point read_;
  Clock::time_point scanned_{};
  std::set<pid_t> processes_;
  std::map<pid_t, CountsT> seen_;
  int64_t waited_ = 0;
  int64_t owed_ = 0;
};

// Asks done every `every` until it holds or limit has passed on the clock
// of this process and every process below it (the runs a test started,
// its servers), which stands still while they are kept from a processor:
// a wait for a run to reach a step or to end that a loaded machine
// lengthens but cannot fail. The clock is read at most every 50 ms, so
// done may be asked far more often. done's last answer.
template <typename Done>
bool WaitOnRunClock(Done done, std::chrono::milliseconds limit,
                    std::chrono::milliseconds every = std::chrono::milliseconds(50)) {
  RunClockC clock;
  const auto readEvery = std::chrono::milliseconds(50);
  auto read = RunClockC::Clock::now();
  while (true) {
    if (done()) return true;
    if (RunClockC::Clock::now() - read >= readEvery) {
      read = RunClockC::Clock::now();
      if (clock.Elapsed() >= limit) return done();
    }
    std::this_thread::sleep_for(every);
  }
}
