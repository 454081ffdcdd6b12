// Installed software as the registry answers it: a generated dpkg status
// file of 3,000 packages (stanzas shaped like Debian's, with their file
// lists), every Uninstall sub-key enumerated and every value read through
// a new registry, as the registry tracker does in a run. Goal: under 20 ms,
// and under twice the status file's size in memory the answers add
// (counter "x status": the heap the registry holds afterwards over the
// file's size).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "os/machine/Machine.h"
#include "os/pkgdb/DpkgStatus.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryC.h"
#include "tests/support/DpkgMachine.h"
#include "tests/support/TempTreeC.h"

namespace {

constexpr int kPackages = 3000;

class StatusMachineC {
 public:
  StatusMachineC() : tree_("wy-pkgbench") {
    if (!tree_.Valid()) std::abort();
    statusBytes_ = WriteDpkgMachine(tree_, kPackages);
    machine_ = CreateFixtureMachine(tree_.Root());
  }
  const MachineI& Machine() const { return *machine_; }
  size_t StatusBytes() const { return statusBytes_; }

 private:
  TempTreeC tree_;
  std::unique_ptr<MachineI> machine_;
  size_t statusBytes_ = 0;
};

// Enumerates every sub-key and reads every value; the values read.
size_t ReadEverything(RegistryC& registry) {
  HKEY uninstall = nullptr;
  if (registry.OpenKey(HKEY_LOCAL_MACHINE,
                       u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                       KEY_READ | KEY_WOW64_64KEY, &uninstall) != ERROR_SUCCESS) {
    std::abort();
  }
  size_t values = 0;
  char16_t name[256];
  char16_t valueName[256];
  char data[4096];
  for (uint32_t i = 0;; ++i) {
    uint32_t chars = 256;
    if (registry.EnumKey(uninstall, i, name, &chars) != ERROR_SUCCESS) break;
    HKEY package = nullptr;
    if (registry.OpenKey(uninstall, name, 0, KEY_READ, &package) != ERROR_SUCCESS) std::abort();
    for (uint32_t v = 0;; ++v) {
      uint32_t nameChars = 256;
      uint32_t type = 0;
      uint32_t size = sizeof data;
      if (registry.EnumValue(package, v, valueName, &nameChars, &type, data, &size) !=
          ERROR_SUCCESS) {
        break;
      }
      ++values;
    }
    registry.CloseKey(package);
  }
  registry.CloseKey(uninstall);
  return values;
}

void BM_DpkgUninstallKeys(benchmark::State& state) {
  static StatusMachineC machine;
  size_t values = 0;
  double added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    auto registry = std::make_unique<RegistryC>(machine.Machine());
    values = ReadEverything(*registry);
    state.PauseTiming();
    added = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
    registry.reset();
    state.ResumeTiming();
  }
  if (values < kPackages * 7) state.SkipWithError("values missing");
  state.counters["packages"] = kPackages;
  state.counters["status MB"] = static_cast<double>(machine.StatusBytes()) / 1e6;
  state.counters["added MB"] = added / 1e6;
  state.counters["x status"] = added / static_cast<double>(machine.StatusBytes());
}
BENCHMARK(BM_DpkgUninstallKeys)->Unit(benchmark::kMillisecond)->Iterations(10);

// The status file read and parsed alone, without the registry.
void BM_ReadDpkgPackages(benchmark::State& state) {
  static StatusMachineC machine;
  for (auto _ : state) {
    std::vector<InstalledPackageT> packages = ReadDpkgPackages(machine.Machine());
    benchmark::DoNotOptimize(packages.data());
  }
}
BENCHMARK(BM_ReadDpkgPackages)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
