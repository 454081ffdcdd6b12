// How the registry copes with hives the size of real exports: a generated
// hive of about 50 MB of .reg text is loaded, searched and saved.
//
// Load: a new registry over the folder answering its first query (reads
// and parses the file, builds the tree). Parse: the text alone. Lookup:
// open, query and close one key by path, in the big hive, one a tenth of
// its size and a tiny one, which should cost about the same (what differs
// is the processor cache, not the work). Save: one changed value, which rewrites
// the whole file under the lock, streaming its text: the memory a save adds
// (counted by this program's operator new) stays below half the file.
// A string value that never closes: its line is read in linear time.
// Peak memory: the resident set a load adds at its peak, measured in a
// fresh process (this program run again), against the file's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "os/machine/Machine.h"
#include "os/registry/RegFileFormat.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryC.h"
#include "tests/support/LargeHive.h"
#include "tests/support/TempTreeC.h"

extern char** environ;

// The heap bytes in use and their peak since the last reset, as every
// module of the process allocates through this program's operator new.
std::atomic<int64_t> g_heapInUse{0};
std::atomic<int64_t> g_heapPeak{0};

namespace {

void* CountedAllocation(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const int64_t now = g_heapInUse.fetch_add(static_cast<int64_t>(malloc_usable_size(block))) +
                      static_cast<int64_t>(malloc_usable_size(block));
  int64_t peak = g_heapPeak.load();
  while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void CountedRelease(void* block) {
  if (block == nullptr) return;
  g_heapInUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)));
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return CountedAllocation(size); }
void* operator new[](size_t size) { return CountedAllocation(size); }
void operator delete(void* block) noexcept { CountedRelease(block); }
void operator delete[](void* block) noexcept { CountedRelease(block); }
void operator delete(void* block, size_t) noexcept { CountedRelease(block); }
void operator delete[](void* block, size_t) noexcept { CountedRelease(block); }

namespace {

constexpr size_t kTargetBytes = 50u * 1000 * 1000;

// A machine folder in a temporary directory, removed at exit.
class HiveFolderC {
 public:
  HiveFolderC(size_t targetBytes, const char* tag) : tree_(std::string("wy-regbench-") + tag) {
    if (!tree_.Valid()) std::abort();
    tree_.WriteFile("machine.ini", "[machine]\nhost_name = bench\n[identity]\nuid = 0\n");
    text_ = GenerateLargeHive(targetBytes, &lookups_);
    tree_.WriteFile("registry/HKLM.reg", text_);
    machine_ = CreateFixtureMachine(tree_.Root());
  }

  const MachineI& Machine() const { return *machine_; }
  const std::string& Text() const { return text_; }
  // A key path below HKLM to look up, spread over the whole hive.
  const std::u16string& LookupPath(size_t i) const { return lookups_[i % lookups_.size()]; }

 private:
  TempTreeC tree_;
  std::string text_;
  std::vector<std::u16string> lookups_;
  std::unique_ptr<MachineI> machine_;
};

const HiveFolderC& BigHive() {
  static HiveFolderC folder(kTargetBytes, "big");
  return folder;
}

const HiveFolderC& MediumHive() {
  static HiveFolderC folder(kTargetBytes / 10, "medium");
  return folder;
}

const HiveFolderC& SmallHive() {
  static HiveFolderC folder(2000, "small");
  return folder;
}

void QueryOnce(RegistryI& registry, const std::u16string& path) {
  HKEY key = nullptr;
  if (registry.OpenKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    std::abort();
  }
  char16_t buffer[128];
  uint32_t size = sizeof buffer;
  uint32_t type = 0;
  if (registry.QueryValue(key, u"DisplayName", &type, buffer, &size) != ERROR_SUCCESS) std::abort();
  benchmark::DoNotOptimize(buffer);
  registry.CloseKey(key);
}

void BM_ParseHiveText(benchmark::State& state) {
  const HiveFolderC& hive = BigHive();
  for (auto _ : state) {
    RegParsedHiveT parsed;
    RegParseErrorT error;
    if (!ParseRegText(hive.Text(), &parsed, &error)) std::abort();
    benchmark::DoNotOptimize(parsed.values.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hive.Text().size()));
  state.counters["MB"] = static_cast<double>(hive.Text().size()) / 1e6;
}
BENCHMARK(BM_ParseHiveText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadHive(benchmark::State& state) {
  const HiveFolderC& hive = BigHive();
  for (auto _ : state) {
    auto registry = std::make_unique<RegistryC>(hive.Machine());
    QueryOnce(*registry, hive.LookupPath(0));
    state.PauseTiming();
    registry.reset();  // freeing the tree is not part of loading it
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hive.Text().size()));
  state.counters["MB"] = static_cast<double>(hive.Text().size()) / 1e6;
}
BENCHMARK(BM_LoadHive)->Unit(benchmark::kMillisecond)->Iterations(3);

void Lookup(benchmark::State& state, const HiveFolderC& hive) {
  RegistryC registry(hive.Machine());
  QueryOnce(registry, hive.LookupPath(0));
  size_t i = 0;
  for (auto _ : state) QueryOnce(registry, hive.LookupPath(i++ * 7919));
}

void BM_LookupBigHive(benchmark::State& state) { Lookup(state, BigHive()); }
BENCHMARK(BM_LookupBigHive)->Unit(benchmark::kMicrosecond);

void BM_LookupMediumHive(benchmark::State& state) { Lookup(state, MediumHive()); }
BENCHMARK(BM_LookupMediumHive)->Unit(benchmark::kMicrosecond);

void BM_LookupSmallHive(benchmark::State& state) { Lookup(state, SmallHive()); }
BENCHMARK(BM_LookupSmallHive)->Unit(benchmark::kMicrosecond);

void BM_QueryOpenKeyBigHive(benchmark::State& state) {
  const HiveFolderC& hive = BigHive();
  RegistryC registry(hive.Machine());
  HKEY key = nullptr;
  if (registry.OpenKey(HKEY_LOCAL_MACHINE, hive.LookupPath(3).c_str(), 0,
                       KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    std::abort();
  }
  for (auto _ : state) {
    char16_t buffer[128];
    uint32_t size = sizeof buffer;
    if (registry.QueryValue(key, u"installlocation", nullptr, buffer, &size) != ERROR_SUCCESS) {
      std::abort();
    }
    benchmark::DoNotOptimize(buffer);
  }
  registry.CloseKey(key);
}
BENCHMARK(BM_QueryOpenKeyBigHive)->Unit(benchmark::kNanosecond);

// The kilobytes /proc/self/status gives for a field ("VmRSS:"), -1 when
// missing.
int64_t StatusKb(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int64_t kb = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0) kb = std::strtoll(line + length, nullptr, 10);
  }
  std::fclose(status);
  return kb;
}

// Run again with WY_REGBENCH_LOAD naming a machine folder, this program
// loads its hive, prints the bytes the load added to the resident set at
// its peak and ends, before any benchmark runs.
[[maybe_unused]] const bool g_loadChild = [] {
  const char* folder = std::getenv("WY_REGBENCH_LOAD");
  if (folder == nullptr) return false;
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder);
  // The peak so far goes back to what is resident now (Linux 4.0 on).
  const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0 || write(fd, "5", 1) != 1) std::_Exit(2);
  close(fd);
  const int64_t before = StatusKb("VmRSS:");
  {
    RegistryC registry(*machine);
    HKEY key = nullptr;
    if (registry.OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor 0000", 0,
                         KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
      std::_Exit(3);
    }
    registry.CloseKey(key);
    std::printf("%lld\n", static_cast<long long>((StatusKb("VmHWM:") - before) * 1024));
    std::fflush(stdout);
  }
  std::_Exit(0);
}();

// The peak a fresh process's load adds, in bytes; -1 when it failed.
int64_t PeakOfLoadInChild(const std::string& folder) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("WY_REGBENCH_LOAD=" + folder);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t pid = 0;
  const int started = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string out;
  char buffer[64];
  ssize_t n = 0;
  while (started == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  if (started != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 || out.empty()) {
    return -1;
  }
  return std::strtoll(out.c_str(), nullptr, 10);
}

// A machine folder with a generated hive of about megabytes MB; the
// benchmark program keeps no copy of its text.
class PeakFolderC {
 public:
  explicit PeakFolderC(size_t megabytes) : tree_("wy-regpeak") {
    if (!tree_.Valid()) std::abort();
    tree_.WriteFile("machine.ini", "[machine]\nhost_name = bench\n[identity]\nuid = 0\n");
    const std::string text = GenerateLargeHive(megabytes * 1000 * 1000);
    tree_.WriteFile("registry/HKLM.reg", text);
    bytes_ = static_cast<int64_t>(text.size());
  }
  const std::string& Root() const { return tree_.Root(); }
  int64_t Bytes() const { return bytes_; }

