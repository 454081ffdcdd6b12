// Readers of the machine's hardware for the WMI classes and the hardware
// sections: memory modules (SMBIOS type 17), whole disks and optical drives
// (/sys/block), mounted file systems (/proc/self/mountinfo) with one table
// classifying file-system types, PCI devices (/sys/bus/pci/devices) with
// their names from pci.ids, and the udev database (/run/udev/data).
//
// Parsers take text or bytes alone; the readers go through the machine
// (MachineI::ReadSystemFile, SystemPath), so a machine folder's captured
// sys/, proc/, run/ and usr/ files answer in place of the live ones. A fact
// the account may not read (the SMBIOS table is root's) is missing, never
// a failure.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class MachineI;
class PciNamesC;

// ---- Memory modules ----------------------------------------------------
struct MemoryDeviceT {
  std::string deviceLocator;
  std::string bankLocator;
  std::string manufacturer;
  std::string serialNumber;
  std::string partNumber;
  uint64_t capacityBytes = 0;
  uint32_t totalWidth = 0;  // bits; 0 unknown
  uint32_t dataWidth = 0;
  uint32_t formFactor = 0;  // SMBIOS form factor
  uint32_t memoryType = 0;  // SMBIOS memory type
  uint32_t typeDetail = 0;
  uint32_t speed = 0;  // MT/s; 0 unknown
  uint32_t configuredSpeed = 0;
};

// The installed modules of a raw SMBIOS table (the bytes of
// /sys/firmware/dmi/tables/DMI): type 17 structures with a size, in table
// order. Structures cut short end the walk; nothing is read past the end.
std::vector<MemoryDeviceT> ParseSmbiosMemoryDevices(std::string_view table);
// The machine's modules; none when the table cannot be read.
std::vector<MemoryDeviceT> ReadMemoryDevices(const MachineI& machine);

// ---- udev ----------------------------------------------------------------
// The "E:KEY=value" properties of a udev database record.
std::map<std::string, std::string> ParseUdevRecord(std::string_view text);
// The record of a block device "major:minor" (run/udev/data/b8:0).
std::map<std::string, std::string> ReadUdevBlockRecord(const MachineI& machine,
                                                       std::string_view majorMinor);

// ---- File systems --------------------------------------------------------
enum class FileSystemClassE { kLocal, kRemote, kRemovable, kOptical, kRam, kPseudo };
// The class of a file-system type ("ext4" local, "nfs4" remote, "vfat"
// removable, "iso9660" optical, "tmpfs" RAM, "proc" pseudo). An unknown
// type that does not live on a device is pseudo; "fuse.*" types are
// remote when their name says so (sshfs), else local.
FileSystemClassE ClassifyFileSystem(std::string_view type);

struct MountT {
  std::string mountId;     // the table's own number of the mount ("36")
  std::string majorMinor;  // "8:1"
  std::string mountPoint;  // unescaped
  std::string fsType;
  std::string source;
  // The file system's own options ("rw,user_id=1000,group_id=1000"),
  // unescaped; empty when the line has none.
  std::string superOptions;
};
// A field of a mount table with its octal escapes ("\040") undone.
std::string UnescapedMountField(std::string_view field);
// The mounts of mountinfo text in order; octal escapes ("\040") undone.
// A line without the fields up to the source is left out.
std::vector<MountT> ParseMountInfo(std::string_view text);

// The volume a path lies on: the mount with the longest mount point that
// holds it (the last such mount when one is mounted over another).
struct VolumeT {
  MountT mount;
  FileSystemClassE kind = FileSystemClassE::kPseudo;
  uint32_t driveType = 0;  // 2 removable, 3 fixed, 4 remote, 5 optical, 6 RAM; 0 pseudo
  std::string label;       // udev ID_FS_LABEL
  uint32_t serial = 0;     // vfat's volume id, else the UUID's first 32 bits; 0 none
};
// For a path in the machine's own namespace ("/home/alice"); nothing when
// the mount table cannot be read or names no mount point that holds it.
std::optional<VolumeT> VolumeOfPath(const MachineI& machine, std::string_view path);
// The numeric serial of udev's ID_FS_UUID ("ABCD-1234" gives 0xABCD1234);
// 0 when it has fewer than eight hex digits.
uint32_t VolumeSerialNumber(std::string_view uuid);

// ---- Block devices -------------------------------------------------------
// Bus types numbered as Windows numbers them.
inline constexpr uint32_t kBusTypeUnknown = 0;
inline constexpr uint32_t kBusTypeScsi = 1;
inline constexpr uint32_t kBusTypeUsb = 7;
inline constexpr uint32_t kBusTypeSas = 10;
inline constexpr uint32_t kBusTypeSata = 11;
inline constexpr uint32_t kBusTypeNvme = 17;

