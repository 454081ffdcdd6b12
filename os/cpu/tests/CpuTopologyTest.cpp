// Processor topology from CPUID register tables, the kernel's topology
// files and the live processors.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <set>
#include <string>

#include "os/cpu/CpuTopologyC.h"
#include "os/cpu/ProcessorsC.h"
#include "os/cpu/fixture/FixtureProcessorsC.h"
#include "os/cpu/linux/LiveProcessorsC.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// One register line of a raw CPUID dump.
std::string Line(uint32_t leaf, uint32_t subleaf, uint32_t eax, uint32_t ebx, uint32_t ecx,
                 uint32_t edx) {
  char sub[8];
  std::snprintf(sub, sizeof sub, "0x%02x", subleaf);
  return "   " + Hex(leaf) + " " + sub + ": eax=" + Hex(eax) + " ebx=" + Hex(ebx) +
         " ecx=" + Hex(ecx) + " edx=" + Hex(edx) + "\n";
}

constexpr uint32_t kIntel[3] = {0x756e6547, 0x6c65746e, 0x49656e69};  // ebx, ecx, edx
constexpr uint32_t kAmd[3] = {0x68747541, 0x444d4163, 0x69746e65};

// Intel with leaf 0xB: thread shift 1, core shift 3, eight processors of
// APIC ids 0 to 7.
std::string IntelLeafB(bool threadLevel) {
  std::string dump;
  for (uint32_t cpu = 0; cpu < 8; ++cpu) {
    dump += "CPU " + std::to_string(cpu) + ":\n";
    dump += Line(0, 0, 0xB, kIntel[0], kIntel[1], kIntel[2]);
    dump += Line(1, 0, 0x000306a9, (cpu << 24) | (8 << 16), 0, 0x10000010);
    if (threadLevel) {
      dump += Line(0xB, 0, 1, 2, 0x100, cpu);
      dump += Line(0xB, 1, 3, 8, 0x201, cpu);
    } else {
      dump += Line(0xB, 0, 3, 8, 0x200, cpu);
    }
    dump += Line(0x80000000, 0, 0x80000008, 0, 0, 0);
  }
  return dump;
}

std::string IntelWithoutHyperThreading() {
  std::string dump;
  for (uint32_t cpu = 0; cpu < 2; ++cpu) {
    dump += "CPU " + std::to_string(cpu) + ":\n";
    dump += Line(0, 0, 2, kIntel[0], kIntel[1], kIntel[2]);
    dump += Line(1, 0, 0x00000f29, cpu << 24, 0, 0x00000010);
  }
  return dump;
}

// Four processors, two cores of two threads, without leaf 0xB.
std::string IntelLegacy() {
  std::string dump;
  for (uint32_t cpu = 0; cpu < 4; ++cpu) {
    dump += "CPU " + std::to_string(cpu) + ":\n";
    dump += Line(0, 0, 4, kIntel[0], kIntel[1], kIntel[2]);
    dump += Line(1, 0, 0x000006f6, (cpu << 24) | (4 << 16), 0, 0x10000010);
    dump += Line(4, 0, 1u << 26, 0, 0, 0);
  }
  return dump;
}

// AMD, leaf 0x80000008: core-id width 2, four cores.
std::string AmdFourCores() {
  std::string dump;
  for (uint32_t cpu = 0; cpu < 4; ++cpu) {
    dump += "CPU " + std::to_string(cpu) + ":\n";
    dump += Line(0, 0, 0xD, kAmd[0], kAmd[1], kAmd[2]);
    dump += Line(1, 0, 0x00800f82, (cpu << 24) | (4 << 16), 0, 0x10000010);
    dump += Line(0x80000000, 0, 0x80000008, kAmd[0], kAmd[1], kAmd[2]);
    dump += Line(0x80000008, 0, 0x3030, 0, 0x2003, 0);
  }
  return dump;
}

// Two packages of two cores with two threads (processors 0, 1, 4 and 5 in
// package 0), numbered as the kernel numbers them on such a machine
// (sparse core ids), in the kernel's topology files.
void WriteTwoPackageTopology(const TempMachineFolderC& machine) {
  const int package[] = {0, 0, 1, 1, 0, 0, 1, 1};
  const int core[] = {0, 4, 0, 4, 0, 4, 0, 4};
  for (int cpu = 0; cpu < 8; ++cpu) {
    std::string base = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    machine.Write(base + "physical_package_id", std::to_string(package[cpu]) + "\n");
    machine.Write(base + "core_id", std::to_string(core[cpu]) + "\n");
  }
}

