// The hardware tracker: the operating-system caption and BIOS date tables,
// the clock choice, and a whole run on a two-package machine folder with
// the built-in system identification tool.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/cpu/ProcessorsC.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/process/BuiltInPrograms.h"
#include "os/sysid/SystemIdTool.h"
#include "tests/support/ChildRun.h"
#include "tests/support/TempMachineFolderC.h"
#include "tracker/hardware/TrkTrackHardwareC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "tracker/track/TrkTrackerGUIC.h"

using namespace trktest;

namespace {

// Checks the hardware tracker from its small conversions up to whole runs. The first tests feed
// tables of input and expected text to functions that need no machine. The next ones call
// RunTracker, which writes a made machine with WriteMachine, sets a platform, an environment and a
// progress display over it, runs the tracker and returns what it added as text. The last ones run
// on the real machine, where no fixed text can be expected, so they compare runs with each other
// or with the kernel's topology files.
OsVersionInfoT Version(uint32_t platform, uint32_t major, uint32_t minor, uint8_t productType,
                       uint16_t suite) {
  OsVersionInfoT version{};
  version.size = kOsVersionInfoExSize;
  version.platformId = platform;
  version.majorVersion = major;
  version.minorVersion = minor;
  version.productType = productType;
  version.suiteMask = suite;
  return version;
}

TEST(TrkTrackHardwareTest, CaptionFollowsTheVersionTable) {
  struct CaseT {
    uint32_t platform, major, minor;
    uint8_t productType;
    uint16_t suite;
    const char* ntProductType;
    const char* caption;
  };
  // The rows for one version differ in a single input, to show which one decides. For 5.1 with
  // product type 1, suite 0x0200 turns Professional into Home; for 6.0 with product type 3 the
  // same suite changes nothing. NT 4.0 is told apart by the ntProductType text alone, and a text
  // the table does not know gives the bare "Microsoft Windows". From 6.2 on the caption is built
  // from the version numbers.
  const CaseT cases[] = {
      {1, 4, 0, 0, 0, "", "Microsoft Windows 95"},
      {1, 4, 10, 0, 0, "", "Microsoft Windows 98"},
      {1, 4, 90, 0, 0, "", "Microsoft Windows ME"},
      {1, 4, 3, 0, 0, "", "Microsoft Windows"},
      {2, 4, 0, 1, 0, "winnt", "Microsoft Windows NT Workstation"},
      {2, 4, 0, 1, 0, "ServerNT", "Microsoft Windows NT Server"},
      {2, 4, 0, 1, 0, "LanmanNT", "Microsoft Windows"},
      {2, 5, 0, 1, 0, "", "Microsoft Windows 2000 Professional"},
      {2, 5, 0, 3, 0x0002, "", "Microsoft Windows 2000 Advanced Server"},
      {2, 5, 0, 3, 0, "", "Microsoft Windows 2000 Server"},
      {2, 5, 1, 1, 0x0200, "", "Microsoft Windows XP Home"},
      {2, 5, 1, 1, 0, "", "Microsoft Windows XP Professional"},
      {2, 5, 1, 3, 0x0002, "", "Microsoft Windows .NET Server"},
      {2, 5, 1, 3, 0, "", "Microsoft Windows"},
      {2, 5, 2, 1, 0, "", "Microsoft Windows XP Professional x64"},
      {2, 5, 2, 3, 0, "", "Microsoft Windows Server 2003"},
      {2, 6, 0, 1, 0x0200, "", "Microsoft Windows Vista Home"},
      {2, 6, 0, 1, 0, "", "Microsoft Windows Vista Business"},
      {2, 6, 0, 3, 0x0200, "", "Microsoft Windows Server 2008"},
      {2, 6, 1, 1, 0x0200, "", "Microsoft Windows 7 Home"},
      {2, 6, 1, 1, 0, "", "Microsoft Windows 7 Business"},
      {2, 6, 1, 2, 0, "", "Microsoft Windows Server 2008 R2"},
      {2, 6, 2, 1, 0, "", "Microsoft Windows version 6.2"},
      {2, 10, 0, 1, 0, "", "Microsoft Windows version 10.0"},
      {0, 3, 1, 0, 0, "", "Microsoft Windows"},
  };
  for (const CaseT& c : cases) {
    // Several rows share a caption, so the trace adds the version to tell which row failed.
    SCOPED_TRACE(std::string(c.caption) + " " + std::to_string(c.major) + "." +
                 std::to_string(c.minor));
    EXPECT_EQ(TrkOsCaptionFromVersion(Version(c.platform, c.major, c.minor, c.productType, c.suite),
                                      S(c.ntProductType))
                  .ToStdString(),
              c.caption);
  }
}

// Windows 11 writes its product name as Windows 10's: from build 22000 on
// the name says Windows 11 with the edition it names.
TEST(TrkTrackHardwareTest, ProductNameOfAWindows11BuildSaysWindows11) {
  struct CaseT {
    const char* productName;
    const char* build;
    const char* name;
  };
  // The build must be all digits and at least 22000: 21999, an empty text, "22631.1" and " 22631"
  // leave the name alone. The name must begin with "Windows 10" as a whole word, so "Windows 100
  // Pro" and "Microsoft Windows 10 Pro" stay as they are even with a high enough build. What
  // follows the 10 is kept.
  const CaseT cases[] = {
      {"Windows 10 Pro", "22631", "Windows 11 Pro"},
      {"Windows 10 Pro", "22000", "Windows 11 Pro"},
      {"Windows 10 Home", "26100", "Windows 11 Home"},
      {"Windows 10 Enterprise", "22621", "Windows 11 Enterprise"},
      {"Windows 10 Enterprise multi-session", "22631", "Windows 11 Enterprise multi-session"},
      {"Windows 10 Pro for Workstations", "22631", "Windows 11 Pro for Workstations"},
      {"Windows 10 Education", "22631", "Windows 11 Education"},
      {"Windows 10 Home Single Language", "22631", "Windows 11 Home Single Language"},
      {"Windows 10", "22631", "Windows 11"},
      // Windows 10 itself, and names and builds that are not Windows 11's.
      {"Windows 10 Pro", "21999", "Windows 10 Pro"},
      {"Windows 10 Pro", "19045", "Windows 10 Pro"},
      {"Windows 10 Pro", "", "Windows 10 Pro"},
      {"Windows 10 Pro", "22631.1", "Windows 10 Pro"},
      {"Windows 10 Pro", " 22631", "Windows 10 Pro"},
      {"Windows 11 Pro", "22631", "Windows 11 Pro"},
      {"Windows 100 Pro", "22631", "Windows 100 Pro"},
      {"Windows Server 2022 Datacenter", "20348", "Windows Server 2022 Datacenter"},
      {"Windows Server 2025 Standard", "26100", "Windows Server 2025 Standard"},
      {"Microsoft Windows 10 Pro", "22631", "Microsoft Windows 10 Pro"},
      {"Debian GNU/Linux 12 (bookworm)", "60100", "Debian GNU/Linux 12 (bookworm)"},
      {"", "22631", ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.productName) + " / " + c.build);
    EXPECT_EQ(TrkOsNameOfProduct(S(c.productName), S(c.build)).ToStdString(), c.name);
  }
}

