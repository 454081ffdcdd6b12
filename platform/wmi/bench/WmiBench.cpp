// Objects fetched by path after an enumeration of a captured class of
// 1,000 instances, against the enumeration alone on the same machine
// folder: each iteration makes a new connection, so both read the class
// file once. The goal is a fetch of every instance at most twice the
// enumeration's time ("x_enumeration" of the fetch run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/containers/StringArrayC.h"
#include "os/platform/PlatformC.h"
#include "platform/wmi/WMIServiceC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

constexpr int kInstances = 1000;

std::string ClassJson() {
  std::string json = "[";
  for (int i = 0; i < kInstances; ++i) {
    if (i > 0) json += ",";
    json += "{\"DeviceID\": \"DEV\\\\" + std::to_string(i) + "\", \"Name\": \"Device " +
            std::to_string(i) + "\", \"Index\": " + std::to_string(i) +
            ", \"Size\": 510770802688, \"Present\": true, \"Vendor\": \"Vendor & Co\"," +
            " \"Tags\": [\"a\", \"b\"], \"Installed\": \"/Date(1706741940000)/\"}";
  }
  return json + "]";
}

struct MachineT {
  MachineT() {
    folder.Write("machine.ini", "[machine]\nhostname = bench\n");
    folder.Write("wmi/root/cimv2/Bench_Device.json", ClassJson());
    platform = std::make_unique<ScopedPlatformC>(folder.Path());
  }
  TempMachineFolderC folder;
  std::unique_ptr<ScopedPlatformC> platform;
};

MachineT& Machine() {
  static MachineT* machine = new MachineT;
  return *machine;
}

const StringC kClass = StringC::FromUtf8("Bench_Device");

// Connects and walks the class; the number of instances seen.
size_t Enumerate() {
  RefPtrM<WMIServiceC> service(new WMIServiceC(
      StringC::FromUtf8("."), StringC::FromUtf8("root\\cimv2"), StringC(), StringC()));
  size_t count = 0;
  RefPtrM<WMIEnumC> walk = service->EnumerateClass(kClass);
  while (walk && walk->Next()) ++count;
  return count;
}

// Connects, lists the paths of the class and fetches each object by it.
size_t EnumerateAndFetch() {
  RefPtrM<WMIServiceC> service(new WMIServiceC(
      StringC::FromUtf8("."), StringC::FromUtf8("root\\cimv2"), StringC(), StringC()));
  std::unique_ptr<StringArrayC> paths = service->GetInstancePaths(kClass);
  size_t count = 0;
  for (uint32_t i = 0; i < paths->Count(); ++i) {
    RefPtrM<WMIInstanceC> object = service->GetInstance(*paths->At(i));
    if (object && object->IsValid()) ++count;
  }
  return count;
}

double Seconds(size_t (*work)(), size_t* count) {
  const auto start = std::chrono::steady_clock::now();
  *count = work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Alternates the two so that both see the same load; reports the fetch
// run's time with the enumeration's beside it.
void BM_WmiFetchEveryInstanceByPath(benchmark::State& state) {
  (void)Machine();
  double enumeration = 0;
  double fetch = 0;
  for (auto _ : state) {
    size_t enumerated = 0;
    size_t fetched = 0;
    state.PauseTiming();
    enumeration += Seconds(Enumerate, &enumerated);
    state.ResumeTiming();
    fetch += Seconds(EnumerateAndFetch, &fetched);
    if (enumerated != kInstances || fetched != kInstances) state.SkipWithError("instances");
  }
  state.counters["enumeration_ms"] = 1e3 * enumeration / static_cast<double>(state.iterations());
  state.counters["x_enumeration"] = fetch / enumeration;
}
BENCHMARK(BM_WmiFetchEveryInstanceByPath)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