struct TopologyCaseT {
  const char* name;
  std::string dump;
  const char* online;
  const char* affinity;  // machine.ini [cpu] affinity, or null
  const char* pinFails;  // machine.ini [cpu] pin_fails, or null
  uint32_t errorBits;
  uint32_t packages;
  std::vector<uint32_t> coresPerPackage;
  uint32_t threadsOfCore0;
  bool pinned;  // whether the walk pinned the thread at all
};

TEST(CpuTopologyTest, CountsFromCpuidTables) {
  const TopologyCaseT cases[] = {
      {"intel leaf B, 4 cores with HT",
       IntelLeafB(true),
       "0-7",
       nullptr,
       nullptr,
       0,
       1,
       {4},
       2,
       true},
      {"intel without HT: every processor a package",
       IntelWithoutHyperThreading(),
       "0-1",
       nullptr,
       nullptr,
       0,
       2,
       {1, 1},
       1,
       true},
      {"intel legacy leaves 1 and 4", IntelLegacy(), "0-3", nullptr, nullptr, 0, 1, {2}, 2, true},
      {"amd 0x80000008", AmdFourCores(), "0-3", nullptr, nullptr, 0, 1, {4}, 1, true},
      {"leaf B core level without thread level",
       IntelLeafB(false),
       "0-7",
       nullptr,
       nullptr,
       kTopoErrorLeafB,
       0,
       {},
       0,
       false},
      // A processor the process may not use, or that refuses the pinning,
      // is counted from the APIC id the system recorded for it.
      {"restricted process", AmdFourCores(), "0-3", "0-1", nullptr, 0, 1, {4}, 1, true},
      {"pinning refused", AmdFourCores(), "0-3", nullptr, "2", 0, 1, {4}, 1, true},
      {"a processor outside the process that the system does not describe",
       AmdFourCores().substr(0, AmdFourCores().find("CPU 3:")),
       "0-3",
       "0-1",
       nullptr,
       kTopoErrorProcessMask,
       0,
       {},
       0,
       true},
      {"a processor refusing the pinning that the system does not describe",
       AmdFourCores().substr(0, AmdFourCores().find("CPU 3:")),
       "0-3",
       nullptr,
       "3",
       kTopoErrorSystemMask,
       0,
       {},
       0,
       true},
      {"33 processors", "", "0-32", nullptr, nullptr, kTopoErrorTooMany, 0, {}, 0, false},
  };
  for (const TopologyCaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    machine.Write("sys/devices/system/cpu/online", std::string(c.online) + "\n");
    if (!c.dump.empty()) machine.Write("cpuid.txt", c.dump);
    std::string ini = "[cpu]\n";
    if (c.affinity != nullptr) ini += std::string("affinity = ") + c.affinity + "\n";
    if (c.pinFails != nullptr) ini += std::string("pin_fails = ") + c.pinFails + "\n";
    machine.Write("machine.ini", ini);
    auto fixture = CreateFixtureMachine(machine.Path());
    auto access = std::make_unique<FixtureProcessorsC>(*fixture);
    FixtureProcessorsC& processors = *access;
    ProcessorsC owner(std::move(access));
    CpuTopologyC& topology = owner.Topology();
    testing::internal::CaptureStdout();
    EXPECT_EQ(topology.GetPackageCount(), c.packages);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(topology.ErrorBits(), c.errorBits);
    EXPECT_EQ(processors.PinCount() > 0, c.pinned);
    for (uint32_t p = 0; p < c.coresPerPackage.size(); ++p) {
      EXPECT_EQ(topology.GetCoreCount(p), c.coresPerPackage[p]) << "package " << p;
    }
    EXPECT_EQ(topology.GetCoreCount(c.packages), 0u);
    EXPECT_EQ(topology.GetThreadCount(0, 0), c.threadsOfCore0);
    if (c.errorBits != 0) {
      EXPECT_EQ(topology.GetLogicalProcessorCount(), 0u);
      EXPECT_EQ(topology.FindLogicalProcessor(0, -1, -1), 0u);
      // Error bits stay: a second attempt stops at once.
      uint32_t pins = processors.PinCount();
      topology.EnsureTopology();
      EXPECT_EQ(topology.ErrorBits(), c.errorBits);
      EXPECT_EQ(processors.PinCount(), pins);
    }
  }
}