TEST(TrkTrackHardwareTest, BiosDatesBecomeCimDates) {
  struct CaseT {
    const char* date;
    const char* converted;
  };
  // A two-digit year below 70 belongs to the 2000s and one from 70 on to the 1900s: 69 gives 2069
  // and 70 gives 1970. A year that is no number counts as 0 and gives 2000. The stars fill the
  // time and zone fields that a BIOS date does not have. Text in neither the MM/DD/YY nor the
  // MM/DD/YYYY form, such as "1/5/08", comes back unchanged.
  const CaseT cases[] = {
      {"12/31/99", "19991231******.******+***"},
      {"07/04/69", "20690704******.******+***"},
      {"07/04/70", "19700704******.******+***"},
      {"07/04/xy", "20000704******.******+***"},
      {"01/15/2008", "20080115******.******+***"},
      {"2008-01-15T", "2008-01-15T"},
      {"1/5/08", "1/5/08"},
      {"", ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(TrkConvertBiosDate(S(c.date)).ToStdString(), c.converted);
  }
}

// The measured clock wins when the rating is below nine tenths of it. For 2660 the limit is 2394,
// so a rating of 2393 gives way and 2400 stays.
TEST(TrkTrackHardwareTest, MeasuredClockReplacesTheRatingOnlyWellAboveIt) {
  struct CaseT {
    uint32_t registry;
    int32_t measured;
    bool useMeasured;
  };
  const CaseT cases[] = {
      {2400, 2660, false},  // 2,400 is not below 2,394
      {1600, 2400, true},  {0, 2400, true},          {2400, 0, false},
      {2393, 2660, true},  {0x80000000u, 100, true},  // a rating above 2^31 reads as negative
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::to_string(c.registry) + " " + std::to_string(c.measured));
    EXPECT_EQ(TrkUseMeasuredClock(c.registry, c.measured), c.useMeasured);
  }
}

