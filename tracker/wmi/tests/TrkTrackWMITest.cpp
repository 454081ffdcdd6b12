// The WMI tracker on machine folders: captured root\cimv2 classes, the
// configuration file's sections and entries, its limits, cancellation and
// the corrections with the program's own disk, processor and BIOS readers
// (on the folder's captured /sys and /proc).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/platform/PlatformC.h"
#include "os/process/BuiltInPrograms.h"
#include "os/status/StatusCodes.h"
#include "os/sysid/SystemIdTool.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TestLogC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "tracker/wmi/TrkTrackWMIC.h"

using namespace trktest;

namespace {

// Two processor packages of two cores; the BIOS serial number as given.
void WriteNativeHardware(const TempMachineFolderC& folder, const std::string& serial) {
  // The reader tests build on this text: one of them appends a section to machine.ini, so the
  // sections written here have to be complete.
  folder.Write("machine.ini", "[machine]\nhost_name = wmi-host\narchitecture = x86_64\n");
  folder.Write("sys/class/dmi/id/bios_vendor", "Acme BIOS Inc.\n");
  folder.Write("sys/class/dmi/id/bios_version", "2.4.1\n");
  // An empty serial leaves the file out altogether, while a serial of blanks is not empty and is
  // written as it stands.
  if (!serial.empty()) folder.Write("sys/class/dmi/id/product_serial", serial + "\n");
  folder.Write("sys/devices/system/cpu/online", "0-3\n");
  std::string cpuinfo;
  // Processors 0 and 1 get package 0, and 2 and 3 get package 1; within a package the core ids are
  // 0 and 1. Each package thus has two cores and two logical processors, and its first logical
  // processor is 0 or 2, which is where the expected CPU0 and CPU2 come from.
  for (int cpu = 0; cpu < 4; ++cpu) {
    const std::string n = std::to_string(cpu);
    const std::string package = std::to_string(cpu / 2);
    folder.Write("sys/devices/system/cpu/cpu" + n + "/topology/physical_package_id",
                 package + "\n");
    folder.Write("sys/devices/system/cpu/cpu" + n + "/topology/core_id",
                 std::to_string(cpu % 2) + "\n");
    // The kernel gives this frequency in kHz, so 2100000 is the 2100 MHz the processor tests
    // expect as MaxClockSpeed.
    folder.Write("sys/devices/system/cpu/cpu" + n + "/cpufreq/base_frequency", "2100000\n");
    // The blank line at the end of each block separates the processors. Family 6, model 85 and
    // stepping 7 come back in the expected Description, and the model name as the native
    // processor's Name.
    cpuinfo += "processor\t: " + n +
               "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
               "model name\t: Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz\nstepping\t: 7\n"
               "physical id\t: " +
               package + "\ncore id\t\t: " + std::to_string(cpu % 2) + "\n\n";
  }
  folder.Write("proc/cpuinfo", cpuinfo);
}

// Native disk drives handed in by the test, as the hardware tracker's
// disk section gives them.
class TestWmiTrackerC : public TrkTrackWMIC {
 public:
  // Has to be filled before Track runs, and the order counts: drives are added in the order they
  // stand here.
  std::vector<std::pair<std::string, std::string>> disks;  // name, model

 protected:
  // Replaces the disk reader, so the outcome depends on the test's list alone. An empty list adds
  // no drive.
  void TrackNativeDiskDrives(KVXWYTInventoryEntityI* parent) override {
    for (const auto& [name, model] : disks) {
      const RefPtrM<KVXWYTInventoryEntityI> disk =
          AddHardwareEntity(parent, S("Win32_DiskDrive"), S(name.c_str()), S("Windows API"));
      (void)AddPropertyEntity(disk.Get(), S("Model"), S(model.c_str()), StringC(), false);
      (void)AddPropertyEntity(disk.Get(), S("Size"), S("1000"), StringC(), false);
    }
  }
};

// One tracker run on a machine folder; the top-level entities described
// one a line.
class WmiRunC {
 public:
  // Sets up a machine with every correction switched on; a test turns off what it does not look
  // at. The hardware files are written first, so a test can add to them before it calls Run.
  explicit WmiRunC(const std::string& serial = "SN-42") {
    WriteNativeHardware(folder_, serial);
    envtest::Put(&environment_, "BenchmarkCPU", "False");
    envtest::Put(&environment_, "LibsmbiosCmdLine", kSystemIdToolName);
    envtest::Put(&environment_, "DetectMultiCore", "True");
    envtest::Put(&environment_, "DetectSerial", "True");
    // Only the path is set. The file exists once a test writes it, and the test of a missing file
    // relies on that.
    envtest::Put(&environment_, "WMIConfigFile", folder_.Path() + "/wmitrack.ini");
  }
  const TempMachineFolderC& Folder() const { return folder_; }
  // Replaces a preference the constructor gave. It has to come before Run, because the tracker
  // reads the preferences when it is made there.
  void Set(const char* name, const std::string& value) { envtest::Put(&environment_, name, value); }

