// The hardware of one run, each source read once.
#include "os/hardware/HardwareReadingsC.h"

#include "os/platform/PlatformC.h"

// The mutex stays held through the read, so a second thread asking meanwhile waits and then takes
// the first one's result. The optional, not an empty list, marks the read as done: a machine
// without PCI devices is not read again. Once set, pci_ is not assigned again, so the returned
// reference holds as long as this object.
const std::vector<PciDeviceT>& HardwareReadingsC::PciDevices() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!pci_) pci_ = ReadPciDevices(machine_);
  return *pci_;
}

const std::vector<UsbDeviceT>& HardwareReadingsC::UsbDevices() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!usb_) usb_ = ReadUsbDevices(machine_);
  return *usb_;
}

// Expects the caller to hold mutex_, and must not lock it itself because std::mutex is not
// recursive. wholeDisks_ stands for both lists, which are set together.
void HardwareReadingsC::ReadBlockDevices() {
  if (wholeDisks_) return;
  wholeDisks_.emplace();
  opticalDrives_.emplace();
  ReadBlockDisks(machine_, &*wholeDisks_, &*opticalDrives_);
}

const std::vector<BlockDiskT>& HardwareReadingsC::WholeDisks() {
  std::lock_guard<std::mutex> guard(mutex_);
  ReadBlockDevices();
  return *wholeDisks_;
}

const std::vector<BlockDiskT>& HardwareReadingsC::OpticalDrives() {
  std::lock_guard<std::mutex> guard(mutex_);
  ReadBlockDevices();
  return *opticalDrives_;
}

// Members are initialised in their declared order, so readings_ is complete before its address is
// lent.
ScopedHardwareReadingsC::ScopedHardwareReadingsC(PlatformC& platform)
    : platform_(platform),
      readings_(platform.Machine()),
      previous_(platform.LendHardwareReadings(&readings_)) {}

// This body runs before readings_ is destroyed, so the platform has the earlier pointer back
// first. Nested scopes must end in reverse order, or a pointer to dead readings would be put back.
ScopedHardwareReadingsC::~ScopedHardwareReadingsC() {
  (void)platform_.LendHardwareReadings(previous_);
}

namespace {

// What the readings lent to the process's platform hold, through held,
// when they are of machine; else what read gives now.
template <typename T>
std::vector<T> FromReadings(const MachineI& machine,
                            const std::vector<T>& (HardwareReadingsC::*held)(),
                            std::vector<T> (*read)(const MachineI&)) {
  HardwareReadingsC* readings = Platform().HardwareReadings();
  // Machines are compared by address, not content. The return copies the list, so the caller's
  // vector does not depend on the readings' lifetime.
  if (readings != nullptr && &readings->Machine() == &machine) return (readings->*held)();
  return read(machine);
}

}  // namespace

std::vector<PciDeviceT> PciDevicesOf(const MachineI& machine) {
  return FromReadings(machine, &HardwareReadingsC::PciDevices, &ReadPciDevices);
}

std::vector<UsbDeviceT> UsbDevicesOf(const MachineI& machine) {
  return FromReadings(machine, &HardwareReadingsC::UsbDevices, &ReadUsbDevices);
}

std::vector<BlockDiskT> WholeDisksOf(const MachineI& machine) {
  return FromReadings(machine, &HardwareReadingsC::WholeDisks, &ReadWholeDisks);
}

std::vector<BlockDiskT> OpticalDrivesOf(const MachineI& machine) {
  return FromReadings(machine, &HardwareReadingsC::OpticalDrives, &ReadOpticalDrives);
}
