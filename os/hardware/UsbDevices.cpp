// USB devices from sysfs.
#include "os/hardware/UsbDevices.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "os/hardware/HardwareReaders.h"
#include "os/hardware/PciNames.h"
#include "os/machine/MachineI.h"
#include "os/registry/RegHardware.h"

namespace {

std::string Text(const MachineI& machine, const std::string& path) {
  std::string raw;
  return machine.ReadSystemFile(path, &raw, 4096) == 0 ? SysfsText(raw) : std::string();
}

uint32_t Number(const MachineI& machine, const std::string& path, int base) {
  std::string text = Text(machine, path);
  uint32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, base);
  return value;
}

}  // namespace

std::string UsbHardwareId(const UsbDeviceT& device) {
  char text[48];
  std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X", device.vendor, device.product);
  return text;
}

std::vector<UsbDeviceT> ReadUsbDevices(const MachineI& machine) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(machine.SystemPath("sys/bus/usb/devices").c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      // Interfaces ("1-1:1.0") are parts of their device.
      if (name[0] != '.' && name.find(':') == std::string::npos) names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<UsbDeviceT> devices;
  for (const std::string& name : names) {
    const std::string base = "sys/bus/usb/devices/" + name + "/";
    UsbDeviceT device;
    device.name = name;
    device.vendor = Number(machine, base + "idVendor", 16);
    device.product = Number(machine, base + "idProduct", 16);
    device.revision = Number(machine, base + "bcdDevice", 16);
    device.deviceClass = Number(machine, base + "bDeviceClass", 16);
    device.bus = Number(machine, base + "busnum", 10);
    size_t dot = name.find_last_of(".-");
    if (dot != std::string::npos)
      std::from_chars(name.data() + dot + 1, name.data() + name.size(), device.port);
    device.manufacturer = Text(machine, base + "manufacturer");
    device.productName = Text(machine, base + "product");
    std::string first = name.substr(0, 3) == "usb" ? name.substr(3) + "-0:1.0" : name + ":1.0";
    device.interfaceClass = Number(machine, base + first + "/bInterfaceClass", 16);
    char target[4096];
    ssize_t length =
        readlink(machine.SystemPath(base + first + "/driver").c_str(), target, sizeof target - 1);
    if (length > 0) {
      std::string driver(target, static_cast<size_t>(length));
      size_t slash = driver.rfind('/');
      device.driver = slash == std::string::npos ? driver : driver.substr(slash + 1);
    }
    devices.push_back(std::move(device));
  }
  // usb.ids has pci.ids' form: one pass names the devices that name
  // themselves no maker or product.
  PciNamesC idNames;
  bool wanted = false;
  for (const UsbDeviceT& device : devices) {
    if (!device.manufacturer.empty() && !device.productName.empty()) continue;
    idNames.Want(device.vendor, device.product);
    wanted = true;
  }
  if (!wanted) return devices;
  ReadIdNames(machine, {"usr/share/misc/usb.ids", "usr/share/hwdata/usb.ids"}, &idNames);
  for (UsbDeviceT& device : devices) {
    std::string vendorName, productName;
    idNames.Names(device.vendor, device.product, &vendorName, &productName);
    if (device.manufacturer.empty()) device.manufacturer = vendorName;
    if (device.productName.empty()) device.productName = productName;
  }
  return devices;
}
