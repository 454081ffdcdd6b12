// What one run reads of the machine's hardware, each source once: the PCI
// devices with their names from pci.ids, the USB devices with theirs from
// usb.ids, and the whole disks and optical drives of /sys/block.
//
// A run asks for the same devices many times over, through interfaces
// that carry no state of its own: the WMI classes (video controllers,
// sound devices and Plug and Play entities are all PCI devices), device
// control of each physical drive number it tries, the set-up API's device
// list of each class. A run therefore holds one of these for its length
// and lends it to the platform (ScopedHardwareReadingsC); the readers
// below take what it read (PciDevicesOf and the others). Without one, or
// for another machine than the readings' (a remote machine's folder),
// every call reads afresh.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "os/hardware/HardwareReaders.h"
#include "os/hardware/UsbDevices.h"

class MachineI;
class PlatformC;

class HardwareReadingsC {
 public:
  // machine must outlive the readings.
  explicit HardwareReadingsC(const MachineI& machine) : machine_(machine) {}
  HardwareReadingsC(const HardwareReadingsC&) = delete;
  HardwareReadingsC& operator=(const HardwareReadingsC&) = delete;

  const MachineI& Machine() const { return machine_; }

  // What ReadPciDevices, ReadUsbDevices, ReadWholeDisks and
  // ReadOpticalDrives give for the machine, read on the first call; any
  // thread.
  const std::vector<PciDeviceT>& PciDevices();
  const std::vector<UsbDeviceT>& UsbDevices();
  const std::vector<BlockDiskT>& WholeDisks();
  const std::vector<BlockDiskT>& OpticalDrives();

 private:
  void ReadBlockDevices();

  const MachineI& machine_;
  std::mutex mutex_;
  std::optional<std::vector<PciDeviceT>> pci_;
  std::optional<std::vector<UsbDeviceT>> usb_;
  std::optional<std::vector<BlockDiskT>> wholeDisks_;
  std::optional<std::vector<BlockDiskT>> opticalDrives_;
};

// Readings of the platform's machine, lent to the platform for the life
// of this object (the one lent before comes back at its end).
class ScopedHardwareReadingsC {
 public:
  explicit ScopedHardwareReadingsC(PlatformC& platform);
  ~ScopedHardwareReadingsC();
  ScopedHardwareReadingsC(const ScopedHardwareReadingsC&) = delete;
  ScopedHardwareReadingsC& operator=(const ScopedHardwareReadingsC&) = delete;

  HardwareReadingsC& Get() { return readings_; }

 private:
  PlatformC& platform_;
  HardwareReadingsC readings_;
  HardwareReadingsC* previous_;
};

// The devices of machine: those of the readings lent to the process's
// platform when they are of this machine, else read now.
std::vector<PciDeviceT> PciDevicesOf(const MachineI& machine);
std::vector<UsbDeviceT> UsbDevicesOf(const MachineI& machine);
std::vector<BlockDiskT> WholeDisksOf(const MachineI& machine);
std::vector<BlockDiskT> OpticalDrivesOf(const MachineI& machine);