// The counts, the packages' first processors and where each processor
// lies, as the hardware sections read them.
std::string Described(CpuTopologyC& topology) {
  std::string text = "packages " + std::to_string(topology.GetPackageCount()) + ", logical " +
                     std::to_string(topology.GetLogicalProcessorCount()) + ", errors " +
                     std::to_string(topology.ErrorBits());
  for (uint32_t p = 0; p < topology.GetPackageCount(); ++p) {
    text += "; package " + std::to_string(p) + " first CPU" +
            std::to_string(topology.FindLogicalProcessor(static_cast<int>(p), -1, -1)) + ":";
    for (uint32_t c = 0; c < topology.GetCoreCount(p); ++c) {
      text += " " + std::to_string(topology.GetThreadCount(p, c));
    }
  }
  for (uint32_t i = 0; i < topology.GetLogicalProcessorCount() && i < topology.Mapping().size();
       ++i) {
    const CpuMappingT& record = topology.Mapping()[i];
    text += "; CPU" + std::to_string(record.processor) + " apic " + std::to_string(record.apicId) +
            " at " + std::to_string(record.packageNumber) + "/" +
            std::to_string(record.coreNumber) + "/" + std::to_string(record.threadNumber);
  }
  return text;
}

// The processors a process may use (a container's or a service's CPU set,
// taskset) and those that refuse the pinning change nothing of what the
// topology says: the processors it may not run on are counted from the
// APIC ids the system recorded. The thread is given back the process's
// own processors.
TEST(CpuTopologyTest, TheTopologyIsTheSameWhateverProcessorsTheProcessMayUse) {
  struct MachineT {
    const char* name;
    std::string dump;  // empty: the kernel's topology files
    const char* online;
  } machines[] = {
      {"intel leaf B", IntelLeafB(true), "0-7"},
      {"intel legacy", IntelLegacy(), "0-3"},
      {"amd", AmdFourCores(), "0-3"},
      {"two packages from the kernel's files", "", "0-7"},
  };
  struct SetT {
    const char* affinity;  // null: every processor
    const char* pinFails;
  } sets[] = {
      {"0", nullptr}, {"1", nullptr},   {"2-3", nullptr}, {"0,3", nullptr},
      {"3", nullptr}, {nullptr, "1-2"}, {"0-1", "1"},
  };
  for (const MachineT& m : machines) {
    const auto describe = [&](const SetT* set, uint64_t* restored) {
      TempMachineFolderC machine;
      machine.Write("sys/devices/system/cpu/online", std::string(m.online) + "\n");
      if (m.dump.empty()) {
        WriteTwoPackageTopology(machine);
      } else {
        machine.Write("cpuid.txt", m.dump);
      }
      std::string ini = "[cpu]\n";
      if (set != nullptr && set->affinity != nullptr) {
        ini += std::string("affinity = ") + set->affinity + "\n";
      }
      if (set != nullptr && set->pinFails != nullptr) {
        ini += std::string("pin_fails = ") + set->pinFails + "\n";
      }
      machine.Write("machine.ini", ini);
      auto fixture = CreateFixtureMachine(machine.Path());
      auto access = std::make_unique<FixtureProcessorsC>(*fixture);
      FixtureProcessorsC& processors = *access;
      ProcessorsC owner(std::move(access));
      testing::internal::CaptureStdout();
      const std::string text = Described(owner.Topology());
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(owner.Topology().RestoreThreadAffinity(), 0);
      *restored = processors.CurrentProcessor();
      return text;
    };
    uint64_t restored = 0;
    const std::string whole = describe(nullptr, &restored);
    for (const SetT& set : sets) {
      SCOPED_TRACE(std::string(m.name) + ", affinity " + (set.affinity ? set.affinity : "all") +
                   ", pinning refused on " + (set.pinFails ? set.pinFails : "none"));
      EXPECT_EQ(describe(&set, &restored), whole);
      // The lowest of the process's own processors.
      if (set.affinity != nullptr) {
        EXPECT_EQ(restored, ParseCpuList(set.affinity).front());
      }
    }
  }
}

