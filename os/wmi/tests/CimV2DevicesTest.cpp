// The device classes of root\cimv2: exact on machine folders, shapes on
// the live machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/wmi/linux/CimV2Devices.h"
#include "os/wmi/linux/CimV2Provider.h"
#include "tests/support/StalledFuseMountC.h"
#include "tests/support/SysfsDevices.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

// Asks CimV2ProviderC for the device classes, on machine folders where exact values are known and
// on the live machine where mostly shapes can be checked. A folder test lays down sysfs, proc and
// udev files, opens the folder as a fixture machine, fetches a class through Instances and reads
// single properties through Text. Text keeps two outcomes apart: "(missing)" when the object has
// no such property, "(null)" when the property is there without a value.
std::string Text(const WmiObjectT& object, std::u16string_view name) {
  const WmiPropertyT* property = object.Find(name);
  if (property == nullptr) return "(missing)";
  return WmiUtf8(WmiScalarText(property->value).value_or(u"(null)"));
}

// A return code other than 0 is recorded as a failure that names the class, but the test runs on
// with whatever objects were added. Callers that index the result therefore assert its size first.
std::vector<WmiObjectT> Instances(const MachineI& machine, std::u16string_view className) {
  CimV2ProviderC provider(machine);
  std::vector<WmiObjectT> objects;
  EXPECT_EQ(provider.Instances(u"root\\cimv2", className, &objects), 0) << WmiUtf8(className);
  return objects;
}

TEST(CimV2DevicesTest, MemoryModulesNeedTheSmbiosTable) {
  TempMachineFolderC machine;
  // The fixture is opened and queried before the table is written, and the same fixture must find
  // it afterwards, so the provider may not remember an earlier absence.
  auto fixture = CreateFixtureMachine(machine.Path());
  // Without a readable table (the live table is root's): no instance, no failure.
  EXPECT_TRUE(Instances(*fixture, u"Win32_PhysicalMemory").empty());
  // One memory device record: type 17, with 0x28 (40) bytes of fixed fields before its strings.
  // Bytes not set below stay 0.
  std::string record(0x28, '\0');
  record[0] = 17;
  record[1] = 0x28;
  // The size is little-endian: 0x00 then 0x20 is 0x2000, or 8192 MB, and 8192 * 1048576 gives the
  // Capacity of 8589934592 expected below.
  record[0x0C] = 0x00;  // 8192 MB
  record[0x0D] = 0x20;
  // Text fields hold a number counted from 1 into the strings after the record: 1 here is "DIMM
  // 0", and 2 at 0x17 is "Acme".
  record[0x10] = 1;
  record[0x17] = 2;
  // The low byte comes first again: 0x80 then 0x0C is 0x0C80, which is 3200.
  record[0x15] = static_cast<char>(0x80);  // 3200
  record[0x16] = 0x0C;
  // The NULs are appended as single characters because one inside a plain literal would cut it
  // short. The second NUL after "Acme" closes the string set. The last record, type 0x7f, ends the
  // table; its literal needs the explicit length 6 for the same reason.
  machine.Write("sys/firmware/dmi/tables/DMI", record + "DIMM 0" + '\0' + "Acme" + '\0' + '\0' +
                                                   std::string("\x7f\x04\x00\x00\x00\x00", 6));
  std::vector<WmiObjectT> modules = Instances(*fixture, u"Win32_PhysicalMemory");
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(Text(modules[0], u"Capacity"), "8589934592");
  EXPECT_EQ(Text(modules[0], u"DeviceLocator"), "DIMM 0");
  EXPECT_EQ(Text(modules[0], u"Manufacturer"), "Acme");
  EXPECT_EQ(Text(modules[0], u"Speed"), "3200");
  EXPECT_EQ(Text(modules[0], u"Tag"), "Physical Memory 0");
  // The serial number field was left 0, which refers to no string, so the property is null rather
  // than empty text.
  EXPECT_EQ(Text(modules[0], u"SerialNumber"), "(null)");
  EXPECT_EQ(
      WmiUtf8(modules[0].RelPath()),
      "Win32_PhysicalMemory.CreationClassName=\"Win32_PhysicalMemory\",Tag=\"Physical Memory 0\"");
}