  using DisksT = std::vector<std::pair<std::string, std::string>>;
  // Tracks once and keeps the inventory and the posted codes for the queries below. It can be
  // called again after the folder has changed: inventory and codes start afresh, while the log
  // goes on collecting.
  int32_t Run(const DisksT& disks = {}, bool cancel = false) {
    ScopedPlatformC platform(folder_.Path());
    envtest::ScopedContextC context(&environment_);
    // The result is remembered so that only a registration made by this run is removed at the end;
    // one that was there before stays.
    const bool registered = RegisterBuiltInProgram(kSystemIdToolName, SystemIdToolMain);
    TrkTrackerGUIC::CreateInstance(nullptr, S("Inventory"))->SetUpProgress();
    // Set before tracking starts, so a cancelled run is cancelled from its first check on.
    if (cancel) TrkTrackerGUIC::SetCancelled();
    ErrBufI* errors = getErrBuf(2);
    // The error buffer is not this run's own and may hold earlier entries. Counting from here
    // leaves out what another test, or an earlier Run of the same object, has posted.
    const int32_t before = errors->Count();
    // A new inventory for each run, held in the member because the entities are described after
    // Run has returned.
    inventory_ = RefPtrM<TrkInventoryC>(new TrkInventoryC(nullptr, nullptr, 0));
    // Made in the run's environment, whose preferences it reads.
    TestWmiTrackerC tracker;
    // Must precede Track, which asks for the native drives while it runs.
    tracker.disks = disks;
    const int32_t status = tracker.Track(inventory_.Get(), nullptr, nullptr);
    posted_.clear();
    for (int32_t i = before; i < errors->Count(); ++i) {
      posted_.push_back(errors->GetEntry(static_cast<uint32_t>(i))->GetCode());
    }
    // The cancel flag is static and would otherwise reach the next run or test.
    TrkTrackerGUIC::ClearCancelled();
    TrkTrackerGUIC::DestroyInstance();
    if (registered) RemoveBuiltInProgram(kSystemIdToolName);
    return status;
  }

  // The top-level entities of class (every class when empty), one a line.
  std::string Entities(const std::string& className = std::string()) const {
    // Valid only after Run, which makes the inventory. With no matching entity the result is an
    // empty string, and that is how the tests check that nothing was added.
    std::string out;
    for (TrkInventoryEntityC* child = inventory_->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
      if (className.empty() || Attr(child, "Class") == className) out += Describe(child) + "\n";
    }
    return out;
  }
  // The classes of the top-level entities in order.
  std::string Classes() const {
    std::string out;
    for (TrkInventoryEntityC* child = inventory_->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
      // Each class is followed by a space, the last one too, so the expected strings end in a
      // space.
      out += Attr(child, "Class") + " ";
    }
    return out;
  }
  // Knows the codes of the latest Run only, unlike the log.
  bool WasPosted(uint32_t code) const {
    for (uint32_t posted : posted_) {
      if (posted == code) return true;
    }
    return false;
  }
  // Collects over the whole life of the object. A test that runs twice therefore expects the sum
  // of both runs' messages, as the limit test does with its count of 2.
  CapturedLogC log;

