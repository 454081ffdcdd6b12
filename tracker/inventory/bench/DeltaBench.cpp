// The delta of a generated inventory against its previous file, with a few
// percent of the entities changed, added and removed, at 10,000, 100,000
// and 1,000,000 top-level entities (about 50 MB of file a 100,000). Reading
// the previous file is part of the delta. Each turn also parses both
// documents, as files, with bare expat in this thread (no handlers doing
// work), so the delta's processor time per entity and its ratio to the
// parse come in pairs taken side by side; and, as before, the expat
// package's xmlwf checking the previous file (a child process).
#include <benchmark/benchmark.h>
#include <expat.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/refcount/RefPtrM.h"
#include "config/InstallConfiguration.h"
#include "platform/tests/FileTree.h"
#include "tracker/inventory/TrkInventoryC.h"
#include "tracker/inventory/TrkPreviousInventoryC.h"
#include "xml/XmlOutputStreamC.h"

extern char** environ;

namespace {

// Out of every 100 entities of the current inventory: one with a changed
// attribute, one with a changed child, one gone; and one new one.
constexpr int kAddedPerHundred = 1;

StringC Text(const char* text) { return StringC(text, "utf8"); }

void AddPackage(TrkInventoryEntityC* parent, int i, bool changedAttribute, bool changedChild) {
  char buffer[128];
  RefPtrM<KVXWYTInventoryEntityI> package;
  (void)parent->CreateEntity(Text("Package"), package.Out());
  std::snprintf(buffer, sizeof buffer, "Package number %d", i);
  (void)package->SetAttribute(Text("Name"), Text(buffer));
  std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", i % 10, i % 7, i % 100,
                changedAttribute ? i + 1 : i);
  (void)package->SetAttribute(Text("Version"), Text(buffer));
  (void)package->SetAttribute(Text("Evidence"), Text("MSI"));
  std::snprintf(buffer, sizeof buffer, "2024%02d%02d", i % 12 + 1, i % 28 + 1);
  (void)package->SetAttribute(Text("InstallDate"), Text(buffer));
  for (int p = 0; p < 4; ++p) {
    RefPtrM<KVXWYTInventoryEntityI> property;
    (void)package->CreateEntity(Text("Property"), property.Out());
    std::snprintf(buffer, sizeof buffer, "Property%d", p);
    (void)property->SetAttribute(Text("Name"), Text(buffer));
    std::snprintf(buffer, sizeof buffer, "C:\\Vendor & Co\\App %d\\part%d-%d.dll", i % 97, p,
                  changedChild && p == 3 ? -i : i);
    (void)property->SetAttribute(Text("Value"), Text(buffer));
    (void)property->SetAttribute(Text("Evidence"), Text("Windows API"));
    (void)package->AddEntity(property.Get(), nullptr);
  }
  (void)parent->AddEntity(package.Get(), nullptr);
}

RefPtrM<TrkInventoryC> MakeInventory(int entities, bool current) {
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  (void)inventory->SetAttribute(Text("Tracker"), Text("9.2.1"));
  (void)inventory->SetAttribute(Text("Type"), Text("Full"));
  for (int i = 0; i < entities; ++i) {
    const int kind = current ? i % 100 : -1;
    if (kind == 2) continue;
    AddPackage(inventory.Get(), i, kind == 0, kind == 1);
  }
  const int added = entities / 100 * kAddedPerHundred;
  for (int i = 0; current && i < added; ++i)
    AddPackage(inventory.Get(), entities + i, false, false);
  return inventory;
}

std::string PreviousName(int entities) { return "previous-" + std::to_string(entities) + ".wyi"; }
std::string CurrentName(int entities) { return "current-" + std::to_string(entities) + ".wyi"; }

