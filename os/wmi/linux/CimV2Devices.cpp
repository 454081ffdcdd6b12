// Device classes of root\cimv2 from /sys, /proc and the udev database.
#include "os/wmi/linux/CimV2Devices.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "os/hardware/HardwareReaders.h"
#include "os/hardware/HardwareReadingsC.h"
#include "os/hardware/NetworkConfig.h"
#include "os/machine/MachineI.h"
#include "os/paths/PassedOverMounts.h"
#include "os/wmi/linux/WmiObjectBuilder.h"

namespace {

// Turns readings of memory modules, disks, mounts, network interfaces and PCI devices into WMI
// objects. DeviceInstances picks a helper by class name; the helper takes records from a reader,
// fills one ObjectBuilderC per record it reports and appends what Take returns to the caller's
// vector. Nothing is kept here between calls, so numbers such as drive indexes follow the reader's
// order at that moment. Several sizes and speeds use zero for unknown, and these are passed on as
// an empty optional or left out, so that they do not appear as a measured zero.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void PhysicalMemory(const MachineI& machine, const std::u16string& server,
                    std::vector<WmiObjectT>* objects) {
  uint32_t index = 0;
  for (const MemoryDeviceT& module : ReadMemoryDevices(machine)) {
    ObjectBuilderC object(u"Win32_PhysicalMemory", server);
    object.Text(u"BankLabel", module.bankLocator);
    // A capacity of zero bytes stands for an unknown size, so it goes to the builder as no value;
    // the two speeds below are treated the same way.
    object.Uint64(u"Capacity", module.capacityBytes != 0
                                   ? std::optional<uint64_t>(module.capacityBytes)
                                   : std::nullopt);
    object.Text(u"Caption", "Physical Memory");
    object.Uint32(u"ConfiguredClockSpeed", module.configuredSpeed != 0
                                               ? std::optional<uint32_t>(module.configuredSpeed)
                                               : std::nullopt);
    object.Text(u"CreationClassName", "Win32_PhysicalMemory");
    // Unlike the capacity, an unknown width is not handed to the builder at all. TotalWidth
    // follows the same rule.
    if (module.dataWidth != 0) object.Uint16(u"DataWidth", module.dataWidth);
    object.Text(u"Description", "Physical Memory");
    object.Text(u"DeviceLocator", module.deviceLocator);
    object.Uint16(u"FormFactor", module.formFactor);
    object.Text(u"Manufacturer", module.manufacturer);
    object.Text(u"Name", "Physical Memory");
    object.Text(u"PartNumber", module.partNumber);
    object.Text(u"SerialNumber", module.serialNumber);
    object.Uint32(u"SMBIOSMemoryType", module.memoryType);
    object.Uint32(u"Speed",
                  module.speed != 0 ? std::optional<uint32_t>(module.speed) : std::nullopt);
    // The counter gives each module its own Tag, "Physical Memory 0", "Physical Memory 1" and so
    // on. Without it, modules with the same texts could not be told apart by this property.
    object.Text(u"Tag", "Physical Memory " + std::to_string(index++));
    if (module.totalWidth != 0) object.Uint16(u"TotalWidth", module.totalWidth);
    object.Uint16(u"TypeDetail", module.typeDetail);
    objects->push_back(object.Take());
  }
}

// Windows reports SATA disks as IDE, hence the first case. A bus type other than SATA or USB,
// including an unknown one, falls to SCSI.
const char* InterfaceTypeOf(uint32_t busType) {
  switch (busType) {
    case kBusTypeSata:
      return "IDE";
    case kBusTypeUsb:
      return "USB";
    default:
      return "SCSI";
  }
}

