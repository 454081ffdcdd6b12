// The tracker's vocabulary (see the header). Built in the order below.
#include "config/names/TrackerNames.h"

namespace trk_text {

namespace lock {
const StringC TrackerSemaphore("Ferrowind Tracker Semaphore", "system-8");
}  // namespace lock

namespace uninstall_pattern {
const StringC User("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*", "system-8");
const StringC Machine("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*",
                      "system-8");
}  // namespace uninstall_pattern

namespace inventory_type {
const StringC Machine("Machine", "system-8");
const StringC User("User", "system-8");
}  // namespace inventory_type

namespace product {
const StringC PIDKey("PIDKey", "ascii");
const StringC ProductKey("ProductKey", "ascii");
const StringC ProductID("ProductID", "ascii");
const StringC DigitalProductID("DigitalProductID", "ascii");
const StringC SerialNumber("SerialNumber", "ascii");
const StringC Property("Property", "ascii");
const StringC Name("Name", "ascii");
const StringC Value("Value", "ascii");
const StringC UninstallMachine("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                               "ascii");
const StringC UninstallUser("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                            "ascii");
}  // namespace product

namespace wmi_class {
const StringC Win32_ComputerSystem("Win32_ComputerSystem", "system-8");
const StringC Win32_OperatingSystem("Win32_OperatingSystem", "system-8");
const StringC Win32_BIOS("Win32_BIOS", "system-8");
const StringC Win32_Processor("Win32_Processor", "system-8");
const StringC Win32_FloppyDrive("Win32_FloppyDrive", "system-8");
const StringC Win32_CDROMDrive("Win32_CDROMDrive", "system-8");
const StringC Win32_DiskDrive("Win32_DiskDrive", "system-8");
const StringC Win32_LogicalDisk("Win32_LogicalDisk", "system-8");
const StringC Win32_NetworkAdapterConfiguration("Win32_NetworkAdapterConfiguration", "system-8");
const StringC Win32_VideoController("Win32_VideoController", "system-8");
const StringC Win32_SoundDevice("Win32_SoundDevice", "system-8");
const StringC Win32_PnPEntity("Win32_PnPEntity", "system-8");
}  // namespace wmi_class

namespace hardware {
const StringC Hardware("Hardware", "system-8");
const StringC Class("Class", "system-8");
const StringC Property("Property", "system-8");
const StringC Name("Name", "system-8");
const StringC Value("Value", "system-8");
const StringC Evidence("Evidence", "system-8");
const StringC WMI("WMI", "system-8");
const StringC NonWMI("NonWMI", "system-8");
}  // namespace hardware

namespace database_server {
const StringC Edition("Edition", "system-8");
const StringC Version("Version", "system-8");
}  // namespace database_server

namespace native_package {
const StringC Version("Version", "system-8");
const StringC InstallDate("InstallDate", "system-8");
const StringC Architecture("Architecture", "system-8");
}  // namespace native_package

namespace msi {
const StringC AdvertisedPackage("AdvertisedPackage", "system-8");
const StringC Version("Version", "system-8");
const StringC MSI("MSI", "system-8");
const StringC InstallDate("InstallDate", "system-8");
const StringC ProductID("ProductID", "system-8");
const StringC ProductCode("ProductCode", "system-8");
const StringC UpgradeCode("UpgradeCode", "system-8");
const StringC PIDKEY("PIDKEY", "system-8");
}  // namespace msi

namespace document {
const StringC Hardware("Hardware", "system-8");
const StringC Class("Class", "system-8");
const StringC Package("Package", "system-8");
const StringC Property("Property", "system-8");
const StringC Name("Name", "system-8");
const StringC Value("Value", "system-8");
const StringC Evidence("Evidence", "system-8");
const StringC Key("Key", "system-8");
const StringC Path("Path", "system-8");
}  // namespace document

namespace evidence {
const StringC WindowsAPI("Windows API", "system-8");
const StringC OSAPI("OS API", "system-8");
const StringC CPUID("CPUID", "system-8");
}  // namespace evidence

namespace device {
const StringC DeviceID("DeviceID", "system-8");
const StringC LogicalDeviceID("LogicalDeviceID", "system-8");
const StringC CurrentClockSpeed("CurrentClockSpeed", "system-8");
const StringC MaxClockSpeed("MaxClockSpeed", "system-8");
const StringC NumberOfCores("NumberOfCores", "system-8");
const StringC NumberOfProcessors("NumberOfProcessors", "system-8");
const StringC NumberOfLogicalProcessors("NumberOfLogicalProcessors", "system-8");
const StringC SerialNumber("SerialNumber", "system-8");
}  // namespace device

namespace file {
const StringC Content("Content", "system-8");
const StringC Instance("Instance", "system-8");
const StringC Path("Path", "system-8");
const StringC DateTime("DateTime", "system-8");
const StringC MD5("MD5", "system-8");
const StringC Size("Size", "system-8");
}  // namespace file

}  // namespace trk_text