// Work that must run on a package (its clock measured) goes to a
// processor of the package the process may use, else to its first one.
TEST(CpuTopologyTest, WorkForAPackageRunsOnAProcessorOfItTheProcessMayUse) {
  struct CaseT {
    const char* affinity;  // null: every processor
    const char* pinFails;
    uint32_t runnable[2];  // packages 0 and 1
  } cases[] = {
      {nullptr, nullptr, {0, 2}}, {"0,3", nullptr, {0, 3}}, {"4-7", nullptr, {4, 6}},
      {"0-1", nullptr, {0, 2}},   {nullptr, "2", {0, 3}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string("affinity ") + (c.affinity ? c.affinity : "all") +
                 ", pinning refused on " + (c.pinFails ? c.pinFails : "none"));
    TempMachineFolderC machine;
    machine.Write("sys/devices/system/cpu/online", "0-7\n");
    WriteTwoPackageTopology(machine);
    std::string ini = "[cpu]\n";
    if (c.affinity != nullptr) ini += std::string("affinity = ") + c.affinity + "\n";
    if (c.pinFails != nullptr) ini += std::string("pin_fails = ") + c.pinFails + "\n";
    machine.Write("machine.ini", ini);
    auto fixture = CreateFixtureMachine(machine.Path());
    ProcessorsC owner(std::make_unique<FixtureProcessorsC>(*fixture));
    CpuTopologyC& topology = owner.Topology();
    ASSERT_EQ(topology.GetPackageCount(), 2u);
    for (uint32_t p = 0; p < 2; ++p) {
      EXPECT_EQ(topology.FindRunnableProcessor(p), c.runnable[p]) << "package " << p;
      EXPECT_EQ(topology.FindLogicalProcessor(static_cast<int>(p), -1, -1), 2 * p)
          << "package " << p;
    }
    EXPECT_EQ(topology.FindRunnableProcessor(2), 0u);
  }
}

TEST(CpuTopologyTest, MasksAndNumbering) {
  struct MaskCaseT {
    const char* name;
    std::string dump;
    const char* online;
    uint32_t smtMask, coreMask, packageMask, packageShift, smtWidth;
  } cases[] = {
      {"intel leaf B", IntelLeafB(true), "0-7", 0x1, 0x6, ~0x7u, 3, 1},
      {"intel without HT", IntelWithoutHyperThreading(), "0-1", 0, 0, 0xFFFFFFFF, 0, 0},
      {"intel legacy", IntelLegacy(), "0-3", 0x1, 0x2, ~0x3u, 2, 1},
      {"amd core-id width 2", AmdFourCores(), "0-3", 0, 0x3, ~0x3u, 2, 0},
  };
  for (const MaskCaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    machine.Write("sys/devices/system/cpu/online", std::string(c.online) + "\n");
    machine.Write("cpuid.txt", c.dump);
    auto fixture = CreateFixtureMachine(machine.Path());
    ProcessorsC owner(std::make_unique<FixtureProcessorsC>(*fixture));
    CpuTopologyC& topology = owner.Topology();
    topology.EnsureTopology();
    EXPECT_EQ(topology.SmtMask(), c.smtMask);
    EXPECT_EQ(topology.CoreMask(), c.coreMask);
    EXPECT_EQ(topology.PackageMask(), c.packageMask);
    EXPECT_EQ(topology.PackageShift(), c.packageShift);
    EXPECT_EQ(topology.SmtWidth(), c.smtWidth);
  }
}

TEST(CpuTopologyTest, FindsProcessorsAndRestoresAffinity) {
  TempMachineFolderC machine;
  machine.Write("sys/devices/system/cpu/online", "0-7\n");
  machine.Write("cpuid.txt", IntelLeafB(true));
  auto fixture = CreateFixtureMachine(machine.Path());
  auto access = std::make_unique<FixtureProcessorsC>(*fixture);
  FixtureProcessorsC& processors = *access;
  ProcessorsC owner(std::move(access));
  CpuTopologyC& topology = owner.Topology();
  EXPECT_EQ(topology.GetLogicalProcessorCount(), 8u);
  // The walk leaves the thread on the last processor.
  EXPECT_EQ(processors.CurrentProcessor(), 7u);
  EXPECT_EQ(topology.FindLogicalProcessor(0, -1, -1), 0u);
  EXPECT_EQ(topology.FindLogicalProcessor(0, 2, 1), 5u);
  EXPECT_EQ(topology.FindLogicalProcessor(-1, 3, -1), 6u);
  EXPECT_EQ(topology.FindLogicalProcessor(1, -1, -1), 0u);  // no package 1
  EXPECT_EQ(topology.FindLogicalProcessor(0, 9, -1), 0u);   // nothing matches
  EXPECT_EQ(topology.RestoreThreadAffinity(), 0);
  EXPECT_EQ(processors.CurrentProcessor(), 0u);
}