// The base class answers with an error instead of success, and the inventory must still have no
// child afterwards.
TEST(TrkTrackHardwareTest, TheBaseTrackerAddsNothing) {
  TrkTrackHardwareC tracker;
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  EXPECT_EQ(static_cast<uint32_t>(tracker.Track(inventory.Get(), nullptr, nullptr)), 0x80004001u);
  EXPECT_EQ(inventory->FirstChild(), nullptr);
}

// Two packages of two cores each, without threads; cpu: the lines of the
// machine's [cpu] section (the processors the process may use, those that
// refuse the pinning).
void WriteMachine(const TempMachineFolderC& folder, bool serialReadable,
                  const std::string& cpu = "") {
  // The cpu text goes last because [cpu] is the last section: its lines fall into that section
  // without a header of their own.
  folder.Write("machine.ini",
               "[machine]\nhost_name = hw-host\narchitecture = x86_64\n"
               "[os]\nmajor = 10\nminor = 0\nbuild = 19045\n"
               "[locale]\nsystem_ui = de_DE\n[cpu]\n" +
                   cpu);
  folder.Write("etc/os-release", "NAME=\"Testix\"\nPRETTY_NAME=\"Testix Linux 7\"\n");
  // The kernel gives kilobytes of 1024 bytes: 16777216 * 1024 = 17179869184, the
  // TotalPhysicalMemory expected below.
  folder.Write("proc/meminfo", "MemTotal:       16777216 kB\nMemFree:        1024 kB\n");
  folder.Write("sys/class/dmi/id/bios_vendor", "Acme BIOS Inc.\n");
  folder.Write("sys/class/dmi/id/bios_version", "2.4.1\n");
  folder.Write("sys/class/dmi/id/bios_date", "03/18/2021\n");
  folder.Write("sys/class/dmi/id/sys_vendor", "Acme Computers\n");
  folder.Write("sys/class/dmi/id/product_name", "Workhorse 9000\n");
  // Without this file the machine looks as it does to a user who may not read the serial number.
  if (serialReadable) folder.Write("sys/class/dmi/id/product_serial", "SN-42\n");
  folder.Write("sys/devices/system/cpu/online", "0-3\n");
  std::string cpuinfo;
  for (int cpu = 0; cpu < 4; ++cpu) {
    const std::string n = std::to_string(cpu);
    // Processors 0 and 1 form package 0, and 2 and 3 form package 1. The core numbers start again
    // at 0 in each package, so a core is known only by package and core together. The second
    // package begins at processor 2, hence the LogicalDeviceID CPU2 expected for CPU1.
    const std::string package = std::to_string(cpu / 2);
    const std::string core = std::to_string(cpu % 2);
    folder.Write("sys/devices/system/cpu/cpu" + n + "/topology/physical_package_id",
                 package + "\n");
    folder.Write("sys/devices/system/cpu/cpu" + n + "/topology/core_id", core + "\n");
    // The base frequency is in kHz: 2100000 gives the expected MaxClockSpeed of 2100. The "cpu
    // MHz" line below says 1000.146, the clock of the moment, and must not be taken for it.
    folder.Write("sys/devices/system/cpu/cpu" + n + "/cpufreq/base_frequency", "2100000\n");
    cpuinfo += "processor\t: " + n +
               "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
               "model name\t: Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz\nstepping\t: 7\n"
               "cpu MHz\t\t: 1000.146\nphysical id\t: " +
               package + "\ncore id\t\t: " + core + "\n\n";
  }
  folder.Write("proc/cpuinfo", cpuinfo);
}