TEST(CimV2DevicesTest, DisksMountsAndPciDevicesOfAMachineFolder) {
  TempMachineFolderC machine;
  WriteSysfsBlockDevice(
      machine, "sda", "../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda",
      {{"dev", "8:0"},
       {"size", "1000215216"},
       {"device/model", "Samsung SSD 860"},
       {"device/vendor", "ATA"},
       {"removable", "0"}});
  // udev names a block device's record by its major and minor number, so the "8:0" in the disk's
  // dev file leads to b8:0 and its serial number.
  machine.Write("run/udev/data/b8:0", "E:ID_SERIAL_SHORT=S3Z9NB0K123\n");
  machine.Write("proc/self/mountinfo",
                "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                "23 22 0:5 / /proc rw - proc proc rw\n"
                "24 22 8:2 / /boot/efi rw - vfat /dev/sda2 rw\n"
                "25 22 0:50 / /srv rw - nfs4 fs:/export rw\n");
  machine.Write("run/udev/data/b8:1",
                "E:ID_FS_UUID=0f3c62f9-28a6-4c4e-9d3d-3a0c5d8a1b2c\nE:ID_FS_LABEL=root\n");
  machine.Write("run/udev/data/b8:2", "E:ID_FS_UUID=ABCD-1234\n");
  // The class code decides where a PCI device shows up: 0x03.... is a display device and 0x04....
  // a sound device. Both also count as Win32_PnPEntity, hence two of those below.
  WriteSysfsPciDevice(machine, "0000:00:02.0", "0x030000", "0x8086", "0x3e92");
  WriteSysfsPciDevice(machine, "0000:00:1f.3", "0x040300", "0x8086", "0xa348");
  machine.Write("usr/share/misc/pci.ids", "8086  Intel Corporation\n\t3e92  UHD Graphics 630\n");
  auto fixture = CreateFixtureMachine(machine.Path());

  std::vector<WmiObjectT> disks = Instances(*fixture, u"Win32_DiskDrive");
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(Text(disks[0], u"DeviceID"), "\\\\.\\PHYSICALDRIVE0");
  // The vendor "ATA" does not lead the model, unlike the "VMware" of the next test.
  EXPECT_EQ(Text(disks[0], u"Model"), "Samsung SSD 860");
  EXPECT_EQ(Text(disks[0], u"SerialNumber"), "S3Z9NB0K123");
  EXPECT_EQ(Text(disks[0], u"InterfaceType"), "IDE");
  // The sysfs size counts sectors of 512 bytes: 1000215216 * 512 = 512110190592.
  EXPECT_EQ(Text(disks[0], u"Size"), "512110190592");
  EXPECT_EQ(Text(disks[0], u"MediaType"), "Fixed hard disk media");

  std::vector<WmiObjectT> volumes = Instances(*fixture, u"Win32_LogicalDisk");
  // Four mounts give three volumes, since proc is not listed. The order is that of mountinfo, and
  // only "/" gets a drive letter; the others go by their mount point.
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(Text(volumes[0], u"DeviceID"), "C:");
  EXPECT_EQ(Text(volumes[0], u"FileSystem"), "ext4");
  EXPECT_EQ(Text(volumes[0], u"VolumeName"), "root");
  EXPECT_EQ(Text(volumes[0], u"VolumeSerialNumber"), "0F3C62F9");
  EXPECT_EQ(Text(volumes[0], u"DriveType"), "3");
  EXPECT_EQ(Text(volumes[1], u"DeviceID"), "/boot/efi");
  EXPECT_EQ(Text(volumes[1], u"VolumeSerialNumber"), "ABCD1234");
  // 4 is a network drive, where the ext4 root above is 3, a local disk. The mount's source becomes
  // ProviderName.
  EXPECT_EQ(Text(volumes[2], u"DriveType"), "4");
  EXPECT_EQ(Text(volumes[2], u"ProviderName"), "fs:/export");
  // A remote file system is never measured.
  EXPECT_EQ(Text(volumes[2], u"Size"), "(null)");

  std::vector<WmiObjectT> video = Instances(*fixture, u"Win32_VideoController");
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(Text(video[0], u"Name"), "UHD Graphics 630");
  EXPECT_EQ(Text(video[0], u"AdapterCompatibility"), "Intel Corporation");
  EXPECT_EQ(Text(video[0], u"DeviceID"), "VideoController1");
  std::vector<WmiObjectT> sound = Instances(*fixture, u"Win32_SoundDevice");
  ASSERT_EQ(sound.size(), 1u);
  // The slot is written in upper case here: 0000:00:1f.3 in sysfs becomes 0000:00:1F.3.
  EXPECT_EQ(Text(sound[0], u"DeviceID"),
            "PCI\\VEN_8086&DEV_A348&SUBSYS_08691028&REV_02\\0000:00:1F.3");
  EXPECT_EQ(Instances(*fixture, u"Win32_PnPEntity").size(), 2u);
  EXPECT_TRUE(Instances(*fixture, u"Win32_CDROMDrive").empty());
}

