// The delta of a generated inventory of 100,000 top-level entities (about
// 50 MB as a file) against its previous file, with a few percent of the
// entities changed, added and removed; and, as the anchor, the expat
// package's xmlwf checking the same previous file (a child process, wall
// time). Reading the previous file is part of the delta, so the two
// compare directly.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/refcount/RefPtrM.h"
#include "config/InstallConfiguration.h"
#include "platform/tests/FileTree.h"
#include "tracker/inventory/TrkInventoryC.h"
#include "tracker/inventory/TrkPreviousInventoryC.h"
#include "xml/XmlOutputStreamC.h"

extern char** environ;

namespace {

constexpr int kEntities = 100000;
// Out of every 100 entities of the current inventory: one with a changed
// attribute, one with a changed child, one gone; and 1,000 new ones.
constexpr int kAdded = 1000;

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

RefPtrM<TrkInventoryC> MakeInventory(bool current) {
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  (void)inventory->SetAttribute(Text("Tracker"), Text("9.2.1"));
  (void)inventory->SetAttribute(Text("Type"), Text("Full"));
  for (int i = 0; i < kEntities; ++i) {
    const int kind = current ? i % 100 : -1;
    if (kind == 2) continue;
    AddPackage(inventory.Get(), i, kind == 0, kind == 1);
  }
  for (int i = 0; current && i < kAdded; ++i)
    AddPackage(inventory.Get(), kEntities + i, false, false);
  return inventory;
}

// The previous inventory's file, written once; the folder goes at exit.
const FileTreeC& Tree() {
  static const FileTreeC tree;
  static const bool written = [] {
    InstallConfiguration();
    RefPtrM<TrkInventoryC> previous = MakeInventory(false);
    const FileNameC name = tree.Name("previous.wyi");
    if (SaveXmlDocument(&name, static_cast<TrkXmlDocumentI*>(previous.Get())) != 0) {
      std::fprintf(stderr, "cannot write the previous inventory\n");
      return false;
    }
    return true;
  }();
  (void)written;
  return tree;
}

void BM_GenerateDelta(benchmark::State& state) {
  const FileNameC previous = Tree().Name("previous.wyi");
  int64_t listed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RefPtrM<TrkInventoryC> current = MakeInventory(true);
    state.ResumeTiming();
    RefPtrM<KVXWYTInventoryI> delta;
    if (current->GenerateDelta(&previous, delta.Out()) != 0) {
      state.SkipWithError("GenerateDelta failed");
      break;
    }
    state.PauseTiming();
    auto* root = dynamic_cast<TrkInventoryC*>(delta.Get());
    listed = 0;
    for (TrkInventoryEntityC* list = root->FirstChild(); list != nullptr;
         list = list->NextSibling()) {
      listed += list->GetCount();
    }
    delta.Reset();
    current.Reset();
    state.ResumeTiming();
  }
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_GenerateDelta)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_XmlwfAnchor(benchmark::State& state) {
  const std::string path = Tree().Path("previous.wyi");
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
BENCHMARK(BM_XmlwfAnchor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The reading part of the delta alone: the previous file into digests,
// building the entities the current inventory lacks.
void BM_ReadPrevious(benchmark::State& state) {
  const FileNameC previous = Tree().Name("previous.wyi");
  RefPtrM<TrkInventoryC> current = MakeInventory(true);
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
BENCHMARK(BM_ReadPrevious)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