// Without a CPUID dump (any processor that is not x86) the leaves are made
// from the kernel's topology files and give the kernel's counts.
TEST(CpuTopologyTest, KernelTopologyGivesTheSameCounts) {
  TempMachineFolderC machine;
  machine.Write("sys/devices/system/cpu/online", "0-7\n");
  WriteTwoPackageTopology(machine);
  auto fixture = CreateFixtureMachine(machine.Path());
  ProcessorsC owner(std::make_unique<FixtureProcessorsC>(*fixture));
  CpuTopologyC& topology = owner.Topology();
  ASSERT_EQ(topology.GetPackageCount(), 2u);
  for (uint32_t p = 0; p < 2; ++p) {
    EXPECT_EQ(topology.GetCoreCount(p), 2u);
    EXPECT_EQ(topology.GetThreadCount(p, 0), 2u);
    EXPECT_EQ(topology.GetThreadCount(p, 1), 2u);
  }
  EXPECT_EQ(topology.FindLogicalProcessor(1, -1, -1), 2u);
  // No time-stamp counter there.
  EXPECT_EQ(owner.ReadTimeStampCounter(), 0u);
}

TEST(CpuTopologyTest, BitOperations) {
  struct {
    uint32_t count, width, mask;
  } masks[] = {{1, 0, 0}, {2, 1, 1}, {3, 2, 3}, {4, 2, 3}, {5, 3, 7}, {0, 31, 0xFFFFFFFF}};
  for (const auto& c : masks) {
    uint32_t width = 99;
    EXPECT_EQ(CreateMask(c.count, &width), c.mask) << c.count;
    EXPECT_EQ(width, c.width) << c.count;
  }
  EXPECT_EQ(ExtractBits(0xABCD1234, 16, 23), 0xCDu);
  EXPECT_EQ(ExtractBits(0xABCD1234, 24, 31), 0xABu);
  EXPECT_EQ(ExtractBits(0xABCD1234, 4, 31), 0xABCD123u);
  uint32_t index = 0;
  EXPECT_FALSE(FindHighestSetBit(&index, 0));
  EXPECT_TRUE(FindHighestSetBit(&index, 0x80000001));
  EXPECT_EQ(index, 31u);
  EXPECT_EQ(CountSetBits(0xF0F0), 8u);
}

TEST(CpuTopologyTest, ParsesRawDumpsAndCpuLists) {
  CpuidTablesT tables = ParseCpuidDump(
      "   0x00000000 0x00: eax=0x00000001 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
      "CPU 3:\n"
      "   0x0000000b 0x01: eax=0x00000004 ebx=0x00000008 ecx=0x00000201 edx=0x00000003\r\n"
      "   garbage line\n");
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(CpuidLookup(tables[0], 0, 0).ebx, 0x756e6547u);
  EXPECT_EQ(CpuidLookup(tables[3], 0xB, 1), (CpuidRegistersT{4, 8, 0x201, 3}));
  EXPECT_EQ(CpuidLookup(tables[3], 0xB, 2), CpuidRegistersT{});
  EXPECT_EQ(ParseCpuList("0-3,5,7-8\n"), (std::vector<uint32_t>{0, 1, 2, 3, 5, 7, 8}));
  EXPECT_EQ(ParseCpuList("0"), (std::vector<uint32_t>{0}));
  EXPECT_TRUE(ParseCpuList("3-1").empty());
  EXPECT_TRUE(ParseCpuList("x").empty());
}

// The live machine, when it has at most 32 processors numbered from 0:
// every processor is counted once, whichever of them the process may use,
// and the thread is given back the process's processors. (The packages
// are CPUID's view, which a hypervisor may state otherwise than the
// kernel's topology files: an AMD guest without core counts in leaf
// 0x80000008 shows each processor as a package of its own.)
TEST(CpuTopologyTest, LiveTopologyMatchesTheKernel) {
  auto live = CreateLiveMachine();
  std::string online;
  ASSERT_EQ(live->ReadSystemFile("sys/devices/system/cpu/online", &online), 0);
  std::vector<uint32_t> cpus = ParseCpuList(online);
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  if (cpus.empty() || cpus.size() > 32 || cpus.back() + 1 != cpus.size()) {
    GTEST_SKIP() << "more than 32 processors, or some of them offline";
  }
  ProcessorsC owner(std::make_unique<LiveProcessorsC>(*live));
  CpuTopologyC& topology = owner.Topology();
  EXPECT_GE(topology.GetPackageCount(), 1u);
  EXPECT_EQ(topology.ErrorBits(), 0u);
  EXPECT_EQ(topology.GetLogicalProcessorCount(), cpus.size());
  uint32_t logical = 0;
  for (uint32_t p = 0; p < topology.GetPackageCount(); ++p) {
    for (uint32_t c = 0; c < topology.GetCoreCount(p); ++c)
      logical += topology.GetThreadCount(p, c);
  }
  EXPECT_EQ(logical, cpus.size());
  EXPECT_EQ(topology.RestoreThreadAffinity(), 0);
  cpu_set_t after;
  CPU_ZERO(&after);
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&set, &after));
}

}  // namespace