void DiskDrives(const MachineI& machine, const std::u16string& server,
                std::vector<WmiObjectT>* objects) {
  uint32_t index = 0;
  for (const BlockDiskT& disk : WholeDisksOf(machine)) {
    // The escaped literal yields \\.\PHYSICALDRIVE0 for the first disk. The number is the position
    // in the list from WholeDisksOf and also goes into Index, so both must use the same counter
    // value.
    std::string id = "\\\\.\\PHYSICALDRIVE" + std::to_string(index);
    std::string model = disk.model;
    // Puts the vendor before the model unless that would add nothing. Vendor "ABC" with model "X1"
    // gives "ABC X1", while model "ABC X1" stays as it is, because rfind with position 0 tests for
    // a prefix. "ATA" is the generic vendor text Linux shows for SATA disks, not a maker, so it is
    // left out.
    if (!disk.vendor.empty() && !model.empty() && disk.vendor != "ATA" &&
        model.rfind(disk.vendor, 0) != 0) {
      model = disk.vendor + " " + model;
    }
    ObjectBuilderC object(u"Win32_DiskDrive", server);
    object.Uint16(u"BytesPerSector", disk.logicalBlockSize);
    object.Text(u"Caption", model);
    object.Text(u"Description", "Disk drive");
    object.Text(u"DeviceID", id);
    object.Text(u"FirmwareRevision", disk.firmware);
    object.Uint32(u"Index", index);
    object.Text(u"InterfaceType", InterfaceTypeOf(disk.busType));
    object.Text(u"Manufacturer", "(Standard disk drives)");
    object.Text(u"MediaType", disk.removable ? "Removable Media" : "Fixed hard disk media");
    object.Text(u"Model", model);
    object.Text(u"Name", id);
    object.Uint32(u"Partitions", disk.partitions);
    object.Text(u"PNPDeviceID", "");
    object.Text(u"SerialNumber", disk.serial);
    object.Uint64(u"Size",
                  disk.sizeBytes != 0 ? std::optional<uint64_t>(disk.sizeBytes) : std::nullopt);
    objects->push_back(object.Take());
    ++index;
  }
}

void CdromDrives(const MachineI& machine, const std::u16string& server,
                 std::vector<WmiObjectT>* objects) {
  for (const BlockDiskT& drive : OpticalDrivesOf(machine)) {
    std::string name = drive.vendor.empty() ? drive.model : drive.vendor + " " + drive.model;
    ObjectBuilderC object(u"Win32_CDROMDrive", server);
    object.Text(u"Caption", name);
    object.Text(u"Description", "CD-ROM Drive");
    object.Text(u"DeviceID", "/dev/" + drive.name);
    object.Text(u"Manufacturer", drive.vendor);
    // The size of the medium doubles as the sign that there is one: a drive whose size reads zero
    // is reported as empty.
    object.Bool(u"MediaLoaded", drive.sizeBytes != 0);
    object.Text(u"MediaType", "CD-ROM");
    object.Text(u"Name", name);
    object.Text(u"SerialNumber", drive.serial);
    objects->push_back(object.Take());
  }
}

// These are the DriveType numbers Windows uses. A kind without a case of its own counts as 3, a
// local disk.
uint32_t DriveTypeOf(FileSystemClassE kind) {
  switch (kind) {
    case FileSystemClassE::kRemote:
      return 4;
    case FileSystemClassE::kRemovable:
      return 2;
    case FileSystemClassE::kOptical:
      return 5;
    case FileSystemClassE::kRam:
      return 6;
    default:
      return 3;
  }
}

