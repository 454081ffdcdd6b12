// Test helpers: devices in a machine folder as the kernel shows them in
// sysfs. A block device: the device's folder at the place the link text
// names, its attribute files, and sys/block/<name> linking there (the link
// text tells the bus). A PCI device: its attribute files and a driver link.
// A USB device: its attribute files and its first interface.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempMachineFolderC.h"

// link is relative to sys/block ("../devices/.../ata1/.../block/sda");
// files are (name below the device folder, text without line end).
// Returns the device folder below the machine folder.
inline std::string WriteSysfsBlockDevice(
    const TempMachineFolderC& machine, const std::string& name, const std::string& link,
    const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string folder = "sys/" + link.substr(3);
  for (const auto& [file, text] : files) machine.Write(folder + "/" + file, text + "\n");
  std::error_code error;
  std::filesystem::create_directories(machine.Path() + "/sys/block", error);
  std::filesystem::create_directory_symlink(link, machine.Path() + "/sys/block/" + name, error);
  EXPECT_FALSE(error) << "linking sys/block/" << name;
  return folder;
}

// A PCI device at address ("0000:00:02.0") with class, vendor and device
// ("0x030000", "0x8086", "0x3e92"), revision 2, subsystem 1028:0869, and
// a driver link when driver is given.
inline void WriteSysfsPciDevice(const TempMachineFolderC& machine, const std::string& address,
                                const char* cls, const char* vendor, const char* device,
                                const char* driver = nullptr) {
  const std::string base = "sys/bus/pci/devices/" + address + "/";
  machine.Write(base + "class", std::string(cls) + "\n");
  machine.Write(base + "vendor", std::string(vendor) + "\n");
  machine.Write(base + "device", std::string(device) + "\n");
  machine.Write(base + "revision", "0x02\n");
  machine.Write(base + "subsystem_vendor", "0x1028\n");
  machine.Write(base + "subsystem_device", "0x0869\n");
  if (driver != nullptr) {
    machine.Write("sys/bus/pci/drivers/" + std::string(driver) + "/bind", "");
    std::error_code error;
    std::filesystem::create_directory_symlink("../../drivers/" + std::string(driver),
                                              machine.Path() + "/" + base + "driver", error);
    EXPECT_FALSE(error) << "linking the driver of " << address;
  }
}

// A USB device "1-2" (bus 1, port 2) with vendor, product and revision
// ("046d", "0a44", "0112"), its product and manufacturer texts, and the
// class of its first interface ("01" audio).
inline void WriteSysfsUsbDevice(const TempMachineFolderC& machine, const std::string& name,
                                const char* vendor, const char* product, const char* revision,
                                const char* productText, const char* manufacturer,
                                const char* interfaceClass) {
  const std::string base = "sys/bus/usb/devices/" + name + "/";
  machine.Write(base + "idVendor", std::string(vendor) + "\n");
  machine.Write(base + "idProduct", std::string(product) + "\n");
  machine.Write(base + "bcdDevice", std::string(revision) + "\n");
  machine.Write(base + "bDeviceClass", "00\n");
  machine.Write(base + "busnum", name.substr(0, name.find('-')) + "\n");
  machine.Write(base + "product", std::string(productText) + "\n");
  machine.Write(base + "manufacturer", std::string(manufacturer) + "\n");
  machine.Write(base + name + ":1.0/bInterfaceClass", std::string(interfaceClass) + "\n");
}

// A workstation's devices: two displays (the first without a name in
// pci.ids, so without a description), a PCI sound controller, an ISA
// bridge, and a USB headset (an audio interface).
inline void WriteSysfsWorkstationDevices(const TempMachineFolderC& machine) {
  WriteSysfsPciDevice(machine, "0000:00:02.0", "0x030000", "0x1234", "0x1111");
  WriteSysfsPciDevice(machine, "0000:01:00.0", "0x030200", "0x10de", "0x1eb8", "nvidia");
  WriteSysfsPciDevice(machine, "0000:00:1f.3", "0x040300", "0x8086", "0xa348", "snd_hda_intel");
  WriteSysfsPciDevice(machine, "0000:00:1f.0", "0x060100", "0x8086", "0xa306");
  machine.Write(
      "usr/share/misc/pci.ids",
      "10de  NVIDIA Corporation\n\t1eb8  TU104GL [Tesla T4]\n"
      "8086  Intel Corporation\n\ta306  Q370 Chipset LPC\n\ta348  Cannon Lake PCH cAVS\n");
  WriteSysfsUsbDevice(machine, "1-2", "046d", "0a44", "0112", "Headset", "Logitech", "01");
}
