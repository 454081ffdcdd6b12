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
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "os/machine/Machine.h"
#include "os/registry/RegFileFormat.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryC.h"
#include "tests/support/TempTreeC.h"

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
    text_ = Generate(targetBytes, &lookups_);
    tree_.WriteFile("registry/HKLM.reg", text_);
    machine_ = CreateFixtureMachine(tree_.Root());
  }

  const MachineI& Machine() const { return *machine_; }
  const std::string& Text() const { return text_; }
  // A key path below HKLM to look up, spread over the whole hive.
  const std::u16string& LookupPath(size_t i) const { return lookups_[i % lookups_.size()]; }

 private:
  // Keys shaped like software inventory: vendor, product, component, with a
  // handful of values each, some binary ones long enough to wrap.
  static std::string Generate(size_t targetBytes, std::vector<std::u16string>* lookups) {
    std::string text(kRegFileHeader);
    text.append("\r\n");
    text.reserve(targetBytes + (1 << 20));
    std::string data;
    for (int i = 0; i < 48; ++i) data.push_back(static_cast<char>(i * 7));
    std::string version("\x01\x00\x02\x00", 4);
    char path[160];
    for (int vendor = 0; text.size() < targetBytes; ++vendor) {
      for (int product = 0; product < 40 && text.size() < targetBytes; ++product) {
        for (int part = 0; part < 25; ++part) {
          std::snprintf(path, sizeof path,
                        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor %04d\\Product %02d\\Component %02d",
                        vendor, product, part);
          RegAppendKeyLine(path, &text);
          std::string display =
              "Component " + std::to_string(part) + " of product " + std::to_string(product);
          std::string display16;
          RegAppendUtf16Bytes(display, &display16);
          display16.append(2, '\0');
          RegAppendValueLines(u"DisplayName", 1, display16, &text);
          RegAppendValueLines(u"Version", 4, version, &text);
          std::string location16;
          RegAppendUtf16Bytes("C:\\Program Files\\Vendor\\Product\\Component", &location16);
          location16.append(2, '\0');
          RegAppendValueLines(u"InstallLocation", 1, location16, &text);
          RegAppendValueLines(u"Data", 3, data, &text);
          text.append("\r\n");
          if (part == 7 && product % 5 == 0) {
            lookups->push_back(RegUtf16(std::string(path).substr(19)));
          }
        }
      }
    }
    return text;
  }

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