 private:
  TempMachineFolderC folder_;
  env_EnvironmentC environment_;
  RefPtrM<TrkInventoryC> inventory_;
  std::vector<uint32_t> posted_;
};

// Builds the text Describe gives for a property. P("Size", "1000", "Windows API") is
// "Property(Name=Size Value=1000 Evidence=Windows API)"; without evidence that part is left out,
// as for a property that has none of its own.
std::string P(const char* name, const char* value, const char* evidence = nullptr) {
  std::string out = std::string("Property(Name=") + name + " Value=" + value;
  if (evidence != nullptr) out += std::string(" Evidence=") + evidence;
  return out + ")";
}

TEST(TrkTrackWMITest, SectionsAndEntriesChooseInstancesAndProperties) {
  WmiRunC run;
  // With both corrections off, no native processors or serial number mix with the entities
  // expected below.
  run.Set("DetectMultiCore", "False");
  run.Set("DetectSerial", "False");
  // Drive C: has an empty VolumeName and D: a null one. Both are asked for by the second section
  // and neither appears in the result.
  run.Folder().Write("wmi/root/cimv2/Win32_LogicalDisk.json", R"([
    {"DeviceID": "C:", "Name": "C:", "FileSystem": "NTFS", "VolumeName": "",
     "FreeSpace": 1000, "Size": 5000},
    {"DeviceID": "D:", "Name": "D:", "FileSystem": "FAT32", "VolumeName": null, "Size": 100}])");
  // The empty Name makes the entity take its name from Caption. The two dates cover a numeric
  // offset and Z, which come out as -0500 and +0000.
  run.Folder().Write("wmi/root/cimv2/Win32_OperatingSystem.json", R"({
    "Name": "", "Caption": "Windows 10 Pro", "BuildNumber": "19045",
    "InstallDate": "2008-01-15T12:34:56-05:00", "LastBootUpTime": "2008-01-15T12:34:56Z"})");
  // Name and Caption are both empty, so the entity's name stays empty and neither becomes a
  // property, even though the section asks for everything.
  run.Folder().Write("wmi/root/cimv2/Win32_Fan.json",
                     R"({"DeviceID": "fan0", "Name": "", "Caption": "", "Status": "OK"})");
  // The first section picks one instance by path, the second the whole class, so D: is listed
  // twice with different properties. NoSuchProperty adds nothing, and neither does the entry
  // "FileSystem = NTFS", which is not taken as the property FileSystem.
  run.Folder().Write("wmitrack.ini",
                     "; the disks, one by path, all by class\r\n"
                     "[Win32_LogicalDisk.DeviceID=\"D:\"]\r\n"
                     "FileSystem\r\n"
                     "\r\n"
                     "[Win32_LogicalDisk]\r\n"
                     "  VolumeName  \r\n"
                     "Size\r\n"
                     "NoSuchProperty\r\n"
                     "FileSystem = NTFS\r\n"
                     "[Win32_OperatingSystem]\r\n"
                     "InstallDate\r\n"
                     "LastBootUpTime\r\n"
                     "[Win32_Fan]\r\n");
  EXPECT_EQ(run.Run(), 0);
  // Entities come in the order of the sections in the file and, within a section, in the order of
  // the captured instances.
  EXPECT_EQ(run.Entities(),
            "Hardware(Class=Win32_LogicalDisk Name=D: Evidence=WMI){" + P("FileSystem", "FAT32") +
                "}\n"
                "Hardware(Class=Win32_LogicalDisk Name=C: Evidence=WMI){" +
                P("Size", "5000") +
                "}\n"
                "Hardware(Class=Win32_LogicalDisk Name=D: Evidence=WMI){" +
                P("Size", "100") +
                "}\n"
                "Hardware(Class=Win32_OperatingSystem Name=Windows 10 Pro Evidence=WMI){" +
                P("InstallDate", "20080115T123456-0500") +
                P("LastBootUpTime", "20080115T123456+0000") +
                "}\n"
                // No entries: every property of the instance, in its order.
                "Hardware(Class=Win32_Fan Name= Evidence=WMI){" +
                P("DeviceID", "fan0") + P("Status", "OK") + "}\n");
  EXPECT_TRUE(run.log.Has(kMsgTrkWmiConfigFile,
                          "WMI config file is '" + run.Folder().Path() + "/wmitrack.ini'"));
  EXPECT_EQ(run.log.Count(kMsgTrkFinishedHardware), 1);
}

TEST(TrkTrackWMITest, AMissingFileStillMergesTheNativeHardware) {
  WmiRunC run;
  // A missing file is a warning and a posted error, not a failed run: the status is still 0 and
  // the hardware phase finishes.
  EXPECT_EQ(run.Run({{"\\\\.\\PHYSICALDRIVE0", "Disk A"}}), 0);
  const std::string file = run.Folder().Path() + "/wmitrack.ini";
  EXPECT_TRUE(run.log.Has(kMsgTrkWmiConfigMissing,
                          "WARNING: WMI config file '" + file + "' does not exist"));
  EXPECT_TRUE(run.WasPosted(kStatusTrkUnknownError));
  // The test's drive comes first, then one processor entity for each of the two packages.
  EXPECT_EQ(run.Classes(), "Win32_DiskDrive Win32_Processor Win32_Processor ");
  EXPECT_EQ(run.log.Count(kMsgTrkFinishedHardware), 1);
}