void LogicalDisks(const MachineI& machine, const std::u16string& server,
                  std::vector<WmiObjectT>* objects) {
  std::string text;
  // Without the mount table there is nothing to list, so the class has no instances;
  // DeviceInstances still returns true.
  if (machine.ReadSystemFile("proc/self/mountinfo", &text, 4 << 20) != 0) return;
  // The last mount on a mount point is the one seen there; "/" comes first.
  std::vector<MountT> mounts;
  for (MountT& mount : ParseMountInfo(text)) {
    // Erasing the earlier entry before appending keeps one mount per mount point, at the place of
    // its last mount. The sequence /, /a, /b, /a ends as /, /b, /a with the second /a kept. The
    // comparison must precede the move, which empties mount.
    std::erase_if(mounts, [&](const MountT& m) { return m.mountPoint == mount.mountPoint; });
    mounts.push_back(std::move(mount));
  }
  // A stable partition brings the root to the front and leaves the other mounts in the order built
  // above.
  std::stable_partition(mounts.begin(), mounts.end(),
                        [](const MountT& m) { return m.mountPoint == "/"; });
  // Another account's FUSE mounts, and every mount below one, are listed
  // from the table alone for a run as root: asked for its size, a stopped
  // daemon would hold the run in the kernel past every stop.
  const PassedOverMountsC passedOver =
      machine.EffectiveUid() == 0 ? PassedOverMountsC::FromMountInfo(text, 0) : PassedOverMountsC();
  for (const MountT& mount : mounts) {
    FileSystemClassE kind = ClassifyFileSystem(mount.fsType);
    // Pseudo and memory file systems are dropped before the udev lookup and statvfs, since they
    // have no volume to report.
    if (kind == FileSystemClassE::kPseudo || kind == FileSystemClassE::kRam) continue;
    // autofs would mount what it stands for; a container's layers are not
    // volumes of their own (but its root is C:).
    if (mount.fsType == "autofs" || (mount.fsType == "overlay" && mount.mountPoint != "/")) {
      continue;
    }
    std::map<std::string, std::string> udev = ReadUdevBlockRecord(machine, mount.majorMinor);
    // Both stay empty when the mount is not asked or statvfs fails; the disk is still listed, just
    // without numbers.
    std::optional<uint64_t> size, free;
    // A remote mount is never asked: a dead server would hang the run.
    std::string at;
    // The remote test stands first, and both tests must pass before statvfs, which can block. An
    // empty answer from WhyOnWay means nothing on the path needs to be passed over; the text in at
    // is not used.
    if (kind != FileSystemClassE::kRemote && passedOver.WhyOnWay(mount.mountPoint, &at).empty()) {
      struct statvfs st {};
      // The leading slash is cut because SystemPath, like ReadSystemFile, is given paths relative
      // to the machine's root; "/" itself becomes an empty path.
      if (statvfs(machine.SystemPath(mount.mountPoint.substr(1)).c_str(), &st) == 0) {
        // Block counts are in units of f_frsize, so 1000000 blocks of 4096 bytes make 4096000000
        // bytes. Casting before multiplying keeps the product in 64 bits where the field types are
        // narrower.
        size = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
        // f_bavail leaves out the blocks reserved for root, so this is what an ordinary user can
        // still fill, and used space cannot be derived exactly as Size minus FreeSpace.
        free = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
      }
    }
    // The root takes the name C: because Windows queries look for that drive; other mounts keep
    // their mount point as DeviceID, which stays unique after the deduplication above.
    std::string id = mount.mountPoint == "/" ? "C:" : mount.mountPoint;
    ObjectBuilderC object(u"Win32_LogicalDisk", server);
    object.Text(u"Caption", id);
    object.Text(u"Description",
                kind == FileSystemClassE::kRemote ? "Network Connection" : "Local Fixed Disk");
    object.Text(u"DeviceID", id);
    object.Uint32(u"DriveType", DriveTypeOf(kind));
    object.Text(u"FileSystem", mount.fsType);
    object.Uint64(u"FreeSpace", free);
    object.Text(u"Name", id);
    object.Text(u"ProviderName", kind == FileSystemClassE::kRemote ? mount.source : "");
    object.Uint64(u"Size", size);
    // Indexing the map yields an empty text when udev has no label or UUID for the device. It also
    // inserts the key, which is harmless in this local copy.
    object.Text(u"VolumeName", udev["ID_FS_LABEL"]);
    object.Text(u"VolumeSerialNumber", VolumeSerialFromUdev(udev["ID_FS_UUID"]));
    objects->push_back(object.Take());
  }
}