// The previous and current inventories' files of a size, written once; the
// folder goes at exit.
const FileTreeC& Tree(int entities) {
  static const FileTreeC tree;
  static std::map<int, bool> written;
  if (written.count(entities) == 0) {
    InstallConfiguration();
    bool ok = true;
    for (const bool current : {false, true}) {
      RefPtrM<TrkInventoryC> inventory = MakeInventory(entities, current);
      const FileNameC name = tree.Name(current ? CurrentName(entities) : PreviousName(entities));
      if (SaveXmlDocument(&name, static_cast<TrkXmlDocumentI*>(inventory.Get())) != 0) {
        std::fprintf(stderr, "cannot write the inventories of %d entities\n", entities);
        ok = false;
      }
    }
    written[entities] = ok;
  }
  return tree;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Parses the file with expat, handlers that only count; false on an error.
bool BareExpat(const std::string& path) {
  size_t elements = 0;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &elements);
  XML_SetElementHandler(
      parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<size_t*>(data); },
      [](void*, const XML_Char*) {});
  FILE* file = std::fopen(path.c_str(), "r");
  bool ok = file != nullptr;
  std::vector<char> block(64 * 1024);
  size_t count = 0;
  while (ok && (count = std::fread(block.data(), 1, block.size(), file)) > 0) {
    ok = XML_Parse(parser, block.data(), static_cast<int>(count), XML_FALSE) != XML_STATUS_ERROR;
  }
  if (file != nullptr) std::fclose(file);
  ok = ok && XML_Parse(parser, nullptr, 0, XML_TRUE) != XML_STATUS_ERROR;
  XML_ParserFree(parser);
  benchmark::DoNotOptimize(elements);
  return ok;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// state.range(0): the top-level entities of the previous inventory. Per
// turn, the delta's processor time (this thread) and then bare expat's over
// both files; the counters give the median and best per entity and of the
// pairs' ratios.
void BM_GenerateDelta(benchmark::State& state) {
  const int entities = static_cast<int>(state.range(0));
  const FileTreeC& tree = Tree(entities);
  const FileNameC previous = tree.Name(PreviousName(entities));
  const std::string files[2] = {tree.Path(PreviousName(entities)),
                                tree.Path(CurrentName(entities))};
  int64_t listed = 0;
  std::vector<double> perEntity;
  std::vector<double> ratios;
  for (auto _ : state) {
    state.PauseTiming();
    RefPtrM<TrkInventoryC> current = MakeInventory(entities, true);
    state.ResumeTiming();
    const double start = ThreadCpuSeconds();
    RefPtrM<KVXWYTInventoryI> delta;
    if (current->GenerateDelta(&previous, delta.Out()) != 0) {
      state.SkipWithError("GenerateDelta failed");
      break;
    }
    const double deltaCpu = ThreadCpuSeconds() - start;
    state.PauseTiming();
    auto* root = dynamic_cast<TrkInventoryC*>(delta.Get());
    listed = 0;
    for (TrkInventoryEntityC* list = root->FirstChild(); list != nullptr;
         list = list->NextSibling()) {
      listed += list->GetCount();
    }
    delta.Reset();
    current.Reset();
    const double parseStart = ThreadCpuSeconds();
    if (!BareExpat(files[0]) || !BareExpat(files[1])) {
      state.SkipWithError("expat");
      break;
    }
    const double parseCpu = ThreadCpuSeconds() - parseStart;
    perEntity.push_back(deltaCpu * 1e6 / entities);
    ratios.push_back(parseCpu > 0 ? deltaCpu / parseCpu : 0);
    state.ResumeTiming();
  }
  state.counters["listed"] = static_cast<double>(listed);
  state.counters["cpu_us_per_entity"] = Median(perEntity);
  state.counters["best_us_per_entity"] =
      perEntity.empty() ? 0 : *std::min_element(perEntity.begin(), perEntity.end());
  state.counters["ratio_to_expat"] = Median(ratios);
  state.counters["best_ratio"] =
      ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_GenerateDelta)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void BM_XmlwfAnchor(benchmark::State& state) {
  const int entities = static_cast<int>(state.range(0));
  const std::string path = Tree(entities).Path(PreviousName(entities));
  // The child's own processor time, as the delta's CPU column shows ours:
  // on a loaded machine the wall times of the two drift apart.
  double childCpuMs = 0;
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"xmlwf", path.c_str(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "xmlwf", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("xmlwf did not run (Debian package expat)");
      break;
    }
    childCpuMs += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  }
  state.counters["child_cpu_ms"] =
      benchmark::Counter(childCpuMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_XmlwfAnchor)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The reading part of the delta alone: the previous file into digests,
// building the entities the current inventory lacks.
void BM_ReadPrevious(benchmark::State& state) {
  const int entities = static_cast<int>(state.range(0));
  const FileNameC previous = Tree(entities).Name(PreviousName(entities));
  RefPtrM<TrkInventoryC> current = MakeInventory(entities, true);
  TrkDigestSetC currentKeys;
  for (TrkInventoryEntityC* child = current->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    currentKeys.Add(child->RawDigest(false));
  }
  currentKeys.Seal();
  for (auto _ : state) {
    TrkPreviousInventoryC read;
    if (read.Read(previous, &currentKeys) != 0) {
      state.SkipWithError("cannot read the previous inventory");
      break;
    }
  }
}
BENCHMARK(BM_ReadPrevious)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