TEST(TrkTrackWMITest, WithoutRootCimv2NothingIsDoneAndTheNativeTrackerFollows) {
  // Answer 1: the hardware phase runs the program's own hardware tracker,
  // so nothing of this tracker's, not even its corrections, is added.
  const char* refusals[] = {"denied_namespaces = root\\cimv2", "connect_error = 0x80070005"};
  for (const char* refusal : refusals) {
    SCOPED_TRACE(refusal);
    WmiRunC run;
    // Appended, not written, because machine.ini already holds the machine section from the
    // constructor.
    run.Folder().Append("machine.ini", std::string("[wmi]\n") + refusal + "\n");
    // The class and a section that asks for it are both in place, so the empty inventory can only
    // come from the refused connection.
    run.Folder().Write("wmi/root/cimv2/Win32_Fan.json", R"({"DeviceID": "f", "Status": "OK"})");
    run.Folder().Write("wmitrack.ini", "[Win32_Fan]\nStatus\n");
    // A native drive is handed in as well, to show that the corrections are left out along with
    // the WMI entities.
    EXPECT_EQ(run.Run({{"\\\\.\\PHYSICALDRIVE0", "Disk A"}}), 1);
    EXPECT_EQ(run.Entities(), "");
    EXPECT_EQ(run.log.Count(kMsgTrkStartedHardware), 0);
    EXPECT_EQ(run.log.Count(kMsgTrkFinishedHardware), 0);
  }
}

TEST(TrkTrackWMITest, ListsBeyondTheLimitAreRefused) {
  WmiRunC run;
  run.Set("DetectMultiCore", "False");
  run.Set("DetectSerial", "False");
  run.Folder().Write("wmi/root/cimv2/Win32_Fan.json", R"({"DeviceID": "f", "Status": "OK"})");
  // A section of entries that need more than 32,768 bytes is read as one
  // without entries.
  std::string ini = "[Win32_Fan]\n";
  // Each line is 6 + 6 + 3 characters and a line end, 16 bytes, so 2500 of them make 40,000 bytes,
  // well above 32,768.
  for (int i = 0; i < 2500; ++i) ini += "Status" + std::to_string(100000 + i) + "Pad\n";
  run.Folder().Write("wmitrack.ini", ini);
  EXPECT_EQ(run.Run(), 0);
  // Being read as a section without entries, it gives every property of the fan, DeviceID
  // included, although none of the listed entries names one.
  EXPECT_EQ(run.Entities(), "Hardware(Class=Win32_Fan Name= Evidence=WMI){" + P("DeviceID", "f") +
                                P("Status", "OK") + "}\n");
  EXPECT_EQ(run.log.Count(kMsgTrkWmiConfigInvalid), 1);
  EXPECT_TRUE(run.WasPosted(kStatusTrkUnknownError));

  // Section names of more than 32,768 bytes: no section at all.
  std::string names;
  // The names alone take 25 characters and one to four digits each, 33,690 bytes for all 1200, so
  // they pass the limit even without brackets and line ends.
  for (int i = 0; i < 1200; ++i)
    names += "[Win32_Fan.DeviceID=\"" + std::to_string(i) + "xxxx\"]\n";
  run.Folder().Write("wmitrack.ini", names);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.Entities(), "");
  // One message from each of the two runs. No path above names the fan "f", so an empty inventory
  // would not by itself show that the list was refused; the second message does.
  EXPECT_EQ(run.log.Count(kMsgTrkWmiConfigInvalid), 2);
}

TEST(TrkTrackWMITest, CancellingStopsThePropertiesButNotTheCorrections) {
  WmiRunC run;
  run.Folder().Write("wmi/root/cimv2/Win32_Fan.json", R"({"DeviceID": "f", "Status": "OK"})");
  run.Folder().Write("wmitrack.ini", "[Win32_Fan]\nStatus\n");
  // The cancel status is both returned and posted as an error.
  EXPECT_EQ(run.Run({}, true), kStatusTrackingCancelled);
  EXPECT_TRUE(run.WasPosted(static_cast<uint32_t>(kStatusTrackingCancelled)));
  // The fan's entity is there because it was already made when the cancellation took effect, and
  // the two native processors still follow it.
  EXPECT_EQ(run.Classes(), "Win32_Fan Win32_Processor Win32_Processor ");
  // A cancelled run does not report the hardware phase as finished.
  EXPECT_EQ(run.log.Count(kMsgTrkFinishedHardware), 0);
}