void NetworkAdapterConfigurations(const MachineI& machine, const std::u16string& server,
                                  std::vector<WmiObjectT>* objects) {
  for (const NetInterfaceT& item : ReadNetInterfaces(machine)) {
    // IPv4 addresses go first and IPv6 ones after them. The subnets list below is built in the
    // same order, since readers pair IPAddress[i] with IPSubnet[i]; changing one order means
    // changing the other.
    std::vector<std::string> addresses = item.ipv4;
    addresses.insert(addresses.end(), item.ipv6.begin(), item.ipv6.end());
    // Windows gives a dotted mask for an IPv4 address and the prefix
    // length for an IPv6 one, in the order of the addresses.
    std::vector<std::string> subnets;
    for (size_t i = 0; i < item.ipv4.size(); ++i) {
      // A missing prefix counts as a single-host network, 32 here and 128 for IPv6, so that the
      // two lists keep equal length.
      subnets.push_back(Ipv4MaskText(i < item.ipv4Prefix.size() ? item.ipv4Prefix[i] : 32));
    }
    for (size_t i = 0; i < item.ipv6.size(); ++i) {
      subnets.push_back(std::to_string(i < item.ipv6Prefix.size() ? item.ipv6Prefix[i] : 128));
    }
    // 772 is ARPHRD_LOOPBACK, the hardware type Linux gives the loopback interface. Its address is
    // all zeros, so MACAddress is left empty for it further down.
    bool loopback = item.type == 772;
    // An interface that is up but has no address yet counts as not enabled, so queries with
    // IPEnabled = TRUE skip it.
    bool enabled = item.up && !addresses.empty();
    ObjectBuilderC object(u"Win32_NetworkAdapterConfiguration", server);
    object.Text(u"Caption", item.name);
    object.Texts(u"DefaultIPGateway", item.gateways);
    object.Text(u"Description", item.name);
    object.Bool(u"DHCPEnabled", item.dynamic);
    object.Text(u"DNSDomain", item.dnsDomain);
    object.Texts(u"DNSServerSearchOrder", item.dnsServers);
    object.Uint32(u"Index", item.index);
    object.Uint32(u"InterfaceIndex", item.index);
    object.Texts(u"IPAddress", addresses);
    object.Bool(u"IPEnabled", enabled);
    object.Texts(u"IPSubnet", subnets);
    object.Text(u"MACAddress", loopback ? "" : Upper(item.address));
    object.Uint32(u"MTU", item.mtu != 0 ? std::optional<uint32_t>(item.mtu) : std::nullopt);
    object.Text(u"ServiceName", item.name);
    object.Text(u"SettingID", item.name);
    objects->push_back(object.Take());
  }
}

// Selects the class PciDevices produces. kAny applies no filter, so display and sound devices also
// appear as Win32_PnPEntity.
enum class PciKindE { kAny, kDisplay, kSound };

