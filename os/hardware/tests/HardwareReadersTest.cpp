// The hardware readers: SMBIOS memory devices, mountinfo, the file-system
// table, disks from sysfs trees (SATA, NVMe, virtio, a USB stick), PCI
// names and identifiers, and the live machine's shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/hardware/HardwareReaders.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "tests/support/SysfsDevices.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// One SMBIOS structure: the formatted part (its first four bytes, the
// header, are filled here) and its strings.
std::string Structure(uint8_t type, std::vector<uint8_t> formatted,
                      const std::vector<std::string>& strings) {
  // The caller passes a vector at least four bytes long, since bytes 0 and 1 are overwritten here,
  // while bytes 2 and 3, the handle, stay as given. The length byte counts only the formatted
  // part, so that part must stay below 256 bytes. A parser adds this length to the record's start
  // to find the strings.
  formatted[0] = type;
  formatted[1] = static_cast<uint8_t>(formatted.size());
  std::string bytes(formatted.begin(), formatted.end());
  for (const std::string& text : strings) bytes += text + '\0';
  // A record without strings still ends in two zero bytes, one from here and one from the next
  // line. With strings, the last one's own terminator is the first of the two: {"Vendor", "1.0"}
  // becomes Vendor, 0, 1.0, 0, 0.
  if (strings.empty()) bytes += '\0';
  bytes += '\0';
  return bytes;
}

