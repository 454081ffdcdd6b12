// Benchmark helper: a machine folder shaped like a desktop's hardware, for
// runs that must meet the costs of one: 32 PCI devices of an Intel
// chipset with an NVIDIA card, NVMe, Wi-Fi and a second network card;
// four disks (NVMe, two SATA, a USB stick) and a DVD writer with their
// partitions and udev records; the mounts of such a machine; and the
// pci.ids text given (the machine's own, which names most of them).
#pragma once

#include <string>

#include "tests/support/SysfsDevices.h"
#include "tests/support/TempMachineFolderC.h"

// Fills the given machine folder with files in the layout of /sys, /run/udev and /proc, so that
// code reading hardware from it finds one consistent computer. The parts refer to each other by
// key: a disk's device path runs through PCI addresses from the table, and the major:minor numbers
// in the disks' dev files come back in the udev file names and the mount table. A change to an
// address or number in one place therefore has to be made in the others too. The disks are written
// before their partitions, because the partition paths start with the folder that writing a disk
// returned.
inline void WriteDesktopMachine(const TempMachineFolderC& machine, const std::string& pciIds) {
  machine.Write("machine.ini", "[machine]\nhost_name = desktop\n[identity]\nuid = 0\n");
  machine.Write("usr/share/misc/pci.ids", pciIds);
  const struct {
    // PCI class code in three bytes: base class, subclass and programming interface. 0x010802
    // reads as 01 mass storage, 08 non-volatile memory, 02 NVMe.
    const char* address;
    const char* cls;
    const char* vendor;
    const char* device;
    // Null in the rows that name no driver, such as the host bridge at 00:00.0; it is handed on as
    // null, not as an empty string.
    const char* driver;
  } pci[] = {
      {"0000:00:00.0", "0x060000", "0x8086", "0x3e30", nullptr},
      {"0000:00:01.0", "0x060400", "0x8086", "0x1901", "pcieport"},
      {"0000:00:02.0", "0x030000", "0x8086", "0x3e92", "i915"},
      {"0000:00:08.0", "0x088000", "0x8086", "0x1911", nullptr},
      {"0000:00:12.0", "0x118000", "0x8086", "0xa379", "intel_pch_thermal"},
      {"0000:00:14.0", "0x0c0330", "0x8086", "0xa36d", "xhci_hcd"},
      {"0000:00:14.2", "0x050000", "0x8086", "0xa36f", nullptr},
      {"0000:00:15.0", "0x0c8000", "0x8086", "0xa368", "intel-lpss"},
      {"0000:00:15.1", "0x0c8000", "0x8086", "0xa369", "intel-lpss"},
      {"0000:00:16.0", "0x078000", "0x8086", "0xa360", "mei_me"},
      {"0000:00:17.0", "0x010601", "0x8086", "0xa352", "ahci"},
      {"0000:00:1b.0", "0x060400", "0x8086", "0xa340", "pcieport"},
      {"0000:00:1b.4", "0x060400", "0x8086", "0xa32c", "pcieport"},
      {"0000:00:1c.0", "0x060400", "0x8086", "0xa338", "pcieport"},
      {"0000:00:1c.4", "0x060400", "0x8086", "0xa33c", "pcieport"},
      {"0000:00:1c.5", "0x060400", "0x8086", "0xa33d", "pcieport"},
      {"0000:00:1d.0", "0x060400", "0x8086", "0xa330", "pcieport"},
      {"0000:00:1f.0", "0x060100", "0x8086", "0xa305", nullptr},
      {"0000:00:1f.3", "0x040300", "0x8086", "0xa348", "snd_hda_intel"},
      {"0000:00:1f.4", "0x0c0500", "0x8086", "0xa323", "i801_smbus"},
      {"0000:00:1f.5", "0x0c8000", "0x8086", "0xa324", "intel-spi"},
      {"0000:00:1f.6", "0x020000", "0x8086", "0x15bc", "e1000e"},
      {"0000:01:00.0", "0x030000", "0x10de", "0x1e87", "nvidia"},
      {"0000:01:00.1", "0x040300", "0x10de", "0x10f8", "snd_hda_intel"},
      {"0000:01:00.2", "0x0c0330", "0x10de", "0x1ad8", "xhci_hcd"},
      {"0000:01:00.3", "0x0c8000", "0x10de", "0x1ad9", "nvidia-gpu"},
      {"0000:02:00.0", "0x010802", "0x144d", "0xa808", "nvme"},
      {"0000:03:00.0", "0x028000", "0x8086", "0x2723", "iwlwifi"},
      {"0000:04:00.0", "0x020000", "0x10ec", "0x8168", "r8169"},
      {"0000:05:00.0", "0x0c0330", "0x1b21", "0x2142", "xhci_hcd"},
      {"0000:06:00.0", "0x010601", "0x1b21", "0x0612", "ahci"},
      {"0000:07:00.0", "0x0c0010", "0x1106", "0x3044", "firewire_ohci"},
  };
  for (const auto& device : pci) {
    WriteSysfsPciDevice(machine, device.address, device.cls, device.vendor, device.device,
                        device.driver);
  }
  // The path hangs the disk under 0000:00:17.0, the ahci row above. sysfs counts size in 512-byte
  // units whatever the logical block size, so 1953525168 is 1,000,204,886,016 bytes. Model and
  // vendor keep the fixed widths of SCSI inquiry data, 16 and 8 characters, hence the trailing
  // spaces.
  const std::string sda = WriteSysfsBlockDevice(
      machine, "sda", "../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda",
      {{"dev", "8:0"},
       {"size", "1953525168"},
       {"removable", "0"},
       {"queue/logical_block_size", "512"},
       {"device/model", "Samsung SSD 860 "},
       {"device/vendor", "ATA     "},
       {"device/rev", "RVT04B6Q"}});
  // Each sd disk has 16 minors under major 8, so the second disk is 8:16 and its first partition
  // 8:17, the number the mount table uses.
  const std::string sdb = WriteSysfsBlockDevice(
      machine, "sdb", "../devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdb",
      {{"dev", "8:16"},
       {"size", "7814037168"},
       {"removable", "0"},
       {"queue/logical_block_size", "512"},
       {"device/model", "WDC WD40EZRZ-00G"},
       {"device/vendor", "ATA     "},
       {"device/rev", "0A80"}});
  // The path passes the bridge 00:1d.0 and then the controller 02:00.0, both in the table. The
  // serial number is a sysfs attribute here, while the sd disks get theirs from the udev records.
  const std::string nvme = WriteSysfsBlockDevice(
      machine, "nvme0n1", "../devices/pci0000:00/0000:00:1d.0/0000:02:00.0/nvme/nvme0/nvme0n1",
      {{"dev", "259:0"},
       {"size", "1000215216"},
       {"removable", "0"},
       {"queue/logical_block_size", "512"},
       {"device/model", "Samsung SSD 970 EVO Plus 1TB"},
       {"device/serial", "S4EWNX0R123456A"},
       {"device/firmware_rev", "2B2QEXM7"}});
  // Attached through the USB controller at 00:14.0, and marked removable, unlike the three disks
  // before it.
  WriteSysfsBlockDevice(
      machine, "sdc",
      "../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdc",
      {{"dev", "8:32"},
       {"size", "60437492"},
       {"removable", "1"},
       {"device/model", "Ultra Fit"},
       {"device/vendor", "SanDisk "}});
  // Size 0 with removable set describes a drive with no disc in it; major 11 is that of SCSI
  // CD-ROM devices.
  WriteSysfsBlockDevice(
      machine, "sr0", "../devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sr0",
      {{"dev", "11:0"},
       {"size", "0"},
       {"removable", "1"},
       {"device/model", "DVD-RW DRU8A"},
       {"device/vendor", "HL-DT-ST"}});
  // std::pair deduces const char* for the literals, so names of different lengths still give one
  // pair type, which the braced list needs.
  for (const auto& [folder, part] : {std::pair{nvme, "nvme0n1p1"}, std::pair{nvme, "nvme0n1p2"},
                                     std::pair{sda, "sda1"}, std::pair{sdb, "sdb1"}}) {
    // In sysfs a partition is a subfolder of its disk that holds a file named partition.
    machine.Write(folder + "/" + part + "/partition", "1\n");
  }
  // udev names a block device's record b, then major:minor, so b8:0 belongs to sda; lines starting
  // with E: hold its properties.
  machine.Write("run/udev/data/b8:0", "E:ID_SERIAL_SHORT=S3Z9NB0K123456X\nE:ID_BUS=ata\n");
  machine.Write("run/udev/data/b8:16", "E:ID_SERIAL_SHORT=WD-WCC7K1234567\nE:ID_BUS=ata\n");
  machine.Write("run/udev/data/b8:32", "E:ID_SERIAL_SHORT=4C530001230914114092\nE:ID_BUS=usb\n");
  // Records of partitions carry file system properties instead of a serial number; 259:1 is the
  // one mounted at /boot/efi below.
  machine.Write("run/udev/data/b259:1", "E:ID_FS_UUID=ABCD-1234\nE:ID_FS_TYPE=vfat\n");
  machine.Write("run/udev/data/b259:2",
                "E:ID_FS_UUID=0f3c62f9-28a6-4c4e-9d3d-3a0c5d8a1b2c\nE:ID_FS_LABEL=root\n");
  machine.Write("run/udev/data/b8:1",
                "E:ID_FS_UUID=5e1a9c44-7d2b-4f7e-8a65-0c1d2e3f4a5b\nE:ID_FS_LABEL=data\n");
  // Fields are mount id, parent id, major:minor, root, mount point and options, then after the
  // dash the type, source and superblock options. The third field leads to the udev record: /home
  // is on 8:1, whose record b8:1 gives the label data. Parent ids must name an existing mount: 30
  // lies under 26, which is /run.
  machine.Write("proc/self/mountinfo",
                "22 1 259:2 / / rw,relatime - ext4 /dev/nvme0n1p2 rw\n"
                "23 22 0:5 / /proc rw - proc proc rw\n"
                "24 22 0:21 / /sys rw - sysfs sysfs rw\n"
                "25 22 0:6 / /dev rw - devtmpfs udev rw\n"
                "26 22 0:24 / /run rw - tmpfs tmpfs rw\n"
                "27 22 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw\n"
                "28 22 8:1 / /home rw - ext4 /dev/sda1 rw\n"
                "29 22 8:17 / /srv/media rw - ext4 /dev/sdb1 rw\n"
                "30 26 0:45 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                "31 22 8:33 / /media/alice/USB rw - vfat /dev/sdc1 rw\n");
}
