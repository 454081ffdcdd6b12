// The latency probe set against loopback: one pass of echoes to 50
// addresses (127.0.0.1 to 127.0.0.50), sent together and awaited together,
// next to one echo alone (the goal: the pass within 3 times the one echo).
// And the upload library's load, start-up (with its 636 product-wide
// registrations) and unload.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>
#include <vector>

#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"
#include "uploader/UplProductSchema.h"
#include "uploader/lki_NetAvailabilityC.h"
#include "uploader/net/streams/IcmpEchoRequestC.h"

namespace {

bool EchoesAllowed() {
  bool raw = false;
  const int handle = IcmpProxyC::CreateFile(&raw);
  IcmpProxyC::CloseHandle(handle);
  return handle >= 0;
}

std::vector<std::string> LoopbackTargets(int count) {
  std::vector<std::string> targets;
  for (int i = 1; i <= count; ++i) targets.push_back("127.0.0." + std::to_string(i));
  return targets;
}

void Probe(benchmark::State& state, int targets) {
  if (!EchoesAllowed()) {
    state.SkipWithError("this process may open neither a ping socket nor a raw ICMP socket");
    return;
  }
  lki_LatencyProbeSetC set(LoopbackTargets(targets));
  for (auto _ : state) {
    if (!set.Run(2000, 1, 8, 127)) {
      state.SkipWithError("a batch's wait failed");
      return;
    }
  }
  uint32_t answered = 0;
  for (int i = 0; i < targets; ++i) answered += set.GetStats(static_cast<uint32_t>(i))->replies > 0;
  state.counters["answered"] = answered;
}

void BM_EchoLoopback(benchmark::State& state) { Probe(state, 1); }
BENCHMARK(BM_EchoLoopback)->Unit(benchmark::kMicrosecond);

void BM_ProbeSetLoopback(benchmark::State& state) { Probe(state, 50); }
BENCHMARK(BM_ProbeSetLoopback)->Unit(benchmark::kMicrosecond);

// The library as the program loads and unloads it (its start-up runs in
// its entry points, which this does not call).
void BM_LoadUnloadLibrary(benchmark::State& state) {
  for (auto _ : state) {
    void* library = dlopen(WY_UPLOADER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      state.SkipWithError(dlerror());
      return;
    }
    dlclose(library);
  }
}
BENCHMARK(BM_LoadUnloadLibrary)->Unit(benchmark::kMillisecond);

// What the start-up adds: the product-wide schema's 636 registrations made
// and destroyed, on an empty machine.
void BM_ProductSchemaRegistration(benchmark::State& state) {
  TempMachineFolderC folder;
  ScopedPlatformC platform(folder.Path());
  for (auto _ : state) {
    UplProductSchemaC schema;
    benchmark::DoNotOptimize(schema.Objects().size());
  }
}
BENCHMARK(BM_ProductSchemaRegistration)->Unit(benchmark::kMillisecond);

}  // namespace