TEST(TrkTrackWMITest, DisksMergeByNameAndTheRestFollowTheLastWmiDisk) {
  WmiRunC run;
  run.Set("DetectMultiCore", "False");
  run.Set("DetectSerial", "False");
  // The raw string holds JSON escapes and the lists below hold C++ escapes. Both stand for the
  // same name with two leading backslashes, which the merge by name needs.
  run.Folder().Write("wmi/root/cimv2/Win32_DiskDrive.json", R"([
    {"DeviceID": "\\\\.\\PHYSICALDRIVE0", "Name": "\\\\.\\PHYSICALDRIVE0", "Model": "WMI A"},
    {"DeviceID": "\\\\.\\PHYSICALDRIVE1", "Name": "\\\\.\\PHYSICALDRIVE1", "Model": "WMI B"}])");
  run.Folder().Write("wmi/root/cimv2/Win32_Fan.json", R"({"DeviceID": "f", "Status": "OK"})");
  run.Folder().Write("wmitrack.ini", "[Win32_DiskDrive]\nModel\n[Win32_Fan]\nStatus\n");
  // PHYSICALDRIVE9 comes first and has no WMI partner; PHYSICALDRIVE1 has one. The order of this
  // list therefore does not decide where a merged drive ends up.
  EXPECT_EQ(run.Run({{"\\\\.\\PHYSICALDRIVE9", "Native Z"}, {"\\\\.\\PHYSICALDRIVE1", "Native B"}}),
            0);
  // PHYSICALDRIVE0 stays although no native drive matches it. PHYSICALDRIVE1 keeps WMI's Model and
  // gains only the missing Size. PHYSICALDRIVE9 is placed after the last WMI disk and before the
  // fan, not at the end of the inventory.
  EXPECT_EQ(run.Entities(),
            "Hardware(Class=Win32_DiskDrive Name=\\\\.\\PHYSICALDRIVE0 Evidence=WMI){" +
                P("Model", "WMI A") + "}\n" +
                "Hardware(Class=Win32_DiskDrive Name=\\\\.\\PHYSICALDRIVE1 Evidence=WMI){" +
                P("Model", "WMI B") + P("Size", "1000", "Windows API") + "}\n" +
                "Hardware(Class=Win32_DiskDrive Name=\\\\.\\PHYSICALDRIVE9 Evidence=Windows "
                "API){" +
                P("Model", "Native Z") + P("Size", "1000") + "}\n" +
                "Hardware(Class=Win32_Fan Name= Evidence=WMI){" + P("Status", "OK") + "}\n");
}