void PciDevices(const MachineI& machine, const std::u16string& server, PciKindE kind,
                std::vector<WmiObjectT>* objects) {
  uint32_t displays = 0;
  std::optional<ScreenModeT> screen;
  // The screen mode is read once, and only for the display class. Each controller then reports
  // that same mode, as it is not tied to a particular card.
  if (kind == PciKindE::kDisplay) screen = ReadScreenMode(machine);
  // Takes a pointer to a ScreenModeT field, so one test covers width, height and depth when no
  // mode was read.
  auto screenValue = [&screen](uint32_t ScreenModeT::*field) {
    return screen ? std::optional<uint32_t>((*screen).*field) : std::nullopt;
  };
  for (const PciDeviceT& device : PciDevicesOf(machine)) {
    // The class code packs base class, subclass and interface into one byte each: 0x040300 gives
    // base 0x04 and sub 0x03.
    uint32_t base = device.classCode >> 16, sub = (device.classCode >> 8) & 0xFF;
    bool display = base == 0x03;
    // Within multimedia, subclass 0x01 is an audio controller and 0x03 an HD Audio device; video
    // and other multimedia subclasses are not sound devices.
    bool sound = base == 0x04 && (sub == 0x01 || sub == 0x03);
    std::string name = device.deviceName.empty() ? PciHardwareId(device) : device.deviceName;
    // The bus address keeps two identical cards apart, as their hardware ids are equal.
    std::string id = PciHardwareId(device) + "\\" + Upper(device.address);
    if (kind == PciKindE::kDisplay) {
      if (!display) continue;
      // Counts display devices alone, so the names run VideoController1, VideoController2 even
      // when other PCI devices lie between them.
      uint32_t at = displays++;
      ObjectBuilderC object(u"Win32_VideoController", server);
      object.Text(u"AdapterCompatibility", device.vendorName);
      object.Text(u"Caption", name);
      object.Uint32(u"CurrentBitsPerPixel", screenValue(&ScreenModeT::bitsPerPixel));
      object.Uint32(u"CurrentHorizontalResolution", screenValue(&ScreenModeT::width));
      object.Uint32(u"CurrentVerticalResolution", screenValue(&ScreenModeT::height));
      object.Text(u"Description", name);
      object.Text(u"DeviceID", "VideoController" + std::to_string(at + 1));
      object.Text(u"InstalledDisplayDrivers", device.driver);
      object.Text(u"Name", name);
      object.Text(u"PNPDeviceID", id);
      object.Text(u"VideoProcessor", device.deviceName);
      objects->push_back(object.Take());
    } else if (kind == PciKindE::kSound) {
      if (!sound) continue;
      ObjectBuilderC object(u"Win32_SoundDevice", server);
      object.Text(u"Caption", name);
      object.Text(u"Description", name);
      object.Text(u"DeviceID", id);
      object.Text(u"Manufacturer", device.vendorName);
      object.Text(u"Name", name);
      object.Text(u"PNPDeviceID", id);
      object.Text(u"ProductName", name);
      objects->push_back(object.Take());
    } else {
      ObjectBuilderC object(u"Win32_PnPEntity", server);
      object.Text(u"Caption", name);
      object.Text(u"Description", name);
      object.Text(u"DeviceID", id);
      object.Texts(u"HardwareID", {PciHardwareId(device)});
      object.Text(u"Manufacturer", device.vendorName);
      object.Text(u"Name", name);
      object.Text(u"PNPDeviceID", id);
      object.Text(u"Service", device.driver);
      object.Text(u"Status", "OK");
      objects->push_back(object.Take());
    }
  }
}

}  // namespace

std::string VolumeSerialFromUdev(std::string_view uuid) {
  uint32_t serial = VolumeSerialNumber(uuid);
  if (serial == 0) return {};
  char text[16];
  // Zero padding keeps the width at eight digits: 0x1A2B becomes 00001A2B. A 32-bit value needs no
  // more than eight, so the buffer has room for the terminator.
  std::snprintf(text, sizeof text, "%08X", serial);
  return text;
}

// The result tells whether the class is known, not whether anything was found. Objects are
// appended without clearing the vector, which CimV2ProviderC::Instances does beforehand, and an
// unknown class leaves it untouched.
bool DeviceInstances(const MachineI& machine, std::u16string_view className,
                     const std::u16string& server, std::vector<WmiObjectT>* objects) {
  if (WmiEqualsIgnoringCase(className, u"Win32_PhysicalMemory")) {
    PhysicalMemory(machine, server, objects);
  } else if (WmiEqualsIgnoringCase(className, u"Win32_DiskDrive")) {
    DiskDrives(machine, server, objects);
  } else if (WmiEqualsIgnoringCase(className, u"Win32_CDROMDrive")) {
    CdromDrives(machine, server, objects);
  } else if (WmiEqualsIgnoringCase(className, u"Win32_LogicalDisk")) {
    LogicalDisks(machine, server, objects);
  } else if (WmiEqualsIgnoringCase(className, u"Win32_NetworkAdapterConfiguration")) {
    NetworkAdapterConfigurations(machine, server, objects);
  } else if (WmiEqualsIgnoringCase(className, u"Win32_VideoController")) {
    PciDevices(machine, server, PciKindE::kDisplay, objects);
  } else if (WmiEqualsIgnoringCase(className, u"Win32_SoundDevice")) {
    PciDevices(machine, server, PciKindE::kSound, objects);
  } else if (WmiEqualsIgnoringCase(className, u"Win32_PnPEntity")) {
    PciDevices(machine, server, PciKindE::kAny, objects);
  } else {
    return false;
  }
  return true;
}
