// The set-up API's device lists over sysfs.
#include "os/setupapi/SetupApi.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "os/errors/Win32Error.h"
#include "os/hardware/HardwareReaders.h"
#include "os/hardware/HardwareReadingsC.h"
#include "os/hardware/UsbDevices.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"

namespace {

constexpr GuidT Guid(uint32_t a, uint16_t b, uint16_t c, uint8_t d0, uint8_t d1, uint8_t d2,
                     uint8_t d3, uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7) {
  return GuidT{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}

// The system's classes share their last eight bytes.
constexpr GuidT SystemClass(uint32_t first) {
  return Guid(first, 0xE325, 0x11CE, 0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18);
}

constexpr GuidT kDisplay = SystemClass(0x4D36E968);
constexpr GuidT kMedia = SystemClass(0x4D36E96C);
constexpr GuidT kNet = SystemClass(0x4D36E972);
constexpr GuidT kHdc = SystemClass(0x4D36E96A);
constexpr GuidT kScsiAdapter = SystemClass(0x4D36E97B);
constexpr GuidT kSystem = SystemClass(0x4D36E97D);
constexpr GuidT kDiskDrive = SystemClass(0x4D36E967);
constexpr GuidT kUsb =
    Guid(0x36FC9E60, 0xC465, 0x11CF, 0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
constexpr GuidT kHid =
    Guid(0x745A17A0, 0x74D3, 0x11D0, 0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA);
constexpr GuidT kImage =
    Guid(0x6BDD1FC6, 0x810F, 0x11D0, 0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F);
constexpr GuidT kBluetooth =
    Guid(0xE0CBF06C, 0xCD8B, 0x4647, 0xBB, 0x8A, 0x26, 0x3B, 0x43, 0xF0, 0xF9, 0x74);

struct DeviceListT {
  std::vector<SetupDeviceT> devices;
};

std::string GuidText(const GuidT& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

int Fail(uint32_t error) {
  SetLastError(error);
  return 0;
}

}  // namespace

GuidT SetupClassOfPci(uint32_t classCode) {
  uint32_t base = classCode >> 16, sub = (classCode >> 8) & 0xFF;
  switch (base) {
    case 0x01:
      return sub == 0x01 || sub == 0x06 ? kHdc : kScsiAdapter;
    case 0x02:
      return kNet;
    case 0x03:
      return kDisplay;
    case 0x04:
      return kMedia;
    case 0x0C:
      return sub == 0x03 ? kUsb : kSystem;
    default:
      return kSystem;
  }
}

GuidT SetupClassOfUsb(uint32_t deviceClass, uint32_t interfaceClass) {
  uint32_t kind = deviceClass != 0 ? deviceClass : interfaceClass;
  switch (kind) {
    case 0x01:
      return kMedia;
    case 0x03:
      return kHid;
    case 0x06:
    case 0x0E:
      return kImage;
    case 0x08:
      return kDiskDrive;
    case 0xE0:
      return kBluetooth;
    default:
      return kUsb;
  }
}

std::vector<SetupDeviceT> ReadSetupDevices(const MachineI& machine) {
  std::vector<SetupDeviceT> devices;
  for (const PciDeviceT& pci : PciDevicesOf(machine)) {
    SetupDeviceT device;
    device.classGuid = SetupClassOfPci(pci.classCode);
    device.description = pci.deviceName;
    char shorter[64];
    std::snprintf(shorter, sizeof shorter, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X", pci.vendor,
                  pci.device, pci.subsystemDevice, pci.subsystemVendor);
    char shortest[40];
    std::snprintf(shortest, sizeof shortest, "PCI\\VEN_%04X&DEV_%04X", pci.vendor, pci.device);
    for (const std::string& id :
         {PciHardwareId(pci), std::string(shorter), std::string(shortest)}) {
      device.hardwareIds += id;
      device.hardwareIds.push_back('\0');
    }
    device.hardwareIds.push_back('\0');
    device.service = pci.driver;
    device.manufacturer = pci.vendorName;
    device.location = PciLocation(pci.address);
    devices.push_back(std::move(device));
  }
  for (const UsbDeviceT& usb : UsbDevicesOf(machine)) {
    SetupDeviceT device;
    device.classGuid = SetupClassOfUsb(usb.deviceClass, usb.interfaceClass);
    device.description = usb.productName;
    char full[64];
    std::snprintf(full, sizeof full, "%s&REV_%04X", UsbHardwareId(usb).c_str(), usb.revision);
    for (const std::string& id : {std::string(full), UsbHardwareId(usb)}) {
      device.hardwareIds += id;
      device.hardwareIds.push_back('\0');
    }
    device.hardwareIds.push_back('\0');
    device.service = usb.driver;
    device.manufacturer = usb.manufacturer;
    char location[40];
    std::snprintf(location, sizeof location, "Port_#%04u.Hub_#%04u", usb.port, usb.bus);
    device.location = location;
    devices.push_back(std::move(device));
  }
  return devices;
}

void* SetupDiGetClassDevsA(const GuidT* classGuid, const char* /*enumerator*/, void* /*window*/,
                           uint32_t flags) {
  bool all = (flags & kDigcfAllClasses) != 0;
  if (!all && classGuid == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return kInvalidDeviceList;
  }
  auto* list = new (std::nothrow) DeviceListT;
  if (list == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return kInvalidDeviceList;
  }
  for (SetupDeviceT& device : ReadSetupDevices(Platform().Machine())) {
    if (all || device.classGuid == *classGuid) list->devices.push_back(std::move(device));
  }
  return list;
}

int SetupDiEnumDeviceInfo(void* list, uint32_t index, SpDevInfoDataT* record) {
  if (list == nullptr || list == kInvalidDeviceList) return Fail(kErrorInvalidHandle);
  if (record == nullptr || record->cbSize < sizeof(SpDevInfoDataT)) {
    return Fail(kErrorInvalidUserBuffer);
  }
  auto* devices = static_cast<DeviceListT*>(list);
  if (index >= devices->devices.size()) return Fail(kErrorNoMoreItems);
  record->classGuid = devices->devices[index].classGuid;
  record->devInst = index + 1;
  record->reserved = index;
  return 1;
}

int SetupDiGetDeviceRegistryPropertyA(void* list, SpDevInfoDataT* record, uint32_t property,
                                      uint32_t* valueType, uint8_t* buffer, uint32_t bufferSize,
                                      uint32_t* requiredSize) {
  if (list == nullptr || list == kInvalidDeviceList) return Fail(kErrorInvalidHandle);
  auto* devices = static_cast<DeviceListT*>(list);
  if (record == nullptr || record->cbSize < sizeof(SpDevInfoDataT) ||
      record->reserved >= devices->devices.size()) {
    return Fail(kErrorInvalidParameter);
  }
  const SetupDeviceT& device = devices->devices[record->reserved];
  std::string value;
  uint32_t type = kRegSz;
  switch (property) {
    case kSpdrpDeviceDesc:
      value = device.description;
      break;
    case kSpdrpHardwareId:
      value = device.hardwareIds;
      type = kRegMultiSz;
      break;
    case kSpdrpService:
      value = device.service;
      break;
    case kSpdrpClassGuid:
      value = GuidText(device.classGuid);
      break;
    case kSpdrpMfg:
      value = device.manufacturer;
      break;
    case kSpdrpLocationInformation:
      value = device.location;
      break;
    default:
      break;
  }
  if (value.empty()) return Fail(kErrorInvalidData);
  if (type == kRegSz) value.push_back('\0');
  auto size = static_cast<uint32_t>(value.size());
  if (requiredSize != nullptr) *requiredSize = size;
  if (valueType != nullptr) *valueType = type;
  if (buffer == nullptr || bufferSize < size) return Fail(kErrorInsufficientBuffer);
  std::memcpy(buffer, value.data(), size);
  return 1;
}

int SetupDiDestroyDeviceInfoList(void* list) {
  if (list == nullptr || list == kInvalidDeviceList) return Fail(kErrorInvalidHandle);
  delete static_cast<DeviceListT*>(list);
  return 1;
}

void AddSetupApiStandIns(
    std::map<std::string, std::vector<std::pair<std::string, void*>>>* tables) {
  (*tables)["setupapi"] = {
      {"SetupDiGetClassDevsA", reinterpret_cast<void*>(&SetupDiGetClassDevsA)},
      {"SetupDiEnumDeviceInfo", reinterpret_cast<void*>(&SetupDiEnumDeviceInfo)},
      {"SetupDiGetDeviceRegistryPropertyA",
       reinterpret_cast<void*>(&SetupDiGetDeviceRegistryPropertyA)},
      {"SetupDiDestroyDeviceInfoList", reinterpret_cast<void*>(&SetupDiDestroyDeviceInfoList)},
  };
}