struct BlockDiskT {
  std::string name;  // "sda"
  std::string majorMinor;
  std::string model;
  std::string vendor;
  std::string serial;
  std::string firmware;
  bool removable = false;
  uint64_t sizeBytes = 0;
  uint32_t logicalBlockSize = 512;
  uint32_t busType = kBusTypeUnknown;
  uint32_t partitions = 0;
};

// Whether /sys/block lists a whole disk under this name (loop, ram, zram,
// dm-, md and sr devices are not).
bool IsWholeDiskName(std::string_view name);
// The bus type of a device from its sysfs path (the link target).
uint32_t BusTypeOfDevicePath(std::string_view path);
// The serial of a VPD page 0x80 record; empty when it holds none.
std::string SerialFromVpdPage80(std::string_view page);
// The whole disks in name order, and the optical drives (sr*) in name order.
std::vector<BlockDiskT> ReadWholeDisks(const MachineI& machine);
std::vector<BlockDiskT> ReadOpticalDrives(const MachineI& machine);
// Both from one listing of /sys/block (a null list is not read).
void ReadBlockDisks(const MachineI& machine, std::vector<BlockDiskT>* wholeDisks,
                    std::vector<BlockDiskT>* opticalDrives);

// ---- PCI -----------------------------------------------------------------
struct PciDeviceT {
  std::string address;     // "0000:00:02.0"
  uint32_t classCode = 0;  // 0x030000
  uint32_t vendor = 0, device = 0, subsystemVendor = 0, subsystemDevice = 0, revision = 0;
  std::string driver;
  std::string vendorName, deviceName;  // from pci.ids
};
// "PCI\VEN_8086&DEV_1237&SUBSYS_00000000&REV_02"
std::string PciHardwareId(const PciDeviceT& device);
// "PCI bus 0, device 2, function 0"; empty for an address of another form.
std::string PciLocation(std::string_view address);
// Vendor and device names from pci.ids text (os/hardware/PciNames.h).
void LookupPciNames(std::string_view ids, uint32_t vendor, uint32_t device, std::string* vendorName,
                    std::string* deviceName);
// Feeds names the first copy of an ID file (pci.ids, usb.ids) of the
// machine that reads, paths in order ("usr/share/misc/pci.ids"), in pieces
// until its names are settled; a copy that cannot be read, or holds more
// than 16 MiB, counts as missing. No copy reads: no names.
void ReadIdNames(const MachineI& machine, std::initializer_list<const char*> paths,
                 PciNamesC* names);
// The PCI devices in bus order, named from the machine's pci.ids (one
// pass over the file for them all).
std::vector<PciDeviceT> ReadPciDevices(const MachineI& machine);

// ---- Screen ----------------------------------------------------------------
struct ScreenModeT {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 32;
};
// The first mode of the first connected DRM connector
// (sys/class/drm/card*-*/status "connected", modes "1920x1080"); nothing
// when none is connected.
std::optional<ScreenModeT> ReadScreenMode(const MachineI& machine);

// ---- Network interfaces --------------------------------------------------
struct NetInterfaceT {
  std::string name;
  uint32_t index = 0;
  uint32_t type = 0;    // ARPHRD (1 Ethernet, 772 loopback)
  std::string address;  // "00:1a:2b:3c:4d:5e"
  uint32_t mtu = 0;
  bool up = false;
  std::vector<std::string> ipv4;
  std::vector<std::string> ipv6;
  std::vector<uint32_t> ipv4Prefix;   // prefix length of each ipv4 address
  std::vector<uint32_t> ipv6Prefix;   // of each ipv6 address
  bool dynamic = false;               // an address was handed out (not IFA_F_PERMANENT)
  std::vector<std::string> gateways;  // default gateways, IPv4 first
  std::vector<std::string> dnsServers;
  std::string dnsDomain;
};
// The interfaces of sys/class/net in index order; addresses from the live
// system's interface list (a machine folder lists none); gateways and
// resolvers as os/hardware/NetworkConfig.h finds them.
std::vector<NetInterfaceT> ReadNetInterfaces(const MachineI& machine);

// A system file's text as sysfs gives it (see SysfsText); empty when it
// cannot be read.
std::string ReadSysfsText(const MachineI& machine, const std::string& path);
// Its number in base (16 takes a "0x" prefix); none for an unreadable or
// malformed file.
std::optional<uint64_t> ReadSysfsNumber(const MachineI& machine, const std::string& path, int base);
// The names of a system folder, sorted; none when it cannot be read.
std::vector<std::string> ListSystemFolder(const MachineI& machine, const std::string& path);
