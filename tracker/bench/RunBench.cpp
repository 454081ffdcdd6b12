// One whole inventory of this machine by the release wytrack (live, as
// root, upload off, normal priority). Median wall time of five warm runs,
// peak resident size from wait4 (the largest and the median of the runs,
// MiB), and the programs wytrack starts counted under strace. The gate:
// a peak size of at most 16.9 MiB (the budget the project set for a full
// live inventory) and no child process; the wall time is reported.
//
// The package step: whole runs over machine folders of 1,000, 10,000 and
// 50,000 generated dpkg packages against runs over one without, the
// processor time the packages add per package, beside the status file's
// bare parse.
//
// A large hive: whole runs over a machine folder whose registry holds a
// generated hive of about 50 MB against runs over the same folder without
// it, alternating; the peak resident size the hive adds to the run over
// the file's size, median and best of the pairs (goal: at most 2), for
// each shape of hive (argument 0: software keys of longer values, 1: keys
// of 20 short strings and 20 numbers).
//
// The fixed work of a run (an empty file scan), by processor time, live
// and over a machine folder shaped like a desktop's hardware, with how
// often a run opens pci.ids and the files of /sys/block.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "os/machine/Machine.h"
#include "os/pkgdb/DpkgStatus.h"
#include "tests/support/DesktopMachine.h"
#include "tests/support/DpkgMachine.h"
#include "tests/support/LargeHive.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

constexpr int kRuns = 5;

struct FiguresT {
  double seconds = 0;              // median wall time
  double peakMegabytes = 0;        // largest peak resident size of the runs (MiB)
  double medianPeakMegabytes = 0;  // their median
  bool measured = false;
};

FiguresT g_wytrack;
int g_execs = -1;

// The wytrack of this build tree (bench/<program> -> bin/wytrack), or the
// one WY_BENCH_WYTRACK names: an older build's, to take its figures in
// turns with this one's.
std::string WytrackPath() {
  if (const char* named = std::getenv("WY_BENCH_WYTRACK"); named != nullptr && *named != '\0') {
    return named;
  }
  char self[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::string();
  return (std::filesystem::path(std::string(self, length)).parent_path().parent_path() / "bin" /
          "wytrack")
      .string();
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = list.find(':', start);
    const std::string dir =
        list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

struct RunT {
  bool ok = false;
  double seconds = 0;
  double peakMegabytes = 0;
  double cpuSeconds = 0;  // user and system time
};

// A run whose clock still reads the second its account's previous run took
// its stamp in waits for the next second before it names its files (names
// are to the second): each measured run starts in a second after the one
// the previous run ended in (and so took its stamp before), so that what
// is measured is its own work. The second the last child ended in:
time_t g_lastChildEnd = 0;

time_t RealtimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

void StartInASecondOfItsOwn() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec > g_lastChildEnd) return;
  const long nanoseconds = 1000000000L - now.tv_nsec + 1000000L;
  const timespec rest{nanoseconds / 1000000000L, nanoseconds % 1000000000L};
  nanosleep(&rest, nullptr);
}

