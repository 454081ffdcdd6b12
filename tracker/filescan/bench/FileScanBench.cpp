// The whole program scanning a generated tree with MD5 digests, against the
// shell pipeline `find <tree> -type f -print0 | xargs -0 md5sum` over the
// same tree (and the same with four md5sum processes), both as child
// processes at the same priority, warm cache.
// These first scans forget the digests of the scan before. A rescan of the
// unchanged tree, which takes every digest from the last scan's, is set
// against `find <tree> -type f -printf '%s %T@\n'`, which only lists, both
// as the whole run and as the file scan alone (no software inventory).
//
// The tree (fixed seed: 20,000 files, 80% of 1-16 KB, 19% of 16 KB-1 MB, 1%
// of 1-32 MB, sizes skewed towards the small end, about 1 GB) is made once
// beside this program, on a disk file system: the scan never walks a RAM
// file system, so a tree on tmpfs would measure nothing. The inventory of
// each run must hold one Content with a 32-digit MD5 for every file of the
// tree, so a scan that skipped files could not win. A second tree of
// 20,000 files of 1-4 KB times the scan's own cost per file against
// md5sum's.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempTreeC.h"

extern char** environ;

namespace {

constexpr int kFiles = 20000;
constexpr int kFilesPerFolder = 200;
constexpr int64_t kTmpfsMagic = 0x01021994;
constexpr int64_t kRamfsMagic = 0x858458f6;

std::string ProgramFolder() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/'));
}

// The median and the least of figures taken in turns, one per pair.
struct PairFiguresT {
  double median = 0;
  double best = 0;
};

PairFiguresT OfPairs(std::vector<double> figures) {
  PairFiguresT made;
  if (figures.empty()) return made;
  std::sort(figures.begin(), figures.end());
  const size_t n = figures.size();
  made.median = n % 2 == 1 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
  made.best = figures.front();
  return made;
}

// The machine's load over the last minute, with the figures of a shared
// machine.
void CountLoad(benchmark::State& state) {
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}

// Runs the argument vector; its exit status, -1 when it could not start.
// cpuSeconds, when given, gets the user and system time of the child and
// of the children it waited for.
int Run(const std::vector<std::string>& words, const char* output = "/dev/null",
        double* cpuSeconds = nullptr) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  if (cpuSeconds != nullptr) {
    *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TreeT {
  std::string root;
  int64_t bytes = 0;
  std::string error;
};

// Writes the files of the given sizes under root, kFilesPerFolder to a
// folder, unless an earlier run completed them; the error, empty on
// success.
std::string MakeTree(const std::string& root, const std::vector<int64_t>& sizes,
                     std::mt19937_64& random) {
  const std::string done = root + ".complete";
  struct statfs fs {};
  if (statfs(ProgramFolder().c_str(), &fs) != 0 || static_cast<int64_t>(fs.f_type) == kTmpfsMagic ||
      static_cast<int64_t>(fs.f_type) == kRamfsMagic) {
    return "the build folder is on a RAM file system";
  }
  struct stat info {};
  if (stat(done.c_str(), &info) == 0) return std::string();
  TempTreeC::RemoveTree(root);
  std::vector<char> chunk(1 << 20);
  for (char& c : chunk) c = static_cast<char>(random());
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string folder = root + "/d" + std::to_string(i / kFilesPerFolder);
    if (i % kFilesPerFolder == 0) {
      (void)mkdir(root.c_str(), 0700);
      (void)mkdir(folder.c_str(), 0700);
    }
    const std::string file = folder + "/f" + std::to_string(i) + ".bin";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot write " + file;
    // Each file starts differently, so no two digests are alike.
    int64_t left = sizes[i];
    const std::string head = std::to_string(i) + "\n";
    bool ok = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
    left -= static_cast<int64_t>(head.size());
    while (ok && left > 0) {
      const size_t piece = static_cast<size_t>(std::min<int64_t>(left, chunk.size()));
      ok = write(fd, chunk.data(), piece) == static_cast<ssize_t>(piece);
      left -= static_cast<int64_t>(piece);
    }
    close(fd);
    if (!ok) return "cannot write " + file;
  }
  std::ofstream(done) << "complete\n";
  return std::string();
}