// Stores the low byte first, as SMBIOS does, and drops bits above the sixteenth: 3200 (0x0C80)
// becomes 80 0C. Nothing checks the range, so at + 1 must lie inside the vector.
void Put16(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  (*bytes)[at] = static_cast<uint8_t>(value);
  (*bytes)[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A type 17 record of size field sizeField (and extended size).
std::string MemoryDevice(uint32_t sizeField, uint32_t extendedMb = 0) {
  // The formatted part is 0x28 (40) bytes, just long enough for the configured speed at 0x20. The
  // cut-short cases of the test below depend on this length: 0x20 bytes end inside the formatted
  // part, and 0x2C bytes end after "DIMM", before any terminator.
  std::vector<uint8_t> f(0x28, 0);
  Put16(&f, 0x08, 72);
  Put16(&f, 0x0A, 64);
  // The size field has special values. Zero is an empty slot, 0xFFFF is unknown, 0x7FFF sends the
  // reader to the extended size, and a set top bit changes the unit from MB to KB.
  Put16(&f, 0x0C, sizeField);
  f[0x0E] = 0x09;  // DIMM
  // This and the other string fields hold 1-based positions in the list given to Structure at the
  // end, so reordering that list means renumbering them. 3 is the manufacturer, 4 the serial
  // number and 5 the part number.
  f[0x10] = 1;     // "DIMM_A1"
  f[0x11] = 2;     // "BANK 0"
  f[0x12] = 0x1A;  // DDR4
  Put16(&f, 0x15, 3200);
  f[0x17] = 3;
  f[0x18] = 4;
  f[0x1A] = 5;
  // The extended size is a 32-bit count of MB, written as two halves with the low one first. 65536
  // is 0x10000, so the low half is 0 and the high half is 1; a reader that took only the low half
  // would report no capacity.
  Put16(&f, 0x1C, extendedMb & 0xFFFF);
  Put16(&f, 0x1E, extendedMb >> 16);
  Put16(&f, 0x20, 2933);
  // The blanks around the serial number are deliberate: the test expects "0012AB", so the parser
  // has to trim them.
  return Structure(17, f, {"DIMM_A1", "BANK 0", "Acme", "  0012AB  ", "M378A1K43CB2"});
}

TEST(HardwareReadersTest, MemoryDevicesFromSmbios) {
  // A record of another type goes in front of the first case's module, so the parser has to step
  // over both its formatted part and its strings to reach the type 17 record.
  const std::string bios = Structure(0, std::vector<uint8_t>(0x18, 0), {"Vendor", "1.0"});
  const std::string end = Structure(127, std::vector<uint8_t>(4, 0), {});
  // One capacity is listed for each module expected, in table order, and an empty list means no
  // module at all. 0x8000 | 512 reads as 512 KB, or 512 << 10 = 524288 bytes. The 0xFFFF case also
  // has no end marker, so a table that simply runs out still yields its complete records.
  struct {
    const char* name;
    std::string table;
    std::vector<uint64_t> capacities;
  } cases[] = {
      {"size in MB", bios + MemoryDevice(8192) + end, {8192ull << 20}},
      {"size in KB", MemoryDevice(0x8000 | 512) + end, {512ull << 10}},
      {"extended size", MemoryDevice(0x7FFF, 65536) + end, {65536ull << 20}},
      {"an empty slot is not a module",
       MemoryDevice(0) + MemoryDevice(4096) + end,
       {4096ull << 20}},
      {"unknown size: a module without capacity", MemoryDevice(0xFFFF), {0}},
      {"nothing after the end marker", end + MemoryDevice(4096), {}},
      {"a record cut short", MemoryDevice(4096).substr(0, 0x20), {}},
      {"strings without their end", MemoryDevice(4096).substr(0, 0x2C), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MemoryDeviceT> devices = ParseSmbiosMemoryDevices(c.table);
    // A fatal check, because the loop indexes both lists by the same position.
    ASSERT_EQ(devices.size(), c.capacities.size());
    for (size_t i = 0; i < devices.size(); ++i) {
      EXPECT_EQ(devices[i].capacityBytes, c.capacities[i]);
      EXPECT_EQ(devices[i].deviceLocator, "DIMM_A1");
      EXPECT_EQ(devices[i].bankLocator, "BANK 0");
      EXPECT_EQ(devices[i].manufacturer, "Acme");
      EXPECT_EQ(devices[i].serialNumber, "0012AB");
      EXPECT_EQ(devices[i].partNumber, "M378A1K43CB2");
      EXPECT_EQ(devices[i].speed, 3200u);
      EXPECT_EQ(devices[i].configuredSpeed, 2933u);
      EXPECT_EQ(devices[i].totalWidth, 72u);
      EXPECT_EQ(devices[i].dataWidth, 64u);
      EXPECT_EQ(devices[i].memoryType, 0x1Au);
    }
  }
}

TEST(HardwareReadersTest, MountInfoAndFileSystemClasses) {
  // The number of optional fields before the lone "-" varies, with one, none and two in these
  // lines, so the type and source can only be found by looking for the "-". Blanks in paths are
  // written as octal escapes: \040 is 32, a space. The malformed line is dropped without losing
  // the others.
  std::vector<MountT> mounts = ParseMountInfo(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "30 22 0:40 / /mnt/my\\040disk rw - vfat /dev/sdb1 rw\n"
      "31 22 0:41 / /srv/data rw shared:5 master:2 - nfs4 server:/export rw\n"
      "bad line\n");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].majorMinor, "8:1");
  EXPECT_EQ(mounts[0].mountPoint, "/");
  EXPECT_EQ(mounts[0].fsType, "ext4");
  EXPECT_EQ(mounts[1].mountPoint, "/mnt/my disk");
  EXPECT_EQ(mounts[2].fsType, "nfs4");
  EXPECT_EQ(mounts[2].source, "server:/export");
  struct {
    const char* type;
    FileSystemClassE kind;
  } classes[] = {{"ext4", FileSystemClassE::kLocal},     {"xfs", FileSystemClassE::kLocal},
                 {"nfs", FileSystemClassE::kRemote},     {"cifs", FileSystemClassE::kRemote},
                 {"autofs", FileSystemClassE::kRemote},  {"fuse.sshfs", FileSystemClassE::kRemote},
                 {"vfat", FileSystemClassE::kRemovable}, {"iso9660", FileSystemClassE::kOptical},
                 {"tmpfs", FileSystemClassE::kRam},      {"proc", FileSystemClassE::kPseudo},
                 {"cgroup2", FileSystemClassE::kPseudo}};
  for (const auto& c : classes) EXPECT_EQ(ClassifyFileSystem(c.type), c.kind) << c.type;
}

TEST(HardwareReadersTest, VolumeOfAPath) {
  TempMachineFolderC machine;
  // The mounts nest on purpose: /srv/share/inner lies inside /srv/share, and everything lies
  // inside "/". The deepest mount that contains the path has to win.
  machine.Write("proc/self/mountinfo",
                "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                "24 22 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
                "25 22 0:50 / /srv/share rw - cifs //fs/public rw\n"
                "26 22 0:51 / /srv/share/inner rw - tmpfs tmpfs rw\n");
  // The record's name is "b" plus the major:minor pair from the third mountinfo field, which is
  // how a mount finds its UUID and label. The cifs and tmpfs mounts have no record, so their
  // serial is 0 and their label empty.
  machine.Write("run/udev/data/b8:1", "E:ID_FS_UUID=0f3c62f9-28a6-4c4e-9d3d-3a0c5d8a1b2c\n");
  machine.Write("run/udev/data/b8:17", "E:ID_FS_UUID=0A1B-2C3D\nE:ID_FS_LABEL=STICK\n");
  auto fixture = CreateFixtureMachine(machine.Path());
  // The serial is the first eight hex digits of the UUID, dashes left out: 0A1B-2C3D gives
  // 0x0A1B2C3D. The drive types are 2 removable, 3 local, 4 remote and 6 RAM. /media/sticky begins
  // with the text /media/stick but is not below it, so it belongs to "/"; matching has to stop at
  // whole path components.
  struct {
    const char* path;
    const char* mountPoint;
    uint32_t driveType;
    uint32_t serial;
    const char* label;
  } cases[] = {
      {"/", "/", 3, 0x0F3C62F9, ""},
      {"/home/alice", "/", 3, 0x0F3C62F9, ""},
      {"/media/stick", "/media/stick", 2, 0x0A1B2C3D, "STICK"},
      {"/media/sticky", "/", 3, 0x0F3C62F9, ""},
      {"/srv/share/docs", "/srv/share", 4, 0, ""},
      {"/srv/share/inner/x", "/srv/share/inner", 6, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<VolumeT> volume = VolumeOfPath(*fixture, c.path);
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(volume->mount.mountPoint, c.mountPoint);
    EXPECT_EQ(volume->driveType, c.driveType);
    EXPECT_EQ(volume->serial, c.serial);
    EXPECT_EQ(volume->label, c.label);
  }
  // Dereferencing without a check is fine here, because the loop asserted a volume for this same
  // path and would have left the test otherwise.
  EXPECT_EQ(VolumeOfPath(*fixture, "/srv/share/docs")->mount.source, "//fs/public");
  EXPECT_FALSE(VolumeOfPath(*fixture, "relative").has_value());
  // Six hex digits are too few to fill a 32-bit serial, and the result is 0 instead of a partial
  // number.
  EXPECT_EQ(VolumeSerialNumber("ABCD-12"), 0u);
}

// Disks of a sysfs tree: links name the bus, as the kernel's do.
TEST(HardwareReadersTest, WholeDisksFromSysfsTrees) {
  TempMachineFolderC machine;
  const std::string sda = WriteSysfsBlockDevice(
      machine, "sda", "../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda",
      {{"dev", "8:0"},
       {"size", "1000215216"},
       {"device/model", "Samsung SSD 860 "},
       {"device/vendor", "ATA     "},
       {"removable", "0"},
       {"device/rev", "RVT04B6Q"}});
  // A subdirectory holding a file named partition is what makes sda1 count as a partition of sda.
  machine.Write(sda + "/sda1/partition", "1\n");
  WriteSysfsBlockDevice(machine, "nvme0n1",
                        "../devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1",
                        {{"dev", "259:0"},
                         {"size", "2000409264"},
                         {"device/model", "WDC PC SN730"},
                         {"device/serial", "  21010A800123  "},
                         {"removable", "0"},
                         {"queue/logical_block_size", "512"}});
  // This disk has no serial among its sysfs attributes. It comes from the udev record for 252:0
  // written further down, so the two device numbers must match.
  WriteSysfsBlockDevice(machine, "vda", "../devices/pci0000:00/0000:00:04.0/virtio2/block/vda",
                        {{"dev", "252:0"}, {"size", "41943040"}, {"removable", "0"}});
  WriteSysfsBlockDevice(
      machine, "sdb",
      "../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb",
      {{"dev", "8:16"},
       {"size", "60437492"},
       {"device/model", "Ultra Fit"},
       {"device/vendor", "SanDisk "},
       {"removable", "1"}});
  WriteSysfsBlockDevice(machine, "loop0", "../devices/virtual/block/loop0", {{"dev", "7:0"}});
  WriteSysfsBlockDevice(
      machine, "sr0", "../devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0",
      {{"dev", "11:0"},
       {"device/model", "DVD-RW DRU8A"},
       {"device/vendor", "HL-DT-ST"},
       {"size", "0"}});
  machine.Write("run/udev/data/b252:0",
                "S:disk/by-id/virtio-SERIAL\nE:ID_SERIAL_SHORT=VIRTIO-42\n");
  auto fixture = CreateFixtureMachine(machine.Path());
  std::vector<BlockDiskT> found = ReadWholeDisks(*fixture);
  // Six devices were written, but loop0 and sr0 are not whole disks. The rest come back ordered by
  // name, not in the order they were written, and the indexes below rely on that.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].name, "nvme0n1");
  EXPECT_EQ(found[1].name, "sda");
  EXPECT_EQ(found[2].name, "sdb");
  EXPECT_EQ(found[3].name, "vda");
  EXPECT_EQ(found[0].busType, kBusTypeNvme);
  EXPECT_EQ(found[0].serial, "21010A800123");
  // The size attribute counts units of 512 bytes: 2000409264 * 512 = 1024209543168 bytes.
  EXPECT_EQ(found[0].sizeBytes, 2000409264ull * 512);
  EXPECT_EQ(found[1].busType, kBusTypeSata);
  EXPECT_EQ(found[1].model, "Samsung SSD 860");
  EXPECT_EQ(found[1].firmware, "RVT04B6Q");
  EXPECT_FALSE(found[1].removable);
  EXPECT_EQ(found[1].partitions, 1u);
  EXPECT_EQ(found[2].busType, kBusTypeUsb);
  EXPECT_TRUE(found[2].removable);
  // A virtio link names none of the known buses, so the disk is still listed, with an unknown bus
  // type.
  EXPECT_EQ(found[3].busType, kBusTypeUnknown);
  EXPECT_EQ(found[3].serial, "VIRTIO-42");
  // The optical drive reports size 0 and must be listed all the same, as a drive without a disc is
  // still a drive.
  std::vector<BlockDiskT> optical = ReadOpticalDrives(*fixture);
  ASSERT_EQ(optical.size(), 1u);
  EXPECT_EQ(optical[0].model, "DVD-RW DRU8A");
}

TEST(HardwareReadersTest, SmallDecoders) {
  // The explicit length is needed because the page contains zero bytes that would end a C string
  // early. It is 4 header bytes plus 8 of text, and header bytes 2 and 3 give that 8 with the high
  // byte first.
  EXPECT_EQ(SerialFromVpdPage80(std::string("\x00\x80\x00\x08"
                                            "  WD-123",
                                            12)),
            "WD-123");
  EXPECT_EQ(SerialFromVpdPage80(std::string("\x00\x80\x00\x40"
                                            "WD",
                                            6)),
            "WD");  // length past the end
  // The second byte names page 0x83 instead of 0x80, so nothing is decoded. The literal must stay
  // split: joined up, the a and b would be read as further digits of the \x02 escape.
  EXPECT_EQ(SerialFromVpdPage80(std::string("\x00\x83\x00\x02"
                                            "ab",
                                            6)),
            "");
  EXPECT_EQ(PciLocation("0000:00:02.0"), "PCI bus 0, device 2, function 0");
  // The address is in hex and the text in decimal: 3d is 61 and 1f is 31.
  EXPECT_EQ(PciLocation("0000:3d:1f.7"), "PCI bus 61, device 31, function 7");
  EXPECT_EQ(PciLocation("usb1"), "");
  PciDeviceT device;
  device.vendor = 0x8086;
  device.device = 0x1237;
  device.revision = 2;
  EXPECT_EQ(PciHardwareId(device), "PCI\\VEN_8086&DEV_1237&SUBSYS_00000000&REV_02");
  // Device 1237 also appears under vendor 1234, so a lookup that ignored vendor blocks would
  // return the wrong name. The line with two tabs is a subsystem and must not be taken for a
  // device or a vendor.
  const char* ids =
      "# comment\n"
      "1234  Other Corp\n"
      "\t1237  Not this one\n"
      "8086  Intel Corporation\n"
      "\t1111  Something\n"
      "\t\t8086 1111  Subsystem line\n"
      "\t1237  440FX - 82441FX PMC [Natoma]\n"
      "C 03  Display controller\n";
  std::string vendor, name;
  LookupPciNames(ids, 0x8086, 0x1237, &vendor, &name);
  EXPECT_EQ(vendor, "Intel Corporation");
  EXPECT_EQ(name, "440FX - 82441FX PMC [Natoma]");
  // Both strings still hold the previous answers. An unknown device has to clear the name while
  // the vendor, which is known, is still filled in.
  LookupPciNames(ids, 0x8086, 0x9999, &vendor, &name);
  EXPECT_EQ(vendor, "Intel Corporation");
  EXPECT_EQ(name, "");
  EXPECT_TRUE(IsWholeDiskName("sda"));
  EXPECT_TRUE(IsWholeDiskName("nvme0n1"));
  for (const char* name : {"loop3", "ram0", "zram0", "dm-1", "md127", "sr0"}) {
    EXPECT_FALSE(IsWholeDiskName(name)) << name;
  }
  // Only the E: lines with a key count, so "S:x" and "=bad" are left out and two entries remain.
  auto record = ParseUdevRecord("S:x\nE:ID_FS_UUID=1234-ABCD\nE:ID_FS_LABEL=My Disk\nE:=bad\n");
  EXPECT_EQ(record["ID_FS_UUID"], "1234-ABCD");
  EXPECT_EQ(record["ID_FS_LABEL"], "My Disk");
  EXPECT_EQ(record.size(), 2u);
}

TEST(HardwareReadersTest, ScreenModeOfTheFirstConnectedConnector) {
  TempMachineFolderC machine;
  // The fixture is made once, before any file exists, and the calls below see the files as they
  // are added, so the reader must look at the folder anew on each call.
  auto fixture = CreateFixtureMachine(machine.Path());
  EXPECT_FALSE(ReadScreenMode(*fixture).has_value());
  // The card's own directory has no status file and is not a connector; it must be passed over
  // without ending the search.
  machine.Write("sys/class/drm/card0/dev", "226:0\n");
  machine.Write("sys/class/drm/card0-DP-1/status", "disconnected\n");
  machine.Write("sys/class/drm/card0-DP-1/modes", "");
  EXPECT_FALSE(ReadScreenMode(*fixture).has_value());
  machine.Write("sys/class/drm/card0-HDMI-A-1/status", "connected\n");
  machine.Write("sys/class/drm/card0-HDMI-A-1/modes", "2560x1440\n1920x1080\n");
  // Two connectors are now connected. The one on card0 is expected, and of its modes the first
  // line, 2560x1440, not the later 1920x1080.
  machine.Write("sys/class/drm/card1-eDP-1/status", "connected\n");
  machine.Write("sys/class/drm/card1-eDP-1/modes", "1366x768\n");
  std::optional<ScreenModeT> mode = ReadScreenMode(*fixture);
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(mode->width, 2560u);
  EXPECT_EQ(mode->height, 1440u);
  // The modes file says nothing about colour depth, so this value comes from the reader itself.
  EXPECT_EQ(mode->bitsPerPixel, 32u);
}

// The live machine: shapes only.
TEST(HardwareReadersTest, LiveMachineShapes) {
  auto live = CreateLiveMachine();
  for (const BlockDiskT& disk : ReadWholeDisks(*live)) {
    EXPECT_TRUE(IsWholeDiskName(disk.name));
    EXPECT_FALSE(disk.majorMinor.empty()) << disk.name;
  }
  std::vector<NetInterfaceT> interfaces = ReadNetInterfaces(*live);
  // The machine running the test must have at least one network interface; on Linux the loopback
  // interface normally provides it.
  ASSERT_FALSE(interfaces.empty());
  for (size_t i = 1; i < interfaces.size(); ++i) {
    // Strictly rising indexes prove both the order and that no interface is listed twice.
    EXPECT_LT(interfaces[i - 1].index, interfaces[i].index);
  }
  for (const PciDeviceT& device : ReadPciDevices(*live)) {
    EXPECT_NE(device.vendor, 0u) << device.address;
    EXPECT_FALSE(PciLocation(device.address).empty()) << device.address;
  }
}

}  // namespace