// Runs argv with its output thrown away; wall time and the child's peak
// resident size (its own, not its children's).
// machine, when not empty, is the child's WY_MACHINE.
RunT RunChild(const std::vector<std::string>& argv, const std::string& machine = std::string()) {
  RunT run;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  StartInASecondOfItsOwn();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    if (!machine.empty()) setenv("WY_MACHINE", machine.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_lastChildEnd = RealtimeSeconds();
  run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// One warm-up run, then the median of kRuns.
bool Measure(const std::vector<std::string>& argv, FiguresT* figures, std::string* failure) {
  if (!RunChild(argv).ok) {
    *failure = argv[0] + " failed";
    return false;
  }
  std::vector<double> times;
  std::vector<double> peaks;
  for (int i = 0; i < kRuns; ++i) {
    const RunT run = RunChild(argv);
    if (!run.ok) {
      *failure = argv[0] + " failed";
      return false;
    }
    times.push_back(run.seconds);
    peaks.push_back(run.peakMegabytes);
  }
  std::sort(times.begin(), times.end());
  std::sort(peaks.begin(), peaks.end());
  figures->seconds = times[times.size() / 2];
  figures->peakMegabytes = peaks.back();
  figures->medianPeakMegabytes = peaks[peaks.size() / 2];
  figures->measured = true;
  return true;
}

std::vector<std::string> WytrackCommand() {
  return {WytrackPath(), "-o", "Upload=False", "-o", "LowProfile=False"};
}

// The processor time of the calling thread so far (user and system).
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Whether this tree has a wytrack to measure; otherwise the row says so.
bool WytrackBuilt(benchmark::State& state) {
  if (access(WytrackPath().c_str(), X_OK) == 0) return true;
  state.SkipWithError("wytrack was not built in this tree");
  return false;
}

// A machine inventory is measured as root with the wytrack of this tree;
// otherwise the row says why it was skipped.
bool CanRunMachineInventory(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("the run is measured as root (a machine inventory)");
    return false;
  }
  return WytrackBuilt(state);
}

void BM_WytrackRun(benchmark::State& state) {
  if (!CanRunMachineInventory(state)) return;
  for (auto _ : state) {
    std::string failure;
    if (!Measure(WytrackCommand(), &g_wytrack, &failure)) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(g_wytrack.seconds);
  }
  state.counters["peak_MB"] = g_wytrack.peakMegabytes;
  state.counters["peak_MB_median"] = g_wytrack.medianPeakMegabytes;
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}
BENCHMARK(BM_WytrackRun)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The programs one run executes, itself included.
void BM_WytrackExecs(benchmark::State& state) {
  if (geteuid() != 0 || !OnPath("strace")) {
    state.SkipWithError("needs root and strace (tools/install-deps bench)");
    return;
  }
  char folder[] = "/tmp/wy-run-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string trace = std::string(folder) + "/execve.txt";
  for (auto _ : state) {
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-e", "trace=execve", "-o", trace};
    for (const std::string& arg : WytrackCommand()) argv.push_back(arg);
    if (!RunChild(argv).ok) {
      state.SkipWithError("wytrack failed under strace");
      break;
    }
    std::ifstream in(trace);
    std::string line;
    g_execs = 0;
    while (std::getline(in, line)) {
      if (line.find("execve(") != std::string::npos && line.find("= 0") != std::string::npos) {
        ++g_execs;
      }
    }
  }
  std::filesystem::remove_all(folder);
  state.counters["execve"] = g_execs;
}
BENCHMARK(BM_WytrackExecs)->Unit(benchmark::kMillisecond)->Iterations(1);

// The words of a run whose file scan finds nothing: an empty folder, the
// inventory written to out.
std::vector<std::string> EmptyScanCommand(const std::string& empty, const std::string& out) {
  std::vector<std::string> command = WytrackCommand();
  for (const std::string& option :
       {"IncludeDirectory=" + empty, std::string("IncludeFile=*"), std::string("GenerateMD5=True"),
        "InventoryDirectory=" + out, std::string("InventoryFile=empty.wyi")}) {
    command.push_back("-o");
    command.push_back(option);
  }
  return command;
}

// The processor time (user and system, all threads) of 2 * kRuns runs
// after a warm-up one: "cpu_ms" the median, "cpu_ms_best" the least, with
// the load; the label says whether the median meets goalSeconds.
void MeasureCpu(benchmark::State& state, const std::vector<std::string>& command,
                const std::string& machine, double goalSeconds) {
  std::vector<double> cpu;
  for (auto _ : state) {
    for (int run = 0; run <= 2 * kRuns; ++run) {
      const RunT once = RunChild(command, machine);
      if (!once.ok) {
        state.SkipWithError("wytrack failed");
        return;
      }
      if (run > 0) cpu.push_back(once.cpuSeconds);
    }
  }
  std::sort(cpu.begin(), cpu.end());
  state.counters["cpu_ms"] = 1000 * cpu[cpu.size() / 2];
  state.counters["cpu_ms_best"] = 1000 * cpu.front();
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
  // Said beside the figures, which an error would hide.
  char label[64];
  std::snprintf(
      label, sizeof label,
      cpu[cpu.size() / 2] > goalSeconds ? "goal missed: more than %g s" : "goal met (%g s)",
      goalSeconds);
  state.SetLabel(label);
}

// How often one run opens the PCI ID file and files below /sys/block (of
// the machine folder too), counted under strace: "pci_ids_opens" and
// "sys_block_opens", which the load does not move. Nothing without strace.
void CountSourceOpens(benchmark::State& state, const std::vector<std::string>& command,
                      const std::string& machine) {
  if (!OnPath("strace")) return;
  TempTreeC tree("wy-run-opens");
  const std::string trace = tree.Path("openat.txt");
  std::vector<std::string> traced = {"strace", "-f", "-qq", "-e", "trace=openat", "-o", trace};
  traced.insert(traced.end(), command.begin(), command.end());
  if (!RunChild(traced, machine).ok) return;
  std::ifstream in(trace);
  std::string line;
  int pciIds = 0;
  int sysBlock = 0;
  while (std::getline(in, line)) {
    if (line.find("pci.ids\"") != std::string::npos) ++pciIds;
    if (line.find("/sys/block") != std::string::npos) ++sysBlock;
  }
  state.counters["pci_ids_opens"] = pciIds;
  state.counters["sys_block_opens"] = sysBlock;
}

// The fixed work of a run: whole live inventories (hardware, registry,
// the machine's packages, the files written and compressed) whose file
// scan finds nothing, an empty folder, by processor time (user and
// system, all threads): median and best of the runs after a warm-up one,
// with the load (goal: at most 0.1 s on an idle machine), and how often a
// run opens pci.ids and the files of /sys/block (each once is the goal:
// a machine without pci.ids opens none; `make bench` installs it, as a
// desktop has it).
void BM_WytrackEmptyScanCpu(benchmark::State& state) {
  if (!CanRunMachineInventory(state)) return;
  TempTreeC tree("wy-empty-scan");
  const std::string empty = tree.Path("empty");
  const std::string out = tree.Path("out");
  std::filesystem::create_directories(empty);
  std::filesystem::create_directories(out);
  const std::vector<std::string> command = EmptyScanCommand(empty, out);
  MeasureCpu(state, command, std::string(), 0.1);
  CountSourceOpens(state, command, std::string());
}
BENCHMARK(BM_WytrackEmptyScanCpu)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same over a machine folder shaped like a desktop's hardware
// (tests/support/DesktopMachine.h: 32 PCI devices named from this
// machine's pci.ids, four disks and a DVD writer, a desktop's mounts),
// whose registry and packages are empty: the fixed work that grows with
// the devices, where this machine (a virtual one, as a rule) has few.
void BM_WytrackDesktopFolderCpu(benchmark::State& state) {
  if (access(WytrackPath().c_str(), X_OK) != 0) {
    state.SkipWithError("wytrack was not built in this tree");
    return;
  }
  std::string ids;
  for (const char* path : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
    if (access(path, R_OK) == 0) {
      ids = ReadWholeFile(path);
      break;
    }
  }
  if (ids.empty()) {
    state.SkipWithError("needs the PCI ID file (package pci.ids, tools/install-deps bench)");
    return;
  }
  TempMachineFolderC machine;
  WriteDesktopMachine(machine, ids);
  TempTreeC tree("wy-desktop-scan");
  const std::string empty = tree.Path("empty");
  const std::string out = tree.Path("out");
  std::filesystem::create_directories(empty);
  std::filesystem::create_directories(out);
  const std::vector<std::string> command = EmptyScanCommand(empty, out);
  MeasureCpu(state, command, machine.Path(), 0.1);
  CountSourceOpens(state, command, machine.Path());
}
BENCHMARK(BM_WytrackDesktopFolderCpu)->Unit(benchmark::kMillisecond)->Iterations(1);

// A machine folder for a run: machine.ini, and a copy of the hive when
// there is one; everything a run left in it goes first.
bool ResetMachine(const std::string& folder, const std::string& hive) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::remove_all(folder, error);
  WriteWholeFile(folder + "/machine.ini", "[machine]\nhost_name = bench\n[identity]\nuid = 0\n");
  if (hive.empty()) return true;
  fs::create_directories(folder + "/registry", error);
  return fs::copy_file(hive, folder + "/registry/HKLM.reg", error) && !error;
}

