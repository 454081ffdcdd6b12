// USB devices of /sys/bus/usb/devices (the devices themselves, not their
// interfaces), named from usb.ids when they give no product text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MachineI;

struct UsbDeviceT {
  std::string name;                                // "1-1.2", "usb1" for a root hub
  uint32_t vendor = 0, product = 0, revision = 0;  // idVendor, idProduct, bcdDevice
  uint32_t deviceClass = 0;                        // bDeviceClass
  uint32_t interfaceClass = 0;                     // bInterfaceClass of the first interface
  uint32_t bus = 0, port = 0;                      // busnum, the last port of the device path
  std::string manufacturer, productName;
  std::string driver;  // of the first interface
};

// "USB\VID_046D&PID_C52B"
std::string UsbHardwareId(const UsbDeviceT& device);
// The devices in bus order (name order).
std::vector<UsbDeviceT> ReadUsbDevices(const MachineI& machine);
