// Installed software as the registry answers it: a generated dpkg status
// file of 3,000 packages (stanzas shaped like Debian's, with their file
// lists), every Uninstall sub-key enumerated and every value read through
// a new registry, as the registry tracker does in a run. Goal: under 20 ms,
// and under twice the status file's size in memory the answers add
// (counter "x status": the heap the registry holds afterwards over the
// file's size).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "os/machine/Machine.h"
#include "os/pkgdb/DpkgStatus.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryC.h"
#include "tests/support/TempTreeC.h"

namespace {

constexpr int kPackages = 3000;

class StatusMachineC {
 public:
  StatusMachineC() : tree_("wy-pkgbench") {
    if (!tree_.Valid()) std::abort();
    tree_.WriteFile("machine.ini", "[identity]\nuid = 0\n[packages]\nsource = dpkg\n");
    std::string text;
    char line[256];
    for (int i = 0; i < kPackages; ++i) {
      bool multiArch = i % 7 == 0;
      std::snprintf(line, sizeof line, "lib%s-tool%04d", i % 3 == 0 ? "gnome" : "x", i);
      std::string name = line;
      text += "Package: " + name + "\n";
      text += "Status: install ok installed\n";
      text += "Priority: optional\nSection: libs\n";
      text += "Installed-Size: " + std::to_string(100 + i * 13 % 9000) + "\n";
      text += "Maintainer: Debian Library Maintainers <pkg-libs@lists.debian.example>\n";
      text += std::string("Architecture: ") + (i % 11 == 0 ? "all" : "amd64") + "\n";
      if (multiArch) text += "Multi-Arch: same\n";
      text += "Source: " + name + "-src\n";
      text +=
          "Version: 1:" + std::to_string(i % 40) + "." + std::to_string(i % 17) + "-2+deb12u1\n";
      text +=
          "Depends: libc6 (>= 2.34), libglib2.0-0 (>= 2.75.3), libgcc-s1 (>= 3.0), "
          "libstdc++6 (>= 12), libssl3 (>= 3.0.0), zlib1g (>= 1:1.2.0)\n";
      text +=
          "Recommends: " + name + "-data (= " + std::to_string(i % 40) + ".0), ca-certificates\n";
      text += "Description: library number " + std::to_string(i) + " of the benchmark\n";
      text +=
          " This package holds the shared library of the tool, which the programs\n"
          " that use the tool load when they start. Without it they do not run; with\n"
          " it they find the functions they were linked against.\n"
          " of the tool need at run time. It is a long description, as real ones\n"
          " are, so that the status file has the size of a real one.\n .\n"
          " A second paragraph says what the first one did not.\n";
      text += "Homepage: https://tools.example/" + name + "\n\n";
      std::string list = "var/lib/dpkg/info/" + name + (multiArch ? ":amd64" : "") + ".list";
      tree_.WriteFile(list, "/usr/lib/" + name + ".so.1\n");
    }
    tree_.WriteFile("var/lib/dpkg/status", text);
    statusBytes_ = text.size();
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
