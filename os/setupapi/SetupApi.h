// "setupapi.dll": the four device-list functions of the Windows set-up API
// over the PCI devices (/sys/bus/pci/devices) and then the USB devices
// (/sys/bus/usb/devices) of the machine, in bus order.
//
// Each device has the Windows setup class of its PCI or USB class (display
// {4D36E968-...}, media {4D36E96C-...}, ...), a description and
// manufacturer from the device or pci.ids/usb.ids, hardware identifiers in
// the Windows form ("PCI\VEN_8086&DEV_1237&SUBSYS_00000000&REV_02" and the
// shorter forms, a multi-string), the kernel driver as service, and a
// location ("PCI bus 0, device 2, function 0"; "Port_#0002.Hub_#0001").
// No device has a friendly name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/GuidT.h"

class MachineI;

// The device information record, 28 bytes as the 32-bit agent passes it.
struct SpDevInfoDataT {
  uint32_t cbSize;
  GuidT classGuid;
  uint32_t devInst;
  uint32_t reserved;
};

inline constexpr uint32_t kDigcfPresent = 0x2;
inline constexpr uint32_t kDigcfAllClasses = 0x4;
inline constexpr uint32_t kSpdrpDeviceDesc = 0x00;
inline constexpr uint32_t kSpdrpHardwareId = 0x01;
inline constexpr uint32_t kSpdrpService = 0x04;
inline constexpr uint32_t kSpdrpClassGuid = 0x08;
inline constexpr uint32_t kSpdrpMfg = 0x0B;
inline constexpr uint32_t kSpdrpFriendlyName = 0x0C;
inline constexpr uint32_t kSpdrpLocationInformation = 0x0D;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegMultiSz = 7;

// INVALID_HANDLE_VALUE.
inline void* const kInvalidDeviceList = reinterpret_cast<void*>(~uintptr_t{0});

// The devices of the class (or of every class with DIGCF_ALLCLASSES); the
// invalid handle (ERROR_INVALID_PARAMETER) without either.
void* SetupDiGetClassDevsA(const GuidT* classGuid, const char* enumerator, void* window,
                           uint32_t flags);
// 1 with the record of device index (its size field must be 28 or more);
// 0 with ERROR_NO_MORE_ITEMS (259) past the end, ERROR_INVALID_USER_BUFFER
// (1784) for a smaller size field, ERROR_INVALID_HANDLE (6).
int SetupDiEnumDeviceInfo(void* list, uint32_t index, SpDevInfoDataT* record);
// 1 with the property in buffer (texts NUL-terminated, the hardware
// identifiers a multi-string); 0 with ERROR_INSUFFICIENT_BUFFER (122) and
// the size needed in *requiredSize when buffer is too small (or null),
// ERROR_INVALID_DATA (13) when the device has no such property.
int SetupDiGetDeviceRegistryPropertyA(void* list, SpDevInfoDataT* record, uint32_t property,
                                      uint32_t* valueType, uint8_t* buffer, uint32_t bufferSize,
                                      uint32_t* requiredSize);
int SetupDiDestroyDeviceInfoList(void* list);

// One device with its properties (empty: the device has none).
struct SetupDeviceT {
  GuidT classGuid{};
  std::string description;
  std::string hardwareIds;  // a multi-string: each identifier NUL-terminated, one more NUL
  std::string service;
  std::string manufacturer;
  std::string location;
};
std::vector<SetupDeviceT> ReadSetupDevices(const MachineI& machine);
// The setup class of a PCI class code (0x030000) and of a USB device.
GuidT SetupClassOfPci(uint32_t classCode);
GuidT SetupClassOfUsb(uint32_t deviceClass, uint32_t interfaceClass);

// Adds "setupapi" to the library stand-ins.
void AddSetupApiStandIns(std::map<std::string, std::vector<std::pair<std::string, void*>>>* tables);