// Processors: WMI's against the native ones (DeviceID CPU0 and CPU1,
// LogicalDeviceID CPU0 and CPU2, MaxClockSpeed 2100).
TEST(TrkTrackWMITest, ProcessorsTakeTheNativeClockAndName) {
  struct CaseT {
    const char* wmiProcessors;  // JSON array
    const char* expected;       // the Win32_Processor entities
  };
  // The native properties WMI lacks move over with the native evidence.
  const std::string merged =
      P("Description", "Intel64 Family 6 Model 85 Stepping 7", "Windows API") +
      P("Manufacturer", "GenuineIntel", "Windows API");
  // The same two properties on an entity that is itself native: its evidence already says "Windows
  // API", so they carry none.
  const std::string native =
      P("Description", "Intel64 Family 6 Model 85 Stepping 7") + P("Manufacturer", "GenuineIntel");
  const std::string xeon = "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz";
  // The limits are 1575 and 2625: 2000 lies within them and 3000 does not. A clock of exactly 2100
  // is still joined by the equal native value. In the first two cases WMI gives a core count, and
  // the second native processor, which has no partner, is not added; in the third it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Within three quarters to five quarters of 2100: the native clock is
      // added as the second opinion.
      {R"([{"DeviceID": "CPU0", "Name": "Xeon", "NumberOfCores": 2, "MaxClockSpeed": 2000}])",
       "Hardware(Class=Win32_Processor Name=Xeon Evidence=WMI){" + P("DeviceID", "CPU0") +
           P("Name", "Xeon") + P("NumberOfCores", "2") + P("MaxClockSpeed", "2000") +
           P("MaxClockSpeedNonWMI", "2100", "Windows API") + P("LogicalDeviceID", "CPU0", "CPUID") +
           P("NumberOfLogicalProcessors", "2", "CPUID") + merged + "}\n"},
      // Far from it: WMI's clock is kept aside and the native one counts.
      {R"([{"DeviceID": "CPU0", "Name": "Xeon", "NumberOfCores": 2, "MaxClockSpeed": 3000}])",
       "Hardware(Class=Win32_Processor Name=Xeon Evidence=WMI){" + P("DeviceID", "CPU0") +
           P("Name", "Xeon") + P("NumberOfCores", "2") + P("MaxClockSpeedWMI", "3000") +
           P("MaxClockSpeed", "2100", "Windows API") + P("LogicalDeviceID", "CPU0", "CPUID") +
           P("NumberOfLogicalProcessors", "2", "CPUID") + merged + "}\n"},
      // An old name gives way to the native one; without cores the
      // processors pair by LogicalDeviceID: WMI's CPU1 has no partner and
      // goes, the native CPU2 follows the last WMI processor kept.
      {R"([{"DeviceID": "CPU0", "Name": "Intel Pentium II Xeon", "MaxClockSpeed": 2100},
          {"DeviceID": "CPU1", "Name": "Other"}])",
       "Hardware(Class=Win32_Processor Name=" + xeon + " Evidence=WMI){" +
           P("MaxClockSpeed", "2100") + P("MaxClockSpeedNonWMI", "2100", "Windows API") +
           P("DeviceID", "CPU0", "CPUID") + P("LogicalDeviceID", "CPU0", "CPUID") +
           P("NumberOfCores", "2", "CPUID") + P("NumberOfLogicalProcessors", "2", "CPUID") +
           merged + P("Name", xeon.c_str(), "Windows API") + "}\n" +
           "Hardware(Class=Win32_Processor Name=" + xeon +
           " Evidence=Windows API DeviceID=CPU1 LogicalDeviceID=CPU2){" +
           P("DeviceID", "CPU1", "CPUID") + P("LogicalDeviceID", "CPU2", "CPUID") +
           P("NumberOfCores", "2", "CPUID") + P("NumberOfLogicalProcessors", "2", "CPUID") +
           native + P("MaxClockSpeed", "2100") + P("Name", xeon.c_str()) + "}\n"},
  };
  for (const auto& [processors, expected] : cases) {
    SCOPED_TRACE(processors);
    WmiRunC run;
    // DetectMultiCore stays on, since the native processors are needed here.
    run.Set("DetectSerial", "False");
    run.Folder().Write("wmi/root/cimv2/Win32_Processor.json", processors);
    run.Folder().Write("wmitrack.ini",
                       "[Win32_Processor]\nDeviceID\nName\nNumberOfCores\nMaxClockSpeed\n");
    EXPECT_EQ(run.Run(), 0);
    // Asks for the processors alone, so other entities would not disturb the comparison.
    EXPECT_EQ(run.Entities("Win32_Processor"), expected);
  }
}

TEST(TrkTrackWMITest, ComputerSystemCountsAreFilledOnlyWhenMissing) {
  WmiRunC run;
  run.Set("DetectSerial", "False");
  // WMI gives one processor and no logical count.
  run.Folder().Write("wmi/root/cimv2/Win32_ComputerSystem.json",
                     R"({"Name": "WMI-HOST", "NumberOfProcessors": 1})");
  run.Folder().Write("wmitrack.ini", "[Win32_ComputerSystem]\nNumberOfProcessors\n");
  EXPECT_EQ(run.Run(), 0);
  // NumberOfProcessors comes out as 2, the number of packages, and NumberOfLogicalProcessors is
  // added as 4 although the section does not ask for it. Neither gets evidence of its own.
  EXPECT_EQ(run.Entities("Win32_ComputerSystem"),
            "Hardware(Class=Win32_ComputerSystem Name=WMI-HOST Evidence=WMI){" +
                P("NumberOfProcessors", "2") + P("NumberOfLogicalProcessors", "4") + "}\n");
}

TEST(TrkTrackWMITest, TheBiosSerialComesFromTheNativeReaderWhenItSaysSomething) {
  struct CaseT {
    const char* serial;
    std::string bios;
  };
  // With a serial that says something, WMI's value is kept as SerialNumberWMI and the native one
  // is put right after it, before Version. With blanks only, WMI's value stays untouched under its
  // own name.
  const CaseT cases[] = {
      {"SN-42", "Hardware(Class=Win32_BIOS Name=B1 Evidence=WMI){" +
                    P("SerialNumberWMI", "To be filled") +
                    P("SerialNumber", "SN-42", "Windows API") + P("Version", "1") + "}\n"},
      {"   ", "Hardware(Class=Win32_BIOS Name=B1 Evidence=WMI){" +
                  P("SerialNumber", "To be filled") + P("Version", "1") + "}\n"},
  };
  for (const CaseT& c : cases) {
    // The quotes make the blank serial visible in a failure message.
    SCOPED_TRACE(std::string("'") + c.serial + "'");
    WmiRunC run(c.serial);
    run.Set("DetectMultiCore", "False");
    // The capture is the same in both cases, so the native serial alone makes the difference.
    run.Folder().Write("wmi/root/cimv2/Win32_BIOS.json",
                       R"({"Name": "B1", "SerialNumber": "To be filled", "Version": "1"})");
    run.Folder().Write("wmitrack.ini", "[Win32_BIOS]\nSerialNumber\nVersion\n");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Entities("Win32_BIOS"), c.bios);
  }
}

}  // namespace