// The tree, made on first use (kept between runs of the program).
const TreeT& Tree() {
  static const TreeT tree = [] {
    TreeT made;
    made.root = ProgramFolder() + "/filescan-tree";
    std::mt19937_64 random(20231213);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<int64_t> sizes;
    for (int i = 0; i < kFiles; ++i) {
      const double kind = unit(random);
      const double low = kind < 0.80 ? 1024.0 : (kind < 0.99 ? 16384.0 : 1048576.0);
      const double high = kind < 0.80 ? 16384.0 : (kind < 0.99 ? 1048576.0 : 33554432.0);
      const double u = unit(random);
      sizes.push_back(static_cast<int64_t>(low * std::pow(high / low, u * u * u * u)));
      made.bytes += sizes.back();
    }
    made.error = MakeTree(made.root, sizes, random);
    return made;
  }();
  return tree;
}

// A tree of kFiles small files of 1-4 KB, made on first use beside the
// other.
const TreeT& SmallTree() {
  static const TreeT tree = [] {
    TreeT made;
    made.root = ProgramFolder() + "/filescan-small-tree";
    std::mt19937_64 random(20261213);
    std::uniform_int_distribution<int64_t> size(1024, 4096);
    std::vector<int64_t> sizes;
    for (int i = 0; i < kFiles; ++i) {
      sizes.push_back(size(random));
      made.bytes += sizes.back();
    }
    made.error = MakeTree(made.root, sizes, random);
    return made;
  }();
  return tree;
}

// processes md5sum processes side by side (64 files each at a time when
// more than one).
void RunPipeline(const TreeT& tree, int processes = 1) {
  const std::string command = processes > 1
                                  ? "find \"$0\" -type f -print0 | xargs -0 -P" +
                                        std::to_string(processes) + " -n64 md5sum > /dev/null"
                                  : "find \"$0\" -type f -print0 | xargs -0 md5sum > /dev/null";
  (void)Run({"/bin/sh", "-c", command, tree.root});
}

// Content elements with a 32-digit MD5 whose Instance path lies in the tree.
int CountDigestedFiles(const std::string& inventory, const std::string& root) {
  std::ifstream in(inventory);
  std::stringstream text;
  text << in.rdbuf();
  const std::string xml = text.str();
  std::string windowsRoot = "C:" + root;
  for (char& c : windowsRoot) {
    if (c == '/') c = '\\';
  }
  int count = 0;
  for (size_t at = xml.find("<Content MD5=\""); at != std::string::npos;
       at = xml.find("<Content MD5=\"", at + 1)) {
    const size_t digest = at + 14;
    if (xml.size() < digest + 33 || xml[digest + 32] != '"') continue;
    bool hex = true;
    for (size_t i = digest; i < digest + 32; ++i) {
      hex = hex && ((xml[i] >= '0' && xml[i] <= '9') || (xml[i] >= 'a' && xml[i] <= 'f'));
    }
    const size_t path = xml.find("Path=\"", digest);
    if (hex && path != std::string::npos &&
        xml.compare(path + 6, windowsRoot.size(), windowsRoot) == 0) {
      ++count;
    }
  }
  return count;
}

// The program's words for a scan of the tree into out/bench.wyi.
std::vector<std::string> ScanWords(const TreeT& tree, const std::string& out) {
  return {ProgramFolder() + "/../bin/wytrack",
          "-o",
          "IncludeDirectory=" + tree.root,
          "-o",
          "IncludeFile=*",
          "-o",
          "GenerateMD5=True",
          "-o",
          "Hardware=False",
          "-o",
          "Upload=False",
          "-o",
          "LowProfile=False",
          "-o",
          "InventoryDirectory=" + out,
          "-o",
          "InventoryFile=bench.wyi"};
}

std::string OutFolder() {
  const std::string out = ProgramFolder() + "/filescan-out";
  (void)mkdir(out.c_str(), 0700);
  return out;
}

// Removes the digests the scans keep beside their inventory, so the next
// scan reads every file.
void ForgetDigests(const std::string& out) {
  DIR* folder = opendir(out.c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.rfind("File digests (", 0) == 0) (void)unlink((out + "/" + name).c_str());
  }
  closedir(folder);
}