void BM_WytrackLargeHivePeak(benchmark::State& state) {
  if (!WytrackBuilt(state)) return;
  const auto shape = static_cast<LargeHiveShapeT>(state.range(0));
  TempTreeC tree("wy-hive-run");
  const std::string hive =
      tree.WriteFile("HKLM.reg", GenerateLargeHive(50u * 1000 * 1000, nullptr, shape));
  const double file = static_cast<double>(std::filesystem::file_size(hive));
  const std::string with = tree.Path("with");
  const std::string without = tree.Path("without");
  std::vector<double> ratios;
  double peakWith = 0;
  double peakWithout = 0;
  for (auto _ : state) {
    for (int pair = 0; pair < kRuns; ++pair) {
      if (!ResetMachine(with, hive) || !ResetMachine(without, std::string())) {
        state.SkipWithError("cannot make the machine folders");
        return;
      }
      const RunT big = RunChild(WytrackCommand(), with);
      const RunT small = RunChild(WytrackCommand(), without);
      if (!big.ok || !small.ok) {
        state.SkipWithError("wytrack failed over a machine folder");
        return;
      }
      peakWith = big.peakMegabytes;
      peakWithout = small.peakMegabytes;
      ratios.push_back((big.peakMegabytes - small.peakMegabytes) * 1024 * 1024 / file);
    }
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["file_MB"] = file / 1e6;
  state.counters["peak_MB"] = peakWith;
  state.counters["peak_without_MB"] = peakWithout;
  state.counters["added_per_file"] = ratios[ratios.size() / 2];
  state.counters["added_per_file_best"] = ratios.front();
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
  // Said beside the figures, which an error would hide.
  state.SetLabel(std::string(LargeHiveShapeName(shape)) +
                 (ratios[ratios.size() / 2] > 2
                      ? ": goal missed: the hive adds more than twice its file to a run's peak"
                      : ": goal met"));
}
BENCHMARK(BM_WytrackLargeHivePeak)
    ->Arg(static_cast<int>(LargeHiveShapeT::kSoftware))
    ->Arg(static_cast<int>(LargeHiveShapeT::kShortValues))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The package step: whole runs over a machine folder whose dpkg status
// file lists state.range(0) packages against runs over the same kind of
// folder with none, alternating after a warm-up pair; the processor time
// (user and system, all threads) the packages add, per package, median and
// best of the pairs, beside the bare read and parse of the same status file
// in this process (ReadDpkgPackages, its thread's processor time, best of
// three) and the ratio of the two. The step grows linearly when the figure per package stays the
// same from row to row.
void BM_WytrackPackageStep(benchmark::State& state) {
  if (!WytrackBuilt(state)) return;
  const int packages = static_cast<int>(state.range(0));
  TempTreeC with("wy-pkg-run");
  TempTreeC without("wy-pkg-none");
  const size_t statusBytes = WriteDpkgMachine(with, packages);
  WriteDpkgMachine(without, 0);
  double parse = 0;
  {
    const std::unique_ptr<MachineI> machine = CreateFixtureMachine(with.Root());
    for (int i = 0; i < 3; ++i) {
      const double start = ThreadCpuSeconds();
      const std::vector<InstalledPackageT> read = ReadDpkgPackages(*machine);
      const double seconds = ThreadCpuSeconds() - start;
      if (read.size() != static_cast<size_t>(packages)) {
        state.SkipWithError("the status file did not read whole");
        return;
      }
      parse = i == 0 ? seconds : std::min(parse, seconds);
    }
  }
  std::vector<double> added;
  double peak = 0;
  for (auto _ : state) {
    for (int pair = 0; pair <= kRuns; ++pair) {
      const RunT big = RunChild(WytrackCommand(), with.Root());
      const RunT small = RunChild(WytrackCommand(), without.Root());
      if (!big.ok || !small.ok) {
        state.SkipWithError("wytrack failed over a machine folder");
        return;
      }
      // The first pair warms the caches.
      if (pair == 0) continue;
      added.push_back((big.cpuSeconds - small.cpuSeconds) / packages);
      peak = std::max(peak, big.peakMegabytes);
    }
  }
  std::sort(added.begin(), added.end());
  const double perPackage = added[added.size() / 2];
  state.counters["packages"] = packages;
  state.counters["status_MB"] = static_cast<double>(statusBytes) / 1e6;
  state.counters["us_per_package"] = 1e6 * perPackage;
  state.counters["us_per_package_best"] = 1e6 * added.front();
  state.counters["parse_us_per_package"] = 1e6 * parse / packages;
  state.counters["x_parse"] = perPackage * packages / parse;
  state.counters["peak_MB"] = peak;
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}
BENCHMARK(BM_WytrackPackageStep)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Fails (reports an error) when a goal is missed; the figures are counters.
void BM_RunGate(benchmark::State& state) {
  constexpr double kPeakBudgetMegabytes = 16.9;
  for (auto _ : state) {
  }
  if (!g_wytrack.measured || g_execs < 0) {
    state.SkipWithError("not all runs were measured");
    return;
  }
  state.counters["seconds"] = g_wytrack.seconds;
  state.counters["peak_MB"] = g_wytrack.peakMegabytes;
  state.counters["execve"] = g_execs;
  std::string missed;
  if (g_wytrack.peakMegabytes > kPeakBudgetMegabytes) missed += " peak size above 16.9 MiB;";
  if (g_execs != 1) missed += " wytrack started other programs;";
  if (!missed.empty()) state.SkipWithError(("goal missed:" + missed).c_str());
}
BENCHMARK(BM_RunGate)->Iterations(1);

}  // namespace