// The numbers start at -1, which no test expects, so a field that was not filled in fails its
// check instead of passing as 0.
struct RunT {
  int32_t status = -1;
  std::string tracked;
  int64_t range = -1;
  int64_t position = -1;
};

// Does one complete run on a machine of its own and undoes what it set up for the whole process,
// so that a test can call it several times and compare the results.
RunT RunTracker(bool serialReadable, const std::string& cpu = "") {
  TempMachineFolderC folder;
  WriteMachine(folder, serialReadable, cpu);
  ScopedPlatformC platform(folder.Path());
  env_EnvironmentC environment;
  // Several of these values come back in the expected text: UserDomain and UserName joined as
  // CORP\jdoe, OSComputerDomain as Domain, and the two directories in the operating system's
  // entity. BenchmarkCPU is off so that the clock comes from the machine's files and is the same
  // in each run.
  envtest::Put(&environment, "UserInteractionLevel", "FULL");
  envtest::Put(&environment, "MachineName", "HW-HOST");
  envtest::Put(&environment, "UserDomain", "CORP");
  envtest::Put(&environment, "UserName", "jdoe");
  envtest::Put(&environment, "OSComputerDomain", "corp.example");
  envtest::Put(&environment, "SysDirectory", "C:\\Windows\\system32");
  envtest::Put(&environment, "WinDirectory", "C:\\Windows");
  envtest::Put(&environment, "BenchmarkCPU", "False");
  envtest::Put(&environment, "LibsmbiosCmdLine", kSystemIdToolName);
  envtest::ScopedContextC context(&environment);
  // The name given in LibsmbiosCmdLine must be registered before the tracker runs, as the tool is
  // then answered inside this process. The result tells whether this call added it, and only then
  // is it removed at the end.
  const bool registered = RegisterBuiltInProgram(kSystemIdToolName, SystemIdToolMain);
  // The progress display must exist before the run, since its range and position are part of the
  // result.
  TrkTrackerGUIC* gui = TrkTrackerGUIC::CreateInstance(nullptr, S("Inventory"));
  gui->SetUpProgress();

  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  RunT run;
  {
    TrkTrackMSWHardwareC tracker;
    run.status = tracker.Track(inventory.Get(), nullptr, nullptr);
  }
  // Turned into text here because the inventory is released when this function returns; RunT keeps
  // only strings and numbers.
  for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    run.tracked += Describe(child) + "\n";
  }
  // Read before DestroyInstance, after which gui no longer points to a live object.
  run.range = gui->GetProgress()->GetMaximum();
  run.position = gui->GetProgress()->GetPosition();
  TrkTrackerGUIC::DestroyInstance();
  if (registered) RemoveBuiltInProgram(kSystemIdToolName);
  return run;
}

// Without evidence the attribute is left out altogether and not written empty, as the exact
// comparison demands.
std::string Property(const char* name, const char* value, const char* evidence = nullptr) {
  std::string out = std::string("Property(Name=") + name + " Value=" + value;
  if (evidence != nullptr) out += std::string(" Evidence=") + evidence;
  return out + ")";
}