// Each Content's start up to its Instance's path: digest, size and path of
// every recorded file, in the inventory's order.
std::string ContentRecords(const std::string& inventory) {
  std::ifstream in(inventory);
  std::stringstream text;
  text << in.rdbuf();
  const std::string xml = text.str();
  std::string records;
  for (size_t at = xml.find("<Content "); at != std::string::npos;
       at = xml.find("<Content ", at + 1)) {
    const size_t path = xml.find("Path=\"", at);
    const size_t end = path == std::string::npos ? path : xml.find('"', path + 6);
    if (end == std::string::npos) break;
    records.append(xml, at, end + 1 - at);
    records += '\n';
  }
  return records;
}

void BM_ScanWithDigests(benchmark::State& state) {
  const TreeT& tree = Tree();
  if (!tree.error.empty()) {
    state.SkipWithError(tree.error.c_str());
    return;
  }
  const std::string out = OutFolder();
  const std::vector<std::string> words = ScanWords(tree, out);
  RunPipeline(tree);  // warms the cache
  for (auto _ : state) {
    state.PauseTiming();
    ForgetDigests(out);
    state.ResumeTiming();
    if (Run(words) != 0) {
      state.SkipWithError("wytrack failed");
      return;
    }
  }
  const int digested = CountDigestedFiles(out + "/bench.wyi", tree.root);
  if (digested != kFiles) {
    state.SkipWithError(("the inventory holds " + std::to_string(digested) + " of " +
                         std::to_string(kFiles) + " files with a digest")
                            .c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * tree.bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
}
BENCHMARK(BM_ScanWithDigests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FindAndMd5sum(benchmark::State& state) {
  const TreeT& tree = Tree();
  if (!tree.error.empty()) {
    state.SkipWithError(tree.error.c_str());
    return;
  }
  RunPipeline(tree);
  for (auto _ : state) RunPipeline(tree);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * tree.bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
}
BENCHMARK(BM_FindAndMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The two runs in turns, so that the load of a shared machine weighs on
// both alike, the pipeline with as many md5sum processes as the argument:
// the time is the scan's (LowProfile false), "ratio" the scan's time over
// the pipeline's (at most 1 is the goal against one md5sum), "speed" the
// pipeline's over the scan's (at least 0.8 is the goal against four).
void BM_ScanToPipelineInTurns(benchmark::State& state) {
  const int processes = static_cast<int>(state.range(0));
  const TreeT& tree = Tree();
  if (!tree.error.empty()) {
    state.SkipWithError(tree.error.c_str());
    return;
  }
  const std::string out = OutFolder();
  const std::vector<std::string> words = ScanWords(tree, out);
  const auto seconds = [](const auto& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  RunPipeline(tree, processes);
  double scan = 0;
  double pipeline = 0;
  for (auto _ : state) {
    pipeline += seconds([&] { RunPipeline(tree, processes); });
    int status = 0;
    ForgetDigests(out);
    const double once = seconds([&] { status = Run(words); });
    if (status != 0) {
      state.SkipWithError("wytrack failed");
      return;
    }
    scan += once;
    state.SetIterationTime(once);
  }
  state.counters["pipeline_ms"] = 1000 * pipeline / static_cast<double>(state.iterations());
  state.counters["ratio"] = pipeline > 0 ? scan / pipeline : 0;
  state.counters["speed"] = scan > 0 ? pipeline / scan : 0;
}
BENCHMARK(BM_ScanToPipelineInTurns)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The program's words for a scan of the tree that collects nothing else:
// no installer, native or own packages, and one registry key the machine
// does not have (a list option takes pieces from the command line but
// cannot be emptied there, and without one the uninstall keys are read).
std::vector<std::string> ScanAloneWords(const TreeT& tree, const std::string& out) {
  std::vector<std::string> words = ScanWords(tree, out);
  for (const char* option :
       {"MSI=False", "PlatformSpecificPackages=False", "TessvalePackages=False",
        "IncludeRegistryKey=HKLM\\Software\\WyFileScanBench\\NoSuchKey"}) {
    words.push_back("-o");
    words.push_back(option);
  }
  return words;
}

// A rescan of the unchanged tree after a first scan, in turns with a
// listing of each file's size and modification time: the time is the
// rescan's, "ratio" the rescan's time over the listing's (at most 3 is the
// goal), "cpu_ratio" the same of their processor times, each the median of
// the pairs' ratios ("_best" the least). The rescan's records must be the
// first scan's. The whole run
// (software inventory and all) with scanAlone false, the file scan alone
// with it true, so the scan's own cost is seen apart from the run's fixed
// cost. Both still write the inventory and deflate its compressed copy for
// the upload folder (at the default level, on a few threads): of a rescan
// of the 20,000 files that is about a sixth of the processor time.
void RescanToListing(benchmark::State& state, bool scanAlone) {
  const TreeT& tree = Tree();
  if (!tree.error.empty()) {
    state.SkipWithError(tree.error.c_str());
    return;
  }
  const std::string out = OutFolder();
  const std::vector<std::string> words =
      scanAlone ? ScanAloneWords(tree, out) : ScanWords(tree, out);
  const std::vector<std::string> listing = {"/usr/bin/find", tree.root, "-type", "f",
                                            "-printf",       "%s %T@\n"};
  const auto seconds = [](const auto& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  ForgetDigests(out);
  if (Run(words) != 0) {
    state.SkipWithError("wytrack failed");
    return;
  }
  const std::string first = ContentRecords(out + "/bench.wyi");
  std::vector<double> ratios;
  std::vector<double> cpuRatios;
  std::vector<double> listedTimes;
  std::vector<double> rescanCpus;
  std::vector<double> listedCpus;
  for (auto _ : state) {
    double listedCpu = 0;
    const double listed = seconds([&] { (void)Run(listing, "/dev/null", &listedCpu); });
    int status = 0;
    double rescanCpu = 0;
    const double once = seconds([&] { status = Run(words, "/dev/null", &rescanCpu); });
    if (status != 0) {
      state.SkipWithError("wytrack failed");
      return;
    }
    listedTimes.push_back(listed);
    listedCpus.push_back(listedCpu);
    rescanCpus.push_back(rescanCpu);
    if (listed > 0) ratios.push_back(once / listed);
    if (listedCpu > 0) cpuRatios.push_back(rescanCpu / listedCpu);
    state.SetIterationTime(once);
  }
  if (ContentRecords(out + "/bench.wyi") != first ||
      CountDigestedFiles(out + "/bench.wyi", tree.root) != kFiles) {
    state.SkipWithError("the rescan's records differ from the first scan's");
  }
  // Each pair's ratio, median and best: the turns share the load of a
  // shared machine, and the processor time moves less with it than the
  // wall time.
  const PairFiguresT ratio = OfPairs(ratios);
  const PairFiguresT cpuRatio = OfPairs(cpuRatios);
  state.counters["listing_ms"] = 1000 * OfPairs(listedTimes).median;
  state.counters["ratio"] = ratio.median;
  state.counters["ratio_best"] = ratio.best;
  state.counters["rescan_cpu_ms"] = 1000 * OfPairs(rescanCpus).median;
  state.counters["listing_cpu_ms"] = 1000 * OfPairs(listedCpus).median;
  state.counters["cpu_ratio"] = cpuRatio.median;
  state.counters["cpu_ratio_best"] = cpuRatio.best;
  state.counters["rescan_cpu_us_per_file"] = 1e6 * OfPairs(rescanCpus).median / kFiles;
  CountLoad(state);
}

void BM_RescanToListingInTurns(benchmark::State& state) { RescanToListing(state, false); }
BENCHMARK(BM_RescanToListingInTurns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_FileScanAloneToListingInTurns(benchmark::State& state) { RescanToListing(state, true); }
BENCHMARK(BM_FileScanAloneToListingInTurns)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The first scan of a tree of small files (1-4 KB), in turns with
// `find <tree> -type f -print0 | xargs -0 md5sum` on one core, by processor
// time (user and system, the child's and its children's): on a shared
// machine the processor time a run needs moves less than its wall time.
// The time is the scan's per file, "md5sum_us" the pipeline's per file
// (medians of the turns), "ratio" the scan's over the pipeline's, the
// median of the pairs' ratios ("ratio_best" the least; at most 1.3 is the
// goal).
//
// A run of the agent does more than the scan: it starts, loads its
// settings, inventories the registry and the packages, and writes its
// files, whatever the number of files. Each turn therefore also runs both
// over an empty folder: "fixed_ms" and "md5sum_fixed_ms" are those runs'
// times, and "per_file_ratio" is what each file adds to the agent's run over
// what it adds to the pipeline's.
void BM_SmallFilesToMd5sumInTurns(benchmark::State& state) {
  const TreeT& tree = SmallTree();
  if (!tree.error.empty()) {
    state.SkipWithError(tree.error.c_str());
    return;
  }
  const std::string out = OutFolder();
  const std::vector<std::string> words = ScanWords(tree, out);
  const std::string pipelineText = "find \"$0\" -type f -print0 | xargs -0 md5sum > /dev/null";
  const std::vector<std::string> pipeline = {"/bin/sh", "-c", pipelineText, tree.root};
  TreeT empty;
  empty.root = ProgramFolder() + "/filescan-empty";
  (void)mkdir(empty.root.c_str(), 0700);
  const std::string emptyOut = ProgramFolder() + "/filescan-empty-out";
  (void)mkdir(emptyOut.c_str(), 0700);
  const std::vector<std::string> emptyWords = ScanWords(empty, emptyOut);
  const std::vector<std::string> emptyPipeline = {"/bin/sh", "-c", pipelineText, empty.root};
  (void)Run(pipeline);  // warms the cache
  std::vector<double> scans;
  std::vector<double> md5sums;
  std::vector<double> fixeds;
  std::vector<double> md5sumFixeds;
  std::vector<double> ratios;
  std::vector<double> perFileRatios;
  for (auto _ : state) {
    double md5sum = 0;
    if (Run(pipeline, "/dev/null", &md5sum) != 0) {
      state.SkipWithError("the md5sum pipeline failed");
      return;
    }
    ForgetDigests(out);
    double scan = 0;
    if (Run(words, "/dev/null", &scan) != 0) {
      state.SkipWithError("wytrack failed");
      return;
    }
    state.SetIterationTime(scan / kFiles);
    double fixed = 0;
    double md5sumFixed = 0;
    if (Run(emptyWords, "/dev/null", &fixed) != 0 ||
        Run(emptyPipeline, "/dev/null", &md5sumFixed) != 0) {
      state.SkipWithError("a run over the empty folder failed");
      return;
    }
    scans.push_back(scan);
    md5sums.push_back(md5sum);
    fixeds.push_back(fixed);
    md5sumFixeds.push_back(md5sumFixed);
    if (md5sum > 0) ratios.push_back(scan / md5sum);
    if (md5sum > md5sumFixed) perFileRatios.push_back((scan - fixed) / (md5sum - md5sumFixed));
  }
  const int digested = CountDigestedFiles(out + "/bench.wyi", tree.root);
  if (digested != kFiles) {
    state.SkipWithError(("the inventory holds " + std::to_string(digested) + " of " +
                         std::to_string(kFiles) + " files with a digest")
                            .c_str());
    return;
  }
  // Medians of the turns, and of the pairs' ratios with the least of them.
  const PairFiguresT ratio = OfPairs(ratios);
  const PairFiguresT perFile = OfPairs(perFileRatios);
  state.counters["scan_us"] = 1e6 * OfPairs(scans).median / kFiles;
  state.counters["md5sum_us"] = 1e6 * OfPairs(md5sums).median / kFiles;
  state.counters["ratio"] = ratio.median;
  state.counters["ratio_best"] = ratio.best;
  state.counters["fixed_ms"] = 1000 * OfPairs(fixeds).median;
  state.counters["md5sum_fixed_ms"] = 1000 * OfPairs(md5sumFixeds).median;
  state.counters["per_file_ratio"] = perFile.median;
  state.counters["per_file_ratio_best"] = perFile.best;
  CountLoad(state);
}
BENCHMARK(BM_SmallFilesToMd5sumInTurns)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace
