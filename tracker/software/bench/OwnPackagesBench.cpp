// The own packages tracker over a public package cache of 1,000 packages
// (catalogue and one description each), recorded into a machine inventory
// (goal: under 1 s for the whole walk). The machine folder lives in a
// temporary folder removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/refcount/RefPtrM.h"
#include "config/InstallConfiguration.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tracker/inventory/TrkInventoryC.h"
#include "tracker/software/TrkWypTrackerC.h"

namespace {

constexpr int kPackages = 1000;

// A machine whose public application cache holds the packages.
const TempMachineFolderC& Machine() {
  static const TempMachineFolderC* machine = [] {
    auto* folder = new TempMachineFolderC();
    const std::string cache = folder->Path() + "/root/Packages/Application/Common";
    std::filesystem::create_directories(cache);
    std::ofstream catalogue(cache + "/dir2pkg.xml", std::ios::binary);
    catalogue << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE CachedPackages>\r\n"
                 "<CachedPackages Version=\"1.0\">\r\n";
    char directory[16];
    for (int i = 1; i <= kPackages; ++i) {
      std::snprintf(directory, sizeof directory, "pkg%05d", i);
      const std::string name = "com.tessvale.Package" + std::to_string(i);
      catalogue << "\t<Package Name=\"" << name << "\" Directory=\"" << directory
                << "\" InstallDate=\"20240101T120000\" PolicyGuid=\"{5EED0000-0000-4000-8000-"
                << "000000000001}\" PackageObjectId=\"OBJ-" << i
                << "\" Precedence=\"-1\" PolicyPriority=\"-1\"/>\r\n";
      std::filesystem::create_directories(cache + "/" + directory);
      std::ofstream(cache + "/" + directory + "/pkg.osd", std::ios::binary)
          << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SOFTPKG NAME=\"" << name
          << "\" VERSION=\"1.0." << i << "\" TYPE=\"Application\">\r\n  <TITLE>Package " << i
          << "</TITLE>\r\n  <ABSTRACT>A package of the benchmark.</ABSTRACT>\r\n"
          << "  <Tessvale:Property NAME=\"Channel\">stable</Tessvale:Property>\r\n"
          << "  <IMPLEMENTATION><OS VALUE=\"WinNT\"/><CODEBASE FILENAME=\"p.msi\"/>"
          << "</IMPLEMENTATION>\r\n</SOFTPKG>\r\n";
    }
    catalogue << "</CachedPackages>\r\n";
    return folder;
  }();
  return *machine;
}

void BM_TrackOwnPackages(benchmark::State& state) {
  InstallConfiguration();
  const TempMachineFolderC& machine = Machine();
  ScopedPlatformC platform(machine.Path());
  env_EnvironmentC environment;
  for (const auto& [name, value] : {std::pair<const char*, const char*>{"TessvalePackages", "True"},
                                    {"IncludeMachineInventory", "True"},
                                    {"PkgCacheDirectory", "C:\\Packages"},
                                    {"PublicAppAccess", "Full"}}) {
    envtest::Put(&environment, name, value);
  }
  envtest::ScopedContextC context(&environment);
  for (auto _ : state) {
    const RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
    int32_t status = 0;
    {
      TrkWypTrackerC tracker;
      status = tracker.Track(inventory.Get(), nullptr, nullptr);
    }
    int added = 0;
    for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
      ++added;
    }
    if (status != 0 || added != kPackages) state.SkipWithError("the packages were not all added");
  }
  state.SetItemsProcessed(state.iterations() * kPackages);
}
BENCHMARK(BM_TrackOwnPackages)->Unit(benchmark::kMillisecond);

}  // namespace