namespace {

// The output of a command line, empty when it cannot run.
std::string CommandOutput(const std::string& command) {
  std::string out;
  // The shell drops the error output, and the exit status is not looked at. A command that is not
  // installed therefore gives an empty string, the same as one with nothing to say.
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  (void)pclose(pipe);
  return out;
}

std::vector<std::string> Words(const std::string& line) {
  // Splits at runs of white space, so columns padded with blanks give no empty words; a blank line
  // gives an empty list.
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The word after key on a line, empty when there is none.
std::string After(const std::vector<std::string>& words, const std::string& key) {
  // The bound i + 1 keeps a key that is the last word from reading past the end. The first match
  // counts: in "default via GATEWAY dev eth0" the key "dev" gives "eth0".
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == key) return words[i + 1];
  }
  return std::string();
}

// The "nameserver" lines of a resolver configuration, in order.
std::vector<std::string> NameServers(const std::string& path) {
  // A file that is missing or cannot be opened yields no lines and so an empty list, which the
  // caller uses to test whether the file has any servers.
  std::ifstream in(path);
  std::vector<std::string> servers;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> words = Words(line);
    if (words.size() >= 2 && words[0] == "nameserver") servers.push_back(words[1]);
  }
  return servers;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// The value of an entity's property, empty when it has none.
std::string PropertyValue(TrkInventoryEntityC* entity, const std::string& name) {
  // The first property of that name counts. A missing property and one with an empty value look
  // the same to the caller.
  for (TrkInventoryEntityC* child = entity->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    if (Attr(child, "Name") == name) return Attr(child, "Value");
  }
  return std::string();
}

// The adapters' gateways, IPv4 masks and DNS servers against what `ip`
// and the resolver configuration say about this machine.
void ExpectTheLiveNetworkConfiguration(TrkInventoryC* inventory) {
  std::map<std::string, std::vector<std::string>> gateways, masks;
  // IPv4 is asked first, so a device with gateways of both families lists the IPv4 one before the
  // IPv6 one, as the inventory is expected to.
  for (const char* family : {"-4", "-6"}) {
    std::istringstream routes(CommandOutput(std::string("ip ") + family + " route show default"));
    for (std::string line; std::getline(routes, line);) {
      const std::vector<std::string> words = Words(line);
      // A default route without "via" leads straight onto a link and has no gateway to record.
      if (!After(words, "via").empty())
        gateways[After(words, "dev")].push_back(After(words, "via"));
    }
  }
  // With -o each address is on one line, the device being the second word. A device with several
  // addresses gets several masks, in the order told.
  std::istringstream addresses(CommandOutput("ip -o -4 addr show"));
  for (std::string line; std::getline(addresses, line);) {
    const std::vector<std::string> words = Words(line);
    const std::string address = After(words, "inet");
    const size_t slash = address.find('/');
    // Has to come before the number is read: without a slash there is no prefix length to convert.
    if (words.size() < 2 || slash == std::string::npos) continue;
    const uint32_t prefix = static_cast<uint32_t>(std::stoul(address.substr(slash + 1)));
    // A prefix of 24 shifts by 8 and gives 255.255.255.0. Prefix 0 is handled apart because
    // shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
    masks[words[1]].push_back(
        std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
        std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF));
  }
  // This returns from the helper only, not from the test that called it; the test makes the call
  // its last step, so nothing runs after the skip.
  if (masks.empty()) GTEST_SKIP() << "`ip` tells no addresses on this machine";
  std::vector<std::string> servers = NameServers("/etc/resolv.conf");
  // Starts as false for an empty list, so a configuration without servers is not taken for the
  // local stub resolver.
  bool stub = !servers.empty();
  for (const std::string& server : servers) stub = stub && server.rfind("127.0.0.5", 0) == 0;
  // When every server is the local stub, the real ones stand in systemd's own file. They replace
  // the stub only if that file names some.
  if (stub && !NameServers("/run/systemd/resolve/resolv.conf").empty()) {
    servers = NameServers("/run/systemd/resolve/resolv.conf");
  }
  int compared = 0;
  for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    if (Attr(child, "Class") != "Win32_NetworkAdapterConfiguration") continue;
    // Caption holds the device name here, which is the key of the masks and gateways gathered
    // above. A device unknown to them is expected to have neither.
    const std::string device = PropertyValue(child, "Caption");
    SCOPED_TRACE(device);
    // The IPv4 masks come first, in the order of the addresses.
    std::istringstream subnets(PropertyValue(child, "IPSubnet"));
    // Takes only as many entries as `ip` told masks for this device; what follows in IPSubnet is
    // not compared. The size is tested before the next entry is read.
    std::vector<std::string> ipv4Masks;
    for (std::string subnet;
         ipv4Masks.size() < masks[device].size() && std::getline(subnets, subnet, ',');) {
      ipv4Masks.push_back(subnet);
    }
    EXPECT_EQ(Joined(ipv4Masks), Joined(masks[device]));
    EXPECT_EQ(PropertyValue(child, "DefaultIPGateway"), Joined(gateways[device]));
    const bool addressed = !masks[device].empty() && device != "lo";
    // systemd-networkd keeps a file for each link it manages, which may name servers of its own.
    // Such adapters are left out of the comparison with the common list.
    if (addressed && !std::ifstream("/run/systemd/netif/links/" + PropertyValue(child, "Index"))) {
      EXPECT_EQ(PropertyValue(child, "DNSServerSearchOrder"), Joined(servers));
    }
    if (addressed) {
      EXPECT_NE(PropertyValue(child, "DHCPEnabled"), "");
      ++compared;
    }
  }
  // Without this, an inventory that had no adapter entity would pass, since the loop would have
  // compared nothing.
  EXPECT_GT(compared, 0) << "no adapter with an address in the inventory";
}