TEST(CimV2DevicesTest, DisksNameTheirModelAndSerialWhateverTheBus) {
  // Captured from a KVM guest (virtio, no model, the PCI vendor number as
  // its vendor), an NVMe laptop and a SCSI disk known by its world-wide
  // name alone.
  TempMachineFolderC machine;
  WriteSysfsBlockDevice(machine, "nvme0n1",
                        "../devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1",
                        {{"dev", "259:0"},
                         {"size", "1000215216"},
                         {"device/model", "SAMSUNG MZVLB512HAJQ-000L7              "},
                         {"device/serial", "  S3W8NX0M812345      "}});
  WriteSysfsBlockDevice(machine, "sdb",
                        "../devices/pci0000:00/0000:00:10.0/host2/target2:0:1/2:0:1:0/block/sdb",
                        {{"dev", "8:16"},
                         {"device/model", "Virtual disk    "},
                         {"device/vendor", "VMware  "},
                         {"device/wwid", "naa.6000c29d5b7a1f3e8c2b4d6a0e9f1c23"}});
  WriteSysfsBlockDevice(
      machine, "vda", "../devices/pci0000:00/0000:00:02.0/virtio1/block/vda",
      {{"dev", "254:0"}, {"serial", "956631875243323"}, {"device/vendor", "0x1af4"}});
  auto fixture = CreateFixtureMachine(machine.Path());
  std::vector<WmiObjectT> disks = Instances(*fixture, u"Win32_DiskDrive");
  ASSERT_EQ(disks.size(), 3u);
  struct CaseT {
    const char* model;
    const char* serial;
  };
  // In the order the disks come back: nvme0n1, sdb, vda. Padding is trimmed from model, vendor and
  // serial. A vendor name is put before the model, as in "VMware Virtual disk", but a bare number
  // such as 0x1af4 is not, and virtio without a model gets a fixed name. The world-wide name
  // stands in where no serial exists.
  const CaseT expected[] = {
      {"SAMSUNG MZVLB512HAJQ-000L7", "S3W8NX0M812345"},
      {"VMware Virtual disk", "naa.6000c29d5b7a1f3e8c2b4d6a0e9f1c23"},
      {"Virtio block device", "956631875243323"},
  };
  for (size_t i = 0; i < disks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(disks[i], u"Model"), expected[i].model);
    EXPECT_EQ(Text(disks[i], u"Caption"), expected[i].model);
    EXPECT_EQ(Text(disks[i], u"SerialNumber"), expected[i].serial);
  }
}

