// The drive sections: floppy and CD-ROM drives and logical disks of a
// machine folder with several drive letters, and the disk drives of sysfs
// trees (SATA, NVMe, virtio, a USB stick).
#include <gtest/gtest.h>

#include <string>

#include "os/platform/PlatformC.h"
#include "tests/support/SysfsDevices.h"
#include "tests/support/TempMachineFolderC.h"
#include "tracker/hardware/TrkPhysicalDriveInfo.h"
#include "tracker/hardware/TrkTrackHardwareC.h"
#include "tracker/hardware/tests/HardwareTestSupport.h"

using namespace trktest;

namespace {

// Runs the drive tracking on temporary machine folders and compares the inventory it builds with
// an exact expected text. The two folder tests write their files first, then put a ScopedPlatformC
// over the folder, track into a new Inventory entity and render its children with
// DescribeChildren. Each result is compared as one string, so the order of the tracking calls, of
// the drives and of the properties all count. The last test needs no folder and checks the bus
// names alone. P writes one property of the expected text.
const auto P = PropertyText;

// A: a floppy drive without a disk, C: the system disk, D: a CD-ROM, E: a
// USB stick, R: a RAM disk (no entity), Z: a network share.
void WriteDriveMachine(const TempMachineFolderC& machine) {
  // C: has no type or mount line and is still expected as a fixed disk (DriveType 3) holding the
  // root file system. D: and Z: have 0 bytes free: their expected entities have a Size but no
  // FreeSpace.
  machine.Write("machine.ini",
                "[drives]\n"
                "A = floppy\nA_type = removable\n"
                "C_size = 512110190592\nC_free = 201326592000\n"
                "D = cdrom\nD_type = cdrom\nD_mount = /media/cdrom\n"
                "D_size = 4700372992\nD_free = 0\n"
                "E = stick\nE_type = removable\nE_mount = /media/stick\n"
                "E_size = 30943995904\nE_free = 30000000000\n"
                "R = ram\nR_type = ramdisk\n"
                "Z = share\nZ_type = network\nZ_mount = /mnt/public\n"
                "Z_size = 1099511627776\nZ_free = 0\n");
  // The .keep files only bring the folders behind the drives into being. There is none for floppy,
  // which makes A: a drive without a disk; adding one would change what A: is expected to report.
  for (const char* folder : {"root", "cdrom", "stick", "ram", "share"}) {
    machine.Write(std::string(folder) + "/.keep", "");
  }
  // The third field, the device number, ties a mount to its udev file: 8:17 on /media/stick leads
  // to run/udev/data/b8:17 with the label STICK. The share's 0:50 has no such file, so Z: is
  // expected without a volume name and serial.
  machine.Write("proc/self/mountinfo",
                "27 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                "40 27 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
                "41 27 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
                "42 27 0:50 / /mnt/public rw - cifs //fs01/public rw\n");
  // The volume serial is expected as the first eight digits of the UUID, without dashes and in
  // capitals: 0a1b2c3d-4e5f-... gives 0A1B2C3D, 2023-01-01-00-00 gives 20230101 and ABCD-1234
  // gives ABCD1234.
  machine.Write("run/udev/data/b8:1",
                "E:ID_FS_LABEL=system\nE:ID_FS_UUID=0a1b2c3d-4e5f-6789-abcd-ef0123456789\n");
  machine.Write("run/udev/data/b11:0", "E:ID_FS_LABEL=INSTALL\nE:ID_FS_UUID=2023-01-01-00-00\n");
  machine.Write("run/udev/data/b8:17", "E:ID_FS_LABEL=STICK\nE:ID_FS_UUID=ABCD-1234\n");
}

TEST(TrkTrackDrivesTest, DrivesAndLogicalDisksOfSeveralLetters) {
  TempMachineFolderC machine;
  WriteDriveMachine(machine);
  // Declared after the folder, so it is destroyed before it and the platform never outlives the
  // files it reads.
  ScopedPlatformC platform(machine.Path());
  RefPtrM<TrkInventoryEntityC> root = Make("Inventory");

  // All three calls add to the same root, so their order here is the order of the blocks in the
  // expected text.
  ASSERT_EQ(TrackFloppyDrives(root.Get()), 0);
  ASSERT_EQ(TrackCdromDrives(root.Get()), 0);
  {
    TrkTrackMSWHardwareC tracker;
    ASSERT_EQ(tracker.TrackLogicalDisks(root.Get()), 0);
    // The status is a signed number and the error has its top bit set; the cast lets it be
    // compared with the unsigned literal. The refused call must also leave root as it was, which
    // the comparison below covers.
    EXPECT_EQ(static_cast<uint32_t>(tracker.TrackLogicalDisks(nullptr)), 0x80070057u);
  }
  const std::string floppy =
      P("Caption", "Floppy disc drive") + P("Description", "Floppy disc drive");
  const std::string cdrom = P("Caption", "CD-ROM Disc") + P("Description", "CD-ROM Disc");
  // Leaves the brace open: each use appends its own properties and then the closing brace.
  auto logical = [](const char* drive) {
    return std::string("Hardware(Class=Win32_LogicalDisk Name=") + drive +
           " Evidence=Windows API){" + P("Caption", drive);
  };
  // Within an entity the properties stand in alphabetical order. E: appears twice, once as a
  // floppy drive and once as a logical disk, and R: not at all.
  const std::string expected =
      // Every removable drive is a floppy drive, whatever its medium.
      "Hardware(Class=Win32_FloppyDrive Name=Floppy disc drive Evidence=Windows API){" + floppy +
      P("DeviceID", "A:") + P("Name", "Floppy disc drive") + "}\n" +
      "Hardware(Class=Win32_FloppyDrive Name=Floppy disc drive Evidence=Windows API){" + floppy +
      P("DeviceID", "E:") + P("Name", "Floppy disc drive") + "}\n" +
      "Hardware(Class=Win32_CDROMDrive Name=CD-ROM Disc Evidence=Windows API){" + cdrom +
      P("DeviceID", "D:") + P("Drive", "D:") + P("Id", "D:") + P("Name", "CD-ROM Disc") + "}\n" +
      // No disk in A: nothing of a volume, and no failure.
      logical("A:") + P("Description", "Floppy disc drive") + P("DeviceID", "A:") +
      P("DriveType", "2") + P("Name", "A:") + "}\n" +
      // A serial below 0x10000000 keeps its leading zero.
      logical("C:") + P("Description", "Local Fixed Disk") + P("DeviceID", "C:") +
      P("DriveType", "3") + P("FileSystem", "ext4") + P("FreeSpace", "201326592000") +
      P("Name", "C:") + P("Size", "512110190592") + P("VolumeName", "system") +
      P("VolumeSerialNumber", "0A1B2C3D") + "}\n" + logical("D:") +
      P("Description", "CD-ROM Disc") + P("DeviceID", "D:") + P("DriveType", "5") +
      P("FileSystem", "iso9660") + P("Name", "D:") + P("Size", "4700372992") +
      P("VolumeName", "INSTALL") + P("VolumeSerialNumber", "20230101") + "}\n" + logical("E:") +
      P("Description", "Removable Drive") + P("DeviceID", "E:") + P("DriveType", "2") +
      P("FileSystem", "vfat") + P("FreeSpace", "30000000000") + P("Name", "E:") +
      P("Size", "30943995904") + P("VolumeName", "STICK") + P("VolumeSerialNumber", "ABCD1234") +
      "}\n" + logical("Z:") + P("Description", "Network Connection") + P("DeviceID", "Z:") +
      P("DriveType", "4") + P("FileSystem", "cifs") + P("Name", "Z:") +
      P("ProviderName", "//fs01/public") + P("Size", "1099511627776") + "}\n";
  EXPECT_EQ(DescribeChildren(root.Get()), expected);
}

TEST(TrkTrackDrivesTest, DiskDrivesOfSysfsTrees) {
  TempMachineFolderC machine;
  // The size file counts sectors of 512 bytes, whatever the drive's own sector size: 1953525168 *
  // 512 = 1000204886016, the Size expected below.
  WriteSysfsBlockDevice(machine, "nvme0n1",
                        "../devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1",
                        {{"dev", "259:0"},
                         {"size", "1953525168"},
                         {"device/model", "Samsung SSD 970 EVO Plus 1TB"},
                         {"device/serial", "S4EWNX0N123456A"},
                         {"removable", "0"}});
  WriteSysfsBlockDevice(
      machine, "sda", "../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda",
      {{"dev", "8:0"},
       {"size", "976773168"},
       {"device/model", "WDC WD5000AAKX"},
       {"removable", "0"}});
  // sda has no device/serial file, so its serial number can only come from this udev record, found
  // by the device number 8:0.
  machine.Write("run/udev/data/b8:0", "E:ID_SERIAL_SHORT=WD-WCAYUK123456\n");
  WriteSysfsBlockDevice(
      machine, "sdb",
      "../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb",
      {{"dev", "8:16"}, {"size", "60437492"}, {"device/model", "Ultra Fit"}, {"removable", "1"}});
  // This disk has no device/model, and its serial lies beside size instead of under device. The
  // vendor file is there to prove that its number does not end up in the caption.
  WriteSysfsBlockDevice(machine, "vda", "../devices/pci0000:00/0000:00:02.0/virtio1/block/vda",
                        {{"dev", "254:0"},
                         {"size", "104857600"},
                         {"removable", "0"},
                         {"serial", "vd-7f3c21"},
                         {"device/vendor", "0x1af4"}});
  // A loop device lives under devices/virtual and is no drive. It must not use up a number either:
  // it sorts before nvme0n1, which is still expected as drive 0.
  WriteSysfsBlockDevice(machine, "loop0", "../devices/virtual/block/loop0",
                        {{"dev", "7:0"}, {"size", "8"}});
  ScopedPlatformC platform(machine.Path());
  RefPtrM<TrkInventoryEntityC> root = Make("Inventory");
  ASSERT_EQ(TrackDiskDrives(root.Get()), 0);
  EXPECT_EQ(static_cast<uint32_t>(TrackDiskDrives(nullptr)), 0x80070057u);

  // made counts the disks reported so far and gives the name; index is the drive's own number.
  // They part after a skipped drive: the virtio disk is PHYSICALDRIVE2 with Index 3. An empty
  // model or serial leaves its properties out.
  auto disk = [](int made, int index, const char* model, const char* bus, const char* serial,
                 const char* size) {
    const std::string name = "\\\\.\\PHYSICALDRIVE" + std::to_string(made);
    std::string out = "Hardware(Class=Win32_DiskDrive Name=" + name + " Evidence=Windows API){";
    if (*model != 0) out += P("Caption", model);
    out += P("Description", "Disk drive") + P("DeviceID", name) +
           P("Index", std::to_string(index)) + P("InterfaceType", bus) +
           P("MediaType", "Fixed hard disk media");
    if (*model != 0) out += P("Model", model);
    out += P("Name", name) + P("PhysicalIndex", std::to_string(index));
    if (*serial != 0) out += P("SerialNumber", serial);
    return out + P("Size", size) + "}\n";
  };
  // The USB stick (drive 2) is removable: the virtio disk after it is
  // reported as the third disk with its own index 3, named as virtio
  // names none (never by its PCI vendor number). NVMe's bus number (17)
  // has no name in the descriptor's table.
  EXPECT_EQ(
      DescribeChildren(root.Get()),
      disk(0, 0, "Samsung SSD 970 EVO Plus 1TB", "UNKNOWN", "S4EWNX0N123456A", "1000204886016") +
          disk(1, 1, "WDC WD5000AAKX", "SATA", "WD-WCAYUK123456", "500107862016") +
          disk(2, 3, "Virtio block device", "UNKNOWN", "vd-7f3c21", "53687091200"));
}

TEST(TrkTrackDrivesTest, BusTypeTextsOfTheQuery) {
  struct {
    uint32_t bus;
    // A bus number without a name comes back as its decimal digits, so 17 gives "17" here,
    // although the NVMe disk entity above says UNKNOWN.
    const char* text;
  } cases[] = {{0, "UNKNOWN"}, {7, "USB"}, {11, "SATA"}, {12, "12"}, {17, "17"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bus);
    EXPECT_EQ(TrkStorageBusTypeText(c.bus).ToStdString(), c.text);
  }
}

}  // namespace
