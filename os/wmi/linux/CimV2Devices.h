// The device classes of root\cimv2 made from the hardware readers
// (os/hardware): Win32_PhysicalMemory, Win32_DiskDrive, Win32_CDROMDrive,
// Win32_LogicalDisk, Win32_NetworkAdapterConfiguration,
// Win32_VideoController, Win32_SoundDevice and Win32_PnPEntity.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/wmi/WmiValue.h"

class MachineI;

// Fills objects and returns true when className is one of these classes
// (no instance is not a failure); false for any other class.
bool DeviceInstances(const MachineI& machine, std::u16string_view className,
                     const std::u16string& server, std::vector<WmiObjectT>* objects);

// The volume serial of udev's file-system UUID as eight upper-case hex
// digits (vfat's volume id "ABCD-1234", else the UUID's first eight);
// empty when there is none.
std::string VolumeSerialFromUdev(std::string_view uuid);