TEST(TrkTrackHardwareTest, RunOnAMachineFolderAddsItsSystemAndProcessors) {
  // The two packages are alike, so their entities share this tail and differ only in their device
  // names. The counts are per package: two cores and two logical processors, against four logical
  // processors for the whole system.
  const std::string processor =
      "Property(Name=NumberOfCores Value=2 Evidence=CPUID)"
      "Property(Name=NumberOfLogicalProcessors Value=2 Evidence=CPUID)"
      "Property(Name=Description Value=Intel64 Family 6 Model 85 Stepping 7)"
      "Property(Name=Manufacturer Value=GenuineIntel)"
      "Property(Name=MaxClockSpeed Value=2100)"
      "Property(Name=Name Value=Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz)}\n";
  // The entities must come in the order of the tracker's sections: system, operating system, BIOS,
  // processors, then drives. OSLanguage 1031 is the Windows language number of the de_DE set in
  // machine.ini, and the BIOS date 03/18/2021 becomes 20210318 followed by stars.
  const std::string expected =
      "Hardware(Class=Win32_ComputerSystem Name=HW-HOST Evidence=Windows API){" +
      Property("Manufacturer", "Acme Computers") + Property("Model", "Workhorse 9000") +
      Property("Domain", "corp.example") + Property("NumberOfProcessors", "2", "CPUID") +
      Property("NumberOfLogicalProcessors", "4", "CPUID") +
      Property("TotalPhysicalMemory", "17179869184") + Property("UserName", "CORP\\jdoe") +
      "}\n"
      "Hardware(Class=Win32_OperatingSystem Name=Testix Linux 7 Evidence=Windows API){" +
      Property("BuildNumber", "19045") + Property("Caption", "Testix Linux 7") +
      Property("CSName", "HW-HOST") + Property("Name", "Testix Linux 7") +
      Property("OSLanguage", "1031") + Property("ProductType", "1") +
      Property("ServicePackMajorVersion", "0") + Property("ServicePackMinorVersion", "0") +
      Property("SuiteMask", "0") + Property("SystemDirectory", "C:\\Windows\\system32") +
      Property("Version", "10.0.19045") + Property("WindowsDirectory", "C:\\Windows") +
      "}\n"
      "Hardware(Class=Win32_BIOS Name=Default System BIOS Evidence=Windows API){" +
      Property("Manufacturer", "Acme BIOS Inc.") + Property("SerialNumber", "SN-42") +
      Property("ReleaseDate", "20210318******.******+***") +
      Property("SoftwareElementID", "Default System BIOS") + Property("SoftwareElementState", "3") +
      Property("TargetOperatingSystem", "0") + Property("Version", "2.4.1") +
      "}\n"
      "Hardware(Class=Win32_Processor Name=Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz "
      "Evidence=Windows API DeviceID=CPU0 LogicalDeviceID=CPU0){" +
      Property("DeviceID", "CPU0", "CPUID") + Property("LogicalDeviceID", "CPU0", "CPUID") +
      processor +
      "Hardware(Class=Win32_Processor Name=Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz "
      "Evidence=Windows API DeviceID=CPU1 LogicalDeviceID=CPU2){" +
      Property("DeviceID", "CPU1", "CPUID") + Property("LogicalDeviceID", "CPU2", "CPUID") +
      processor +
      // C: has no folder in this machine: no volume, but its entity.
      "Hardware(Class=Win32_LogicalDisk Name=C: Evidence=Windows API){" +
      Property("Caption", "C:") + Property("Description", "Local Fixed Disk") +
      Property("DeviceID", "C:") + Property("DriveType", "3") + Property("Name", "C:") + "}\n";
  RunT run = RunTracker(true);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.tracked, expected);
  // Fourteen steps on a range of 13: the last one is clamped.
  EXPECT_EQ(run.range, 13);
  EXPECT_EQ(run.position, 13);

  // The serial number is root's: without it the BIOS has no "SerialNumber".
  RunT user = RunTracker(false);
  // Searches the text of all entities, which works because nothing but the BIOS would give a
  // serial number on this machine: C: has no volume, and so no VolumeSerialNumber.
  EXPECT_EQ(user.tracked.find("SerialNumber"), std::string::npos);
  // Shows that the run did find the machine; without it, an empty result would pass the check
  // above.
  EXPECT_NE(user.tracked.find(Property("Model", "Workhorse 9000")), std::string::npos);
}

// A run that may use only some of the processors (a container's or a
// service's CPU set), or whose pinning some processors refuse, finds the
// same computer system and processors as a run on all of them.
TEST(TrkTrackHardwareTest, TheProcessorsAreTheSameWhateverProcessorsTheRunMayUse) {
  // The reference run has no limits. It must contain the second package, or the comparisons below
  // could agree on a result that misses it.
  const std::string whole = RunTracker(true).tracked;
  ASSERT_NE(whole.find("LogicalDeviceID=CPU2"), std::string::npos) << whole;
  // The sets leave out a whole package (0 alone, 3 alone), the first logical processor (1-3), or
  // let the pinning fail on the first processor of package 1 (2). The last one joins both limits.
  for (const char* cpu : {"affinity = 0\n", "affinity = 1-3\n", "affinity = 3\n", "pin_fails = 2\n",
                          "affinity = 0-1\npin_fails = 1\n"}) {
    SCOPED_TRACE(cpu);
    EXPECT_EQ(RunTracker(true, cpu).tracked, whole);
  }
}