// A serial is eight hex digits in upper case or nothing. Hyphens are dropped and a longer UUID is
// cut to its first eight digits, while "ABCD-12" has only six and gives empty text. Leading zeros
// stay.
TEST(CimV2DevicesTest, VolumeSerials) {
  EXPECT_EQ(VolumeSerialFromUdev("ABCD-1234"), "ABCD1234");
  EXPECT_EQ(VolumeSerialFromUdev("0f3c62f9-28a6-4c4e"), "0F3C62F9");
  EXPECT_EQ(VolumeSerialFromUdev("0000-0012"), "00000012");
  EXPECT_EQ(VolumeSerialFromUdev("ABCD-12"), "");
  EXPECT_EQ(VolumeSerialFromUdev(""), "");
}

// A run as root takes the size of no mount of another account's FUSE file
// system, nor of one below it: the size is the file system's to give, and
// a stopped daemon would hold the run. Its own mounts, root's, and those
// of an account's run are measured.
TEST(CimV2DevicesTest, LogicalDisksOfAnotherAccountsFuseMountAreNotMeasured) {
  struct CaseT {
    const char* uid;
    std::vector<std::string> sizes;  // of "/", /home/bob, /home/bob/in, /mnt/own
  };
  const CaseT cases[] = {
      {"0", {"measured", "(null)", "(null)", "measured"}},
      {"1000", {"measured", "measured", "measured", "measured"}},
  };
  // The two cases differ only in the uid the machine claims, so any difference in the sizes comes
  // from who is asking.
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string("uid ") + c.uid);
    TempMachineFolderC machine;
    machine.Write("machine.ini", std::string("[identity]\nuid = ") + c.uid + "\n");
    // The second number on each line is the parent mount. /home/bob/in is plain ext4, but its
    // parent is 40, the FUSE mount of user 1000, and reaching it means passing through that mount.
    // For uid 0 both are null, while /mnt/own with user_id=0 is measured.
    machine.Write("proc/self/mountinfo",
                  "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                  "40 22 0:40 / /home/bob rw - fuse.cloud cloud rw,user_id=1000,group_id=1000\n"
                  "41 40 8:3 / /home/bob/in rw - ext4 /dev/sda3 rw\n"
                  "42 22 0:42 / /mnt/own rw - fuse.cloud cloud rw,user_id=0,group_id=0\n");
    // Writing a file in each creates the mount points inside the machine folder, so that there is
    // a directory to measure.
    for (const char* folder : {"home/bob/in/x", "mnt/own/x"}) machine.Write(folder, "x");
    auto fixture = CreateFixtureMachine(machine.Path());
    std::vector<std::string> sizes;
    for (const WmiObjectT& volume : Instances(*fixture, u"Win32_LogicalDisk")) {
      // The actual numbers depend on the disk the test runs on, so only whether a size was taken
      // is compared.
      sizes.push_back(Text(volume, u"Size") == "(null)" ? "(null)" : "measured");
    }
    EXPECT_EQ(sizes, c.sizes);
  }
}

