// The tracker's vocabulary: the names of the inventory's entities and
// attributes, the classes it asks Windows Management Instrumentation for,
// its evidence sources and a few registry paths.
//
// Only the program builds these (the upload library does not link this
// unit). A text used by several parts of the tracker exists once per part,
// in that part's namespace (Name, for instance, in product, hardware and
// document); code uses the one of its own part.
#pragma once

#include "common/text/StringC.h"

namespace trk_text {

// The name of the named mutex that keeps a second tracker from running.
namespace lock {
extern const StringC TrackerSemaphore;  // "Ferrowind Tracker Semaphore"
}  // namespace lock

// The registry keys that the tracker adds to IncludeRegistryKey.
namespace uninstall_pattern {
extern const StringC User;     // "HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\*"
extern const StringC Machine;  // "HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\*"
}  // namespace uninstall_pattern

// Inventory types.
namespace inventory_type {
extern const StringC Machine;
extern const StringC User;
}  // namespace inventory_type

// Product identifiers.
namespace product {
extern const StringC PIDKey;
extern const StringC ProductKey;
extern const StringC ProductID;
extern const StringC DigitalProductID;
extern const StringC SerialNumber;
extern const StringC Property;
extern const StringC Name;
extern const StringC Value;
extern const StringC
    UninstallMachine;                // "HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
extern const StringC UninstallUser;  // "HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
}  // namespace product

// Classes of Windows Management Instrumentation.
namespace wmi_class {
extern const StringC Win32_ComputerSystem;
extern const StringC Win32_OperatingSystem;
extern const StringC Win32_BIOS;
extern const StringC Win32_Processor;
extern const StringC Win32_FloppyDrive;
extern const StringC Win32_CDROMDrive;
extern const StringC Win32_DiskDrive;
extern const StringC Win32_LogicalDisk;
extern const StringC Win32_NetworkAdapterConfiguration;
extern const StringC Win32_VideoController;
extern const StringC Win32_SoundDevice;
extern const StringC Win32_PnPEntity;
}  // namespace wmi_class

// Hardware entities of the WMI and non-WMI trackers.
namespace hardware {
extern const StringC Hardware;
extern const StringC Class;
extern const StringC Property;
extern const StringC Name;
extern const StringC Value;
extern const StringC Evidence;
extern const StringC WMI;
extern const StringC NonWMI;
}  // namespace hardware

// Database-server entities.
namespace database_server {
extern const StringC Edition;
extern const StringC Version;
}  // namespace database_server

// Entries of the native package databases.
namespace native_package {
extern const StringC Version;
extern const StringC InstallDate;
extern const StringC Architecture;
}  // namespace native_package

// Windows Installer products.
namespace msi {
extern const StringC AdvertisedPackage;
extern const StringC Version;
extern const StringC MSI;
extern const StringC InstallDate;
extern const StringC ProductID;
extern const StringC ProductCode;
extern const StringC UpgradeCode;
extern const StringC PIDKEY;
}  // namespace msi

// Entities and attributes of the inventory document.
namespace document {
extern const StringC Hardware;
extern const StringC Class;
extern const StringC Package;
extern const StringC Property;
extern const StringC Name;
extern const StringC Value;
extern const StringC Evidence;
extern const StringC Key;
extern const StringC Path;
}  // namespace document

// Evidence sources.
namespace evidence {
extern const StringC WindowsAPI;  // "Windows API"
extern const StringC OSAPI;       // "OS API"
extern const StringC CPUID;
}  // namespace evidence

// Device and processor attributes.
namespace device {
extern const StringC DeviceID;
extern const StringC LogicalDeviceID;
extern const StringC CurrentClockSpeed;
extern const StringC MaxClockSpeed;
extern const StringC NumberOfCores;
extern const StringC NumberOfProcessors;
extern const StringC NumberOfLogicalProcessors;
extern const StringC SerialNumber;
}  // namespace device

// File entities of the directory scan.
namespace file {
extern const StringC Content;
extern const StringC Instance;
extern const StringC Path;
extern const StringC DateTime;
extern const StringC MD5;
extern const StringC Size;
}  // namespace file

}  // namespace trk_text