// Each section refuses a null parent by itself, and so does the whole run, so a caller that uses
// one section alone gets the same error.
TEST(TrkTrackHardwareTest, NullParentsAreRefused) {
  TempMachineFolderC folder;
  WriteMachine(folder, false);
  ScopedPlatformC platform(folder.Path());
  TrkTrackMSWHardwareC tracker;
  EXPECT_EQ(static_cast<uint32_t>(tracker.TrackComputerSystem(nullptr)), 0x80070057u);
  EXPECT_EQ(static_cast<uint32_t>(tracker.TrackOperatingSystem(nullptr)), 0x80070057u);
  EXPECT_EQ(static_cast<uint32_t>(tracker.TrackBios(nullptr)), 0x80070057u);
  EXPECT_EQ(static_cast<uint32_t>(tracker.TrackProcessors(nullptr)), 0x80070057u);
  EXPECT_EQ(static_cast<uint32_t>(tracker.Track(nullptr, nullptr, nullptr)), 0x80070057u);
}

}  // namespace

namespace {

// The computer system and the processors of this machine as a run whose
// thread may use the processors of cpus finds them (in a child given that
// CPU set, with a platform of its own); the clock speeds' values, which
// each measurement gives anew, are left out.
std::optional<std::string> ProcessorsUnder(const std::vector<int>& cpus) {
  // The work happens in a child because a CPU set, a platform and a registered program would
  // otherwise stay with the test process. The first function prepares the child; the text returned
  // by the second is the report.
  return RunInChildForReport(
      geteuid(),
      [&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : cpus) CPU_SET(cpu, &set);
        // Going on without the CPU set would compare two runs on the same processors and prove
        // nothing, so the child ends here. _exit skips the exit handlers and buffered output
        // copied from the parent.
        if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(5);
      },
      [] {
        ScopedPlatformC platform(PlatformC::FromEnvironment());
        env_EnvironmentC environment;
        // Unlike the made machine's runs, this one measures the clock, which is the part that has
        // to run on the processors themselves.
        envtest::Put(&environment, "BenchmarkCPU", "True");
        envtest::Put(&environment, "LibsmbiosCmdLine", kSystemIdToolName);
        envtest::ScopedContextC context(&environment);
        (void)RegisterBuiltInProgram(kSystemIdToolName, SystemIdToolMain);
        RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
        RefPtrM<KVXWYTInventoryEntityI> root;
        // An empty report cannot pass: the caller looks for Win32_Processor in the reference text
        // and compares the others with it.
        if (inventory->GetRootEntity(root.Out()) < 0 || root == nullptr) return std::string();
        {
          TrkTrackMSWHardwareC tracker;
          (void)tracker.TrackComputerSystem(root.Get());
          (void)tracker.TrackProcessors(root.Get());
        }
        std::string text;
        for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
          for (TrkInventoryEntityC* property = child->FirstChild(); property != nullptr;
               property = property->NextSibling()) {
            // Matches any property with ClockSpeed in its name. Only the value is replaced, so the
            // comparison still notices a clock property that is there in one run and absent in the
            // other.
            if (Attr(property, "Name").find("ClockSpeed") != std::string::npos) {
              (void)property->SetAttribute(S("Value"), S("measured"));
            }
          }
          text += Describe(child) + "\n";
        }
        return text;
      });
}