// The same with a real FUSE mount whose daemon never answers: the list of
// logical disks is made, the mount in it, and nothing waits.
TEST(CimV2DevicesTest, LogicalDisksAreNotHeldByAStoppedFuseDaemon) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempTreeC tree("wy-disks");
  // The mount table shows paths with symbolic links resolved, and DeviceID is compared with this
  // path below, so a temporary folder behind a link would otherwise never match. With a null
  // buffer realpath allocates the result, hence the free.
  char* real = realpath(tree.Root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string mountPoint = std::string(real) + "/fuse";
  free(real);
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  // The work runs in a child because a call stuck on a dead mount cannot be abandoned from within
  // its own process; the parent can stop waiting and fail. Only the returned text comes back, so a
  // reason to skip travels as a "skip: " prefix.
  const ChildAnswerT answer = RunInChildWithin(60, [&]() -> std::string {
    StalledFuseMountC fuse(mountPoint, 1000);
    if (!fuse.Why().empty()) return "skip: " + fuse.Why();
    auto live = CreateLiveMachine();
    std::string report;
    for (const WmiObjectT& volume : Instances(*live, u"Win32_LogicalDisk")) {
      if (Text(volume, u"DeviceID") != mountPoint) continue;
      report += Text(volume, u"FileSystem") + " size " + Text(volume, u"Size") + " free " +
                Text(volume, u"FreeSpace") + "\n";
    }
    return report;
  });
  // Checked before the report is read, since a child that never answered has no report to judge.
  ASSERT_TRUE(answer.answered) << "the list of logical disks waited on the stalled mount";
  if (answer.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << answer.report;
  // The mount must be listed with its file system type and null sizes. An empty report, meaning
  // the mount was left out, fails too.
  EXPECT_EQ(answer.report, "fuse.wytest size (null) free (null)\n");
}

// Shapes on this machine: every class answers, "/" is C:, adapters have
// an index.
TEST(CimV2DevicesTest, LiveMachineShapes) {
  auto live = CreateLiveMachine();
  // A machine may have none of these devices, so the counts are ignored; the check is the return
  // code inside Instances.
  for (std::u16string_view name :
       {u"Win32_PhysicalMemory", u"Win32_DiskDrive", u"Win32_CDROMDrive", u"Win32_VideoController",
        u"Win32_SoundDevice", u"Win32_PnPEntity"}) {
    (void)Instances(*live, name);
  }
  std::vector<WmiObjectT> volumes = Instances(*live, u"Win32_LogicalDisk");
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(Text(volumes[0], u"DeviceID"), "C:");
  EXPECT_NE(Text(volumes[0], u"Size"), "(null)");
  std::vector<WmiObjectT> adapters = Instances(*live, u"Win32_NetworkAdapterConfiguration");
  ASSERT_FALSE(adapters.empty());
  for (const WmiObjectT& adapter : adapters) EXPECT_NE(Text(adapter, u"Index"), "(null)");
}

// The output of a command, "" when it cannot run.
std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  // fread returns a count and ends nothing with a NUL, so exactly n bytes are appended.
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

TEST(CimV2DevicesTest, LiveGatewayIsTheRoutingTablesDefault) {
  // "default via 192.0.2.1 dev eth0 ..." for each IPv4 default route.
  std::string routes = CommandOutput("ip -4 route show default 2>/dev/null");
  std::vector<std::pair<std::string, std::string>> defaults;  // device, gateway
  std::istringstream lines(routes);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, via, dev;
    while (words >> word) {
      if (word == "via") words >> via;
      if (word == "dev") words >> dev;
    }
    // A default route straight onto a link has no "via", so there is no gateway to compare and it
    // is passed over.
    if (!via.empty() && !dev.empty()) defaults.emplace_back(dev, via);
  }
  if (defaults.empty()) GTEST_SKIP() << "no IPv4 default route on this machine (or no ip)";
  auto live = CreateLiveMachine();
  std::vector<WmiObjectT> adapters = Instances(*live, u"Win32_NetworkAdapterConfiguration");
  for (const auto& [device, gateway] : defaults) {
    SCOPED_TRACE(device);
    bool found = false;
    for (const WmiObjectT& adapter : adapters) {
      // Adapters are matched to routes by Caption, which holds the Linux interface name.
      if (Text(adapter, u"Caption") != device) continue;
      found = true;
      const WmiPropertyT* property = adapter.Find(u"DefaultIPGateway");
      ASSERT_NE(property, nullptr);
      // Must hold before element 0 is read below.
      ASSERT_FALSE(property->value.elements.empty());
      EXPECT_EQ(WmiUtf8(WmiScalarText(property->value.elements[0]).value_or(u"")), gateway);
      // Every address has its subnet.
      const WmiPropertyT* addresses = adapter.Find(u"IPAddress");
      const WmiPropertyT* subnets = adapter.Find(u"IPSubnet");
      ASSERT_NE(addresses, nullptr);
      ASSERT_NE(subnets, nullptr);
      EXPECT_EQ(addresses->value.elements.size(), subnets->value.elements.size());
    }
    // Without this, a device missing from the adapters would pass, because the checks in the loop
    // would never run.
    EXPECT_TRUE(found);
  }
}

}  // namespace
