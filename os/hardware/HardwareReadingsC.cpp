// The hardware of one run, each source read once.
#include "os/hardware/HardwareReadingsC.h"

#include "os/platform/PlatformC.h"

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

ScopedHardwareReadingsC::ScopedHardwareReadingsC(PlatformC& platform)
    : platform_(platform),
      readings_(platform.Machine()),
      previous_(platform.LendHardwareReadings(&readings_)) {}

ScopedHardwareReadingsC::~ScopedHardwareReadingsC() {
  (void)platform_.LendHardwareReadings(previous_);
}

namespace {

// The readings lent to the process's platform when they are of machine.
HardwareReadingsC* ReadingsOf(const MachineI& machine) {
  HardwareReadingsC* readings = Platform().HardwareReadings();
  return readings != nullptr && &readings->Machine() == &machine ? readings : nullptr;
}

}  // namespace

std::vector<PciDeviceT> PciDevicesOf(const MachineI& machine) {
  HardwareReadingsC* readings = ReadingsOf(machine);
  return readings != nullptr ? readings->PciDevices() : ReadPciDevices(machine);
}

std::vector<UsbDeviceT> UsbDevicesOf(const MachineI& machine) {
  HardwareReadingsC* readings = ReadingsOf(machine);
  return readings != nullptr ? readings->UsbDevices() : ReadUsbDevices(machine);
}

std::vector<BlockDiskT> WholeDisksOf(const MachineI& machine) {
  HardwareReadingsC* readings = ReadingsOf(machine);
  return readings != nullptr ? readings->WholeDisks() : ReadWholeDisks(machine);
}

std::vector<BlockDiskT> OpticalDrivesOf(const MachineI& machine) {
  HardwareReadingsC* readings = ReadingsOf(machine);
  return readings != nullptr ? readings->OpticalDrives() : ReadOpticalDrives(machine);
}