// A run that may use only part of the processors (a container's, a CI
// runner's or a service's CPU set, taskset) finds the same processors as
// one that may use all the test may: their logical processors, cores,
// clock speeds and the first logical processor of each package.
TEST(TrkTrackHardwareTest, TheProcessorsOfThisMachineAreTheSameUnderACpuSet) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A CPU number above what cpu_set_t can hold makes this call fail on Linux, which stops the test
  // here instead of giving it a shortened set.
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> mine;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mine.push_back(cpu);
  }
  // With a single processor, the list without its first element would be an empty set, which
  // sched_setaffinity refuses.
  if (mine.size() < 2) GTEST_SKIP() << "the test may use one processor: no smaller set to give";
  // The reference also comes from a child, with the full set, so that both sides are made in the
  // same way.
  const std::optional<std::string> whole = ProcessorsUnder(mine);
  ASSERT_TRUE(whole.has_value());
  ASSERT_NE(whole->find("Win32_Processor"), std::string::npos) << *whole;
  // The list is in rising order, so these are the lowest processor alone, the highest alone, and
  // all but the lowest. The last two take away the processor that would name the first package.
  // With two processors they are the same set.
  const std::vector<std::vector<int>> smaller = {
      {mine.front()},
      {mine.back()},
      std::vector<int>(mine.begin() + 1, mine.end()),
  };
  for (const std::vector<int>& cpus : smaller) {
    std::string named;
    for (int cpu : cpus) named += " " + std::to_string(cpu);
    SCOPED_TRACE("CPUs" + named);
    const std::optional<std::string> under = ProcessorsUnder(cpus);
    ASSERT_TRUE(under.has_value());
    EXPECT_EQ(*under, *whole);
  }
}

// This machine: one computer system, one operating system, one BIOS and one
// processor per package the topology counts; no child process (the system
// identification tool is answered in the process).
TEST(TrkTrackHardwareTest, RunOnThisMachineHasTheShapeOfItsTopology) {
  env_EnvironmentC environment;
  envtest::Put(&environment, "BenchmarkCPU", "False");
  envtest::Put(&environment, "LibsmbiosCmdLine", kSystemIdToolName);
  envtest::ScopedContextC context(&environment);
  const bool registered = RegisterBuiltInProgram(kSystemIdToolName, SystemIdToolMain);
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  std::string packages;
  {
    // No platform is set in this test, so the tracker reads the real machine.
    TrkTrackMSWHardwareC tracker;
    EXPECT_EQ(tracker.Track(inventory.Get(), nullptr, nullptr), 0);
    packages = std::to_string(GetPackageCount());
  }
  if (registered) RemoveBuiltInProgram(kSystemIdToolName);
  std::string classes;
  std::string counted;
  // Only the class names and the one count are kept, as the other values differ from machine to
  // machine.
  for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    classes += Attr(child, "Class") + " ";
    for (TrkInventoryEntityC* property = child->FirstChild(); property != nullptr;
         property = property->NextSibling()) {
      // The whole name is compared, because NumberOfLogicalProcessors is a different count.
      if (Attr(property, "Name") == "NumberOfProcessors") counted = Attr(property, "Value");
    }
  }
  std::string expected = "Win32_ComputerSystem Win32_OperatingSystem Win32_BIOS ";
  // One processor entity per package and not per core or thread. A count of "0" adds none, and the
  // check below then covers the first three classes only.
  for (int i = 0; i < std::stoi(packages); ++i) expected += "Win32_Processor ";
  // Then the drives: the live drive table has C: alone, a fixed disk.
  EXPECT_EQ(classes.substr(0, expected.size()), expected);
  EXPECT_NE(classes.find("Win32_LogicalDisk "), std::string::npos) << classes;
  EXPECT_EQ(classes.find("Win32_FloppyDrive"), std::string::npos) << classes;
  EXPECT_EQ(counted, packages);
  // The packages the kernel counts.
  std::set<std::string> kernelPackages;
  // Package numbers need not be consecutive, so the distinct texts are counted and not the highest
  // number. A processor without the file, such as a gap in the numbering, is passed over and does
  // not end the loop.
  for (uint32_t cpu = 0; cpu < 64; ++cpu) {
    std::string id;
    if (Platform().Machine().ReadSystemFile(
            "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/physical_package_id",
            &id) == 0) {
      kernelPackages.insert(id);
    }
  }
  // (A machine beyond the topology's limits counts 0.)
  if (!kernelPackages.empty() && packages != "0") {
    EXPECT_EQ(packages, std::to_string(kernelPackages.size()));
  }
}

}  // namespace