// This machine with the configuration file the program ships: the live
// providers' classes, and processors that carry the native reader's
// identifiers after the merge.
TEST(TrkTrackWMITest, TheShippedFileOnThisMachine) {
  // No machine folder is set up in this test, so the tracker and the native readers work on the
  // live system.
  env_EnvironmentC environment;
  envtest::Put(&environment, "BenchmarkCPU", "False");
  envtest::Put(&environment, "LibsmbiosCmdLine", kSystemIdToolName);
  envtest::Put(&environment, "DetectMultiCore", "True");
  envtest::Put(&environment, "DetectSerial", "True");
  envtest::Put(&environment, "WMIConfigFile", FixturesDir() + "/../../tracker/wmi/wmitrack.ini");
  envtest::ScopedContextC context(&environment);
  const bool registered = RegisterBuiltInProgram(kSystemIdToolName, SystemIdToolMain);
  CapturedLogC log;
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  // Not a status the test accepts, so the check below depends on what Track returns.
  int32_t status = -1;
  {
    // The block ends the tracker's life before the system id tool it may call is unregistered.
    TrkTrackWMIC tracker;
    status = tracker.Track(inventory.Get(), nullptr, nullptr);
  }
  if (registered) RemoveBuiltInProgram(kSystemIdToolName);
  EXPECT_EQ(status, 0);
  // Shows that the path built above leads to a file; a missing one would still give status 0.
  EXPECT_EQ(log.Count(kMsgTrkWmiConfigMissing), 0);
  std::string classes;
  for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    const std::string name = Attr(child, "Class");
    // Records each class once, however many instances it has, which keeps the failure message
    // short.
    if (classes.find(name + " ") == std::string::npos) classes += name + " ";
    const std::string described = Describe(child);
    // Values of the moment are not recorded; the time of the last start is.
    EXPECT_EQ(described.find("FreePhysicalMemory"), std::string::npos);
    if (name == "Win32_OperatingSystem") {
      EXPECT_NE(described.find("Name=LastBootUpTime"), std::string::npos) << described;
    }
    // Only processors from WMI are looked at. The identifier comes from the native reader, so
    // finding it shows that the two were merged.
    if (name == "Win32_Processor" && Attr(child, "Evidence") == "WMI") {
      EXPECT_NE(described.find("Name=LogicalDeviceID"), std::string::npos) << described;
    }
  }
  for (const char* wanted :
       {"Win32_ComputerSystem", "Win32_OperatingSystem", "Win32_BIOS", "Win32_Processor"}) {
    // The space after the name keeps a longer class name that begins the same way from counting as
    // the wanted one.
    EXPECT_NE(classes.find(std::string(wanted) + " "), std::string::npos) << classes;
  }
  // Comes last because it may mark the test as skipped on a machine where `ip` tells nothing.
  ExpectTheLiveNetworkConfiguration(inventory.Get());
}

}  // namespace