 private:
  TempTreeC tree_;
  int64_t bytes_ = 0;
};

// The resident set a load adds at its peak against the file's size (the
// reference of the same run), median of the runs; the goal is at most 2.
void BM_LoadPeakMemory(benchmark::State& state) {
  const PeakFolderC folder(static_cast<size_t>(state.range(0)));
  std::vector<int64_t> peaks;
  for (auto _ : state) {
    const int64_t peak = PeakOfLoadInChild(folder.Root());
    if (peak < 0) {
      state.SkipWithError("the loading process failed");
      return;
    }
    peaks.push_back(peak);
  }
  std::sort(peaks.begin(), peaks.end());
  const double peak = static_cast<double>(peaks[peaks.size() / 2]);
  const double file = static_cast<double>(folder.Bytes());
  state.counters["file_MB"] = file / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_per_file"] = peak / file;
}
BENCHMARK(BM_LoadPeakMemory)
    ->Arg(10)
    ->Arg(50)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The seconds the reader takes for the lines of a hive whose string value
// never closes, the rest of its megabytes a hole (a sparse file costs its
// maker no disk).
double SecondsToReadOpenString(const TempTreeC& tree, size_t megabytes) {
  const std::string path = tree.WriteFile(
      "open-" + std::to_string(megabytes) + ".reg",
      std::string(kRegFileHeader) + "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\T]\r\n\"a\"=\"");
  if (truncate(path.c_str(), static_cast<off_t>(megabytes) << 20) != 0) std::abort();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  const auto start = std::chrono::steady_clock::now();
  RegFileLinesC lines(fd, "", uint64_t{2} << 30);
  std::string_view line;
  while (lines.Next(&line)) benchmark::DoNotOptimize(line.size());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  close(fd);
  return took.count();
}

// A line longer than a block is searched once as it arrives: 64 MiB of
// one line cost about four times 16 MiB of it (ratio_64_to_16; the heap a
// benchmark before left may make the small reading quicker still). The
// goal is 16 MiB a second or more for the 64 MiB: a line searched again
// from its start at every block took 15 s for 16 MiB and over four minutes
// for 64.
void BM_ReadStringThatNeverCloses(benchmark::State& state) {
  TempTreeC tree("wy-regline");
  // The quickest of each size: another process's burst lengthens one
  // reading, never shortens it.
  double small = 1e9;
  double large = 1e9;
  for (auto _ : state) {
    small = std::min(small, SecondsToReadOpenString(tree, 16));
    large = std::min(large, SecondsToReadOpenString(tree, 64));
  }
  state.counters["MiB_per_s"] = 64 / large;
  state.counters["ratio_64_to_16"] = large / small;
  if (64 / large < 16) state.SkipWithError("a line that never ends is read slower than 16 MiB/s");
}
BENCHMARK(BM_ReadStringThatNeverCloses)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveHive50MB(benchmark::State& state) {
  const HiveFolderC& hive = BigHive();
  RegistryC registry(hive.Machine());
  HKEY key = nullptr;
  if (registry.OpenKey(HKEY_LOCAL_MACHINE, hive.LookupPath(5).c_str(), 0,
                       KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    std::abort();
  }
  uint32_t counter = 0;
  int64_t added = 0;
  for (auto _ : state) {
    ++counter;
    g_heapPeak.store(g_heapInUse.load());
    const int64_t before = g_heapInUse.load();
    if (registry.SetValue(key, u"Counter", REG_DWORD, &counter, 4) != ERROR_SUCCESS) std::abort();
    added = std::max(added, g_heapPeak.load() - before);
  }
  registry.CloseKey(key);
  const double file = static_cast<double>(hive.Text().size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hive.Text().size()));
  state.counters["file_MB"] = file / 1e6;
  state.counters["added_MB"] = static_cast<double>(added) / 1e6;
  state.counters["added_per_file"] = static_cast<double>(added) / file;
  if (static_cast<double>(added) > 0.5 * file) {
    state.SkipWithError("a save added more than half the file's size in memory");
  }
}
BENCHMARK(BM_SaveHive50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
