// Readers of memory modules, disks, mounts, PCI devices and interfaces.
#include "os/hardware/HardwareReaders.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "os/hardware/NetworkConfig.h"
#include "os/hardware/PciNames.h"
#include "os/machine/MachineI.h"
#include "os/registry/RegHardware.h"
#include "os/text/TextLines.h"

namespace {

std::string ReadText(const MachineI& machine, const std::string& path) {
  std::string raw;
  if (machine.ReadSystemFile(path, &raw, 64 * 1024) != 0) return {};
  return SysfsText(raw);
}

std::optional<uint64_t> ReadNumber(const MachineI& machine, const std::string& path, int base) {
  std::string text = ReadText(machine, path);
  std::string_view view = text;
  if (base == 16 && view.substr(0, 2) == "0x") view.remove_prefix(2);
  uint64_t value = 0;
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value, base);
  if (text.empty() || error != std::errc() || end != view.data() + view.size()) return std::nullopt;
  return value;
}

// The names of a folder of the machine, sorted; none when it cannot be read.
std::vector<std::string> ListFolder(const MachineI& machine, const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(machine.SystemPath(path).c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string LinkTarget(const MachineI& machine, const std::string& path) {
  char target[4096];
  ssize_t length = readlink(machine.SystemPath(path).c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

uint32_t Le16(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

uint32_t Le32(std::string_view bytes, size_t at) {
  return Le16(bytes, at) | Le16(bytes, at + 2) << 16;
}

std::string Trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// ---- Memory modules ----------------------------------------------------

std::vector<MemoryDeviceT> ParseSmbiosMemoryDevices(std::string_view table) {
  std::vector<MemoryDeviceT> devices;
  size_t at = 0;
  while (at + 4 <= table.size()) {
    const uint8_t type = static_cast<uint8_t>(table[at]);
    const uint8_t length = static_cast<uint8_t>(table[at + 1]);
    if (length < 4 || at + length > table.size()) break;
    // The strings follow the formatted part and end with two NULs.
    std::vector<std::string_view> strings;
    size_t s = at + length;
    size_t end = s;
    bool terminated = false;
    while (end + 1 < table.size()) {
      if (table[end] == '\0' && table[end + 1] == '\0') {
        terminated = true;
        break;
      }
      ++end;
    }
    if (!terminated) break;
    if (end > s) {
      std::string_view area = table.substr(s, end - s);
      size_t pos = 0;
      while (pos <= area.size()) {
        size_t nul = area.find('\0', pos);
        strings.push_back(area.substr(pos, nul == std::string_view::npos ? nul : nul - pos));
        if (nul == std::string_view::npos) break;
        pos = nul + 1;
      }
    }
    std::string_view record = table.substr(at, length);
    auto text = [&](size_t offset) -> std::string {
      if (offset >= record.size()) return {};
      uint8_t index = static_cast<uint8_t>(record[offset]);
      if (index == 0 || index > strings.size()) return {};
      return Trimmed(strings[index - 1]);
    };
    auto word = [&](size_t offset) -> uint32_t {
      return offset + 2 <= record.size() ? Le16(record, offset) : 0;
    };
    if (type == 17 && length >= 0x15) {
      uint32_t size = word(0x0C);
      uint64_t bytes = 0;
      if (size == 0x7FFF && record.size() >= 0x20) {
        bytes = static_cast<uint64_t>(Le32(record, 0x1C) & 0x7FFFFFFF) << 20;
      } else if (size != 0 && size != 0xFFFF) {
        bytes = (size & 0x8000) != 0 ? static_cast<uint64_t>(size & 0x7FFF) << 10
                                     : static_cast<uint64_t>(size) << 20;
      }
      if (size != 0) {
        MemoryDeviceT device;
        device.totalWidth = word(0x08) == 0xFFFF ? 0 : word(0x08);
        device.dataWidth = word(0x0A) == 0xFFFF ? 0 : word(0x0A);
        device.capacityBytes = bytes;
        device.formFactor = static_cast<uint8_t>(record[0x0E]);
        device.deviceLocator = text(0x10);
        device.bankLocator = text(0x11);
        device.memoryType = static_cast<uint8_t>(record[0x12]);
        device.typeDetail = word(0x13);
        device.speed = word(0x15);
        device.manufacturer = text(0x17);
        device.serialNumber = text(0x18);
        device.partNumber = text(0x1A);
        device.configuredSpeed = word(0x20);
        devices.push_back(std::move(device));
      }
    }
    if (type == 127) break;
    at = end + 2;
  }
  return devices;
}

std::vector<MemoryDeviceT> ReadMemoryDevices(const MachineI& machine) {
  std::string table;
  if (machine.ReadSystemFile("sys/firmware/dmi/tables/DMI", &table, 1 << 20) != 0) return {};
  return ParseSmbiosMemoryDevices(table);
}

// ---- udev ----------------------------------------------------------------

std::map<std::string, std::string> ParseUdevRecord(std::string_view text) {
  std::map<std::string, std::string> properties;
  size_t pos = 0;
  while (pos < text.size()) {
    std::string_view line = NextTextLine(text, &pos);
    if (line.substr(0, 2) != "E:") continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 2) continue;
    properties.emplace(std::string(line.substr(2, equals - 2)),
                       std::string(line.substr(equals + 1)));
  }
  return properties;
}

std::map<std::string, std::string> ReadUdevBlockRecord(const MachineI& machine,
                                                       std::string_view majorMinor) {
  std::string text;
  if (majorMinor.empty() ||
      machine.ReadSystemFile("run/udev/data/b" + std::string(majorMinor), &text) != 0) {
    return {};
  }
  return ParseUdevRecord(text);
}

// ---- File systems --------------------------------------------------------

FileSystemClassE ClassifyFileSystem(std::string_view type) {
  static const struct {
    const char* type;
    FileSystemClassE kind;
  } kTable[] = {
      {"ext2", FileSystemClassE::kLocal},       {"ext3", FileSystemClassE::kLocal},
      {"ext4", FileSystemClassE::kLocal},       {"xfs", FileSystemClassE::kLocal},
      {"btrfs", FileSystemClassE::kLocal},      {"zfs", FileSystemClassE::kLocal},
      {"jfs", FileSystemClassE::kLocal},        {"reiserfs", FileSystemClassE::kLocal},
      {"f2fs", FileSystemClassE::kLocal},       {"ntfs", FileSystemClassE::kLocal},
      {"ntfs3", FileSystemClassE::kLocal},      {"bcachefs", FileSystemClassE::kLocal},
      {"overlay", FileSystemClassE::kLocal},    {"vfat", FileSystemClassE::kRemovable},
      {"msdos", FileSystemClassE::kRemovable},  {"exfat", FileSystemClassE::kRemovable},
      {"fat", FileSystemClassE::kRemovable},    {"iso9660", FileSystemClassE::kOptical},
      {"udf", FileSystemClassE::kOptical},      {"nfs", FileSystemClassE::kRemote},
      {"nfs4", FileSystemClassE::kRemote},      {"cifs", FileSystemClassE::kRemote},
      {"smb3", FileSystemClassE::kRemote},      {"smbfs", FileSystemClassE::kRemote},
      {"ncpfs", FileSystemClassE::kRemote},     {"afs", FileSystemClassE::kRemote},
      {"ceph", FileSystemClassE::kRemote},      {"9p", FileSystemClassE::kRemote},
      {"glusterfs", FileSystemClassE::kRemote}, {"lustre", FileSystemClassE::kRemote},
      {"davfs", FileSystemClassE::kRemote},     {"autofs", FileSystemClassE::kRemote},
      {"tmpfs", FileSystemClassE::kRam},        {"ramfs", FileSystemClassE::kRam},
  };
  for (const auto& row : kTable) {
    if (type == row.type) return row.kind;
  }
  if (type.substr(0, 5) == "fuse.") {
    std::string_view sub = type.substr(5);
    return sub.find("ssh") != std::string_view::npos || sub.find("s3") != std::string_view::npos ||
                   sub.find("dav") != std::string_view::npos
               ? FileSystemClassE::kRemote
               : FileSystemClassE::kLocal;
  }
  return FileSystemClassE::kPseudo;
}

std::string UnescapedMountField(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] <= '3' && octal(i + 1) &&
        octal(i + 2) && octal(i + 3)) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<MountT> ParseMountInfo(std::string_view text) {
  const auto unescape = UnescapedMountField;
  std::vector<MountT> mounts;
  size_t pos = 0;
  while (pos < text.size()) {
    std::string_view line = NextTextLine(text, &pos);
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
      size_t space = line.find(' ', at);
      fields.push_back(line.substr(at, space == std::string_view::npos ? space : space - at));
      if (space == std::string_view::npos) break;
      at = space + 1;
    }
    auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 7 || dash == fields.end() || fields.end() - dash < 3) continue;
    MountT mount;
    mount.mountId = std::string(fields[0]);
    mount.majorMinor = std::string(fields[2]);
    mount.mountPoint = unescape(fields[4]);
    mount.fsType = std::string(dash[1]);
    mount.source = unescape(dash[2]);
    if (fields.end() - dash > 3) mount.superOptions = unescape(dash[3]);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

uint32_t VolumeSerialNumber(std::string_view uuid) {
  uint32_t serial = 0;
  int digits = 0;
  for (char c : uuid) {
    int value = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (value < 0) continue;
    serial = serial << 4 | static_cast<uint32_t>(value);
    if (++digits == 8) return serial;
  }
  return 0;
}

std::optional<VolumeT> VolumeOfPath(const MachineI& machine, std::string_view path) {
  std::string text;
  if (path.empty() || path[0] != '/' ||
      machine.ReadSystemFile("proc/self/mountinfo", &text, 4 << 20) != 0) {
    return std::nullopt;
  }
  std::optional<MountT> best;
  for (MountT& mount : ParseMountInfo(text)) {
    const std::string& point = mount.mountPoint;
    bool holds = point == "/" || path == point ||
                 (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
                  path[point.size()] == '/');
    if (holds && (!best || point.size() >= best->mountPoint.size())) best = std::move(mount);
  }
  if (!best) return std::nullopt;
  VolumeT volume;
  volume.mount = *best;
  volume.kind = ClassifyFileSystem(best->fsType);
  switch (volume.kind) {
    case FileSystemClassE::kLocal:
      volume.driveType = 3;
      break;
    case FileSystemClassE::kRemote:
      volume.driveType = 4;
      break;
    case FileSystemClassE::kRemovable:
      volume.driveType = 2;
      break;
    case FileSystemClassE::kOptical:
      volume.driveType = 5;
      break;
    case FileSystemClassE::kRam:
      volume.driveType = 6;
      break;
    case FileSystemClassE::kPseudo:
      volume.driveType = 0;
      break;
  }
  std::map<std::string, std::string> udev = ReadUdevBlockRecord(machine, best->majorMinor);
  volume.label = udev["ID_FS_LABEL"];
  volume.serial = VolumeSerialNumber(udev["ID_FS_UUID"]);
  return volume;
}

// ---- Block devices -------------------------------------------------------

bool IsWholeDiskName(std::string_view name) {
  for (std::string_view prefix : {"loop", "ram", "zram", "dm-", "md", "sr", "nbd", "fd"}) {
    if (name.substr(0, prefix.size()) == prefix) return false;
  }
  return !name.empty();
}

uint32_t BusTypeOfDevicePath(std::string_view path) {
  if (path.find("/usb") != std::string_view::npos) return kBusTypeUsb;
  if (path.find("/nvme") != std::string_view::npos) return kBusTypeNvme;
  if (path.find("/ata") != std::string_view::npos) return kBusTypeSata;
  if (path.find("/end_device-") != std::string_view::npos ||
      path.find("/sas_") != std::string_view::npos) {
    return kBusTypeSas;
  }
  if (path.find("/host") != std::string_view::npos &&
      path.find("/target") != std::string_view::npos) {
    return kBusTypeScsi;
  }
  return kBusTypeUnknown;
}

std::string SerialFromVpdPage80(std::string_view page) {
  if (page.size() < 4 || static_cast<uint8_t>(page[1]) != 0x80) return {};
  size_t length = static_cast<uint8_t>(page[3]) | static_cast<size_t>(static_cast<uint8_t>(page[2]))
                                                      << 8;
  return Trimmed(page.substr(4, std::min(length, page.size() - 4)));
}

namespace {

BlockDiskT ReadBlockDevice(const MachineI& machine, const std::string& name) {
  const std::string base = "sys/block/" + name + "/";
  BlockDiskT disk;
  disk.name = name;
  disk.majorMinor = ReadText(machine, base + "dev");
  disk.model = ReadText(machine, base + "device/model");
  disk.vendor = ReadText(machine, base + "device/vendor");
  // virtio gives its PCI vendor number ("0x1af4") where a disk names its
  // maker: that is no name to show.
  if (disk.vendor.rfind("0x", 0) == 0) disk.vendor.clear();
  disk.firmware = ReadText(machine, base + "device/rev");
  if (disk.firmware.empty()) disk.firmware = ReadText(machine, base + "device/firmware_rev");
  disk.removable = ReadText(machine, base + "removable") == "1";
  disk.sizeBytes = ReadNumber(machine, base + "size", 10).value_or(0) * 512;
  disk.logicalBlockSize = static_cast<uint32_t>(
      ReadNumber(machine, base + "queue/logical_block_size", 10).value_or(512));
  std::string link = LinkTarget(machine, "sys/block/" + name);
  if (link.empty()) link = LinkTarget(machine, base + "device");
  disk.busType = BusTypeOfDevicePath(link);
  // The disk's own serial (virtio's), the device's (NVMe, some SCSI), the
  // SCSI unit serial page, udev's (from the ATA or SCSI query), and last
  // the device's world-wide name.
  disk.serial = ReadText(machine, base + "serial");
  if (disk.serial.empty()) disk.serial = ReadText(machine, base + "device/serial");
  if (disk.serial.empty()) {
    std::string page;
    if (machine.ReadSystemFile(base + "device/vpd_pg80", &page, 4096) == 0) {
      disk.serial = SerialFromVpdPage80(page);
    }
  }
  std::map<std::string, std::string> udev = ReadUdevBlockRecord(machine, disk.majorMinor);
  if (disk.serial.empty()) disk.serial = udev["ID_SERIAL_SHORT"];
  if (disk.serial.empty()) disk.serial = ReadText(machine, base + "device/wwid");
  if (disk.model.empty()) disk.model = udev["ID_MODEL"];
  if (disk.model.empty() && link.find("/virtio") != std::string::npos) {
    disk.model = "Virtio block device";
  }
  if (disk.busType == kBusTypeUnknown && udev["ID_BUS"] == "usb") disk.busType = kBusTypeUsb;
  for (const std::string& entry : ListFolder(machine, "sys/block/" + name)) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0) ++disk.partitions;
  }
  return disk;
}

}  // namespace

void ReadBlockDisks(const MachineI& machine, std::vector<BlockDiskT>* wholeDisks,
                    std::vector<BlockDiskT>* opticalDrives) {
  for (const std::string& name : ListFolder(machine, "sys/block")) {
    if (wholeDisks != nullptr && IsWholeDiskName(name)) {
      wholeDisks->push_back(ReadBlockDevice(machine, name));
    } else if (opticalDrives != nullptr && name.substr(0, 2) == "sr") {
      opticalDrives->push_back(ReadBlockDevice(machine, name));
    }
  }
}

std::vector<BlockDiskT> ReadWholeDisks(const MachineI& machine) {
  std::vector<BlockDiskT> disks;
  ReadBlockDisks(machine, &disks, nullptr);
  return disks;
}

std::vector<BlockDiskT> ReadOpticalDrives(const MachineI& machine) {
  std::vector<BlockDiskT> drives;
  ReadBlockDisks(machine, nullptr, &drives);
  return drives;
}

// ---- PCI -----------------------------------------------------------------

std::string PciHardwareId(const PciDeviceT& device) {
  char text[96];
  std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", device.vendor,
                device.device, device.subsystemDevice, device.subsystemVendor, device.revision);
  return text;
}

std::string PciLocation(std::string_view address) {
  // "dddd:bb:dd.f"
  unsigned domain = 0, bus = 0, slot = 0, function = 0;
  std::string text(address);
  char tail = 0;
  if (std::sscanf(text.c_str(), "%x:%x:%x.%x%c", &domain, &bus, &slot, &function, &tail) != 4) {
    return {};
  }
  return "PCI bus " + std::to_string(bus) + ", device " + std::to_string(slot) + ", function " +
         std::to_string(function);
}

void LookupPciNames(std::string_view ids, uint32_t vendor, uint32_t device, std::string* vendorName,
                    std::string* deviceName) {
  PciNamesC names;
  names.Want(vendor, device);
  (void)names.Feed(ids);
  names.Finish();
  names.Names(vendor, device, vendorName, deviceName);
}

namespace {

// The ID files are read in pieces of this size, and one larger than the
// most counts as unreadable.
constexpr size_t kIdsPiece = 32 * 1024;
constexpr size_t kMostIdsBytes = 16 << 20;

// Feeds names the file at path until they are settled; false when it
// cannot be read whole (or holds more than kMostIdsBytes).
bool FeedIdsFile(const std::string& path, PciNamesC* names) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) <= kMostIdsBytes;
  char piece[kIdsPiece];
  size_t total = 0;
  while (ok) {
    const ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    total += static_cast<size_t>(n);
    if (total > kMostIdsBytes) {
      ok = false;
      break;
    }
    if (!names->Feed(std::string_view(piece, static_cast<size_t>(n)))) break;
  }
  close(fd);
  if (ok) names->Finish();
  return ok;
}

}  // namespace

void ReadIdNames(const MachineI& machine, std::initializer_list<const char*> paths,
                 PciNamesC* names) {
  for (const char* path : paths) {
    names->Restart();
    if (FeedIdsFile(machine.SystemPath(path), names)) return;
  }
  names->Restart();
}

std::vector<PciDeviceT> ReadPciDevices(const MachineI& machine) {
  std::vector<PciDeviceT> devices;
  for (const std::string& address : ListFolder(machine, "sys/bus/pci/devices")) {
    const std::string base = "sys/bus/pci/devices/" + address + "/";
    PciDeviceT device;
    device.address = address;
    device.classCode = static_cast<uint32_t>(ReadNumber(machine, base + "class", 16).value_or(0));
    device.vendor = static_cast<uint32_t>(ReadNumber(machine, base + "vendor", 16).value_or(0));
    device.device = static_cast<uint32_t>(ReadNumber(machine, base + "device", 16).value_or(0));
    device.subsystemVendor =
        static_cast<uint32_t>(ReadNumber(machine, base + "subsystem_vendor", 16).value_or(0));
    device.subsystemDevice =
        static_cast<uint32_t>(ReadNumber(machine, base + "subsystem_device", 16).value_or(0));
    device.revision = static_cast<uint32_t>(ReadNumber(machine, base + "revision", 16).value_or(0));
    std::string driver = LinkTarget(machine, base + "driver");
    size_t slash = driver.rfind('/');
    device.driver = slash == std::string::npos ? driver : driver.substr(slash + 1);
    devices.push_back(std::move(device));
  }
  if (devices.empty()) return devices;
  // One pass over pci.ids names them all, keeping only their lines.
  PciNamesC names;
  for (const PciDeviceT& device : devices) names.Want(device.vendor, device.device);
  ReadIdNames(machine, {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"}, &names);
  for (PciDeviceT& device : devices) {
    names.Names(device.vendor, device.device, &device.vendorName, &device.deviceName);
  }
  return devices;
}

// ---- Screen ----------------------------------------------------------------

std::optional<ScreenModeT> ReadScreenMode(const MachineI& machine) {
  for (const std::string& name : ListFolder(machine, "sys/class/drm")) {
    // Connectors are "card0-HDMI-A-1"; cards themselves have no dash.
    if (name.rfind("card", 0) != 0 || name.find('-') == std::string::npos) continue;
    const std::string base = "sys/class/drm/" + name + "/";
    if (ReadText(machine, base + "status") != "connected") continue;
    std::string modes;
    if (machine.ReadSystemFile(base + "modes", &modes, 64 * 1024) != 0) continue;
    std::string first = Trimmed(modes.substr(0, modes.find('\n')));
    ScreenModeT mode;
    size_t x = first.find('x');
    if (x == std::string::npos) continue;
    auto [endW, errorW] = std::from_chars(first.data(), first.data() + x, mode.width);
    auto [endH, errorH] =
        std::from_chars(first.data() + x + 1, first.data() + first.size(), mode.height);
    if (errorW != std::errc() || errorH != std::errc() || mode.width == 0 || mode.height == 0)
      continue;
    return mode;
  }
  return std::nullopt;
}

// ---- Network interfaces --------------------------------------------------

namespace {

void AddAddress(std::vector<NetInterfaceT>* interfaces, uint32_t index, const char* name,
                int family, const void* bytes, uint32_t prefix, bool permanent) {
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(family, bytes, text, sizeof text) == nullptr) return;
  for (NetInterfaceT& item : *interfaces) {
    if (index != 0 ? item.index != index : item.name != name) continue;
    if (family == AF_INET) {
      item.ipv4.push_back(text);
      item.ipv4Prefix.push_back(prefix);
    } else {
      item.ipv6.push_back(text);
      item.ipv6Prefix.push_back(prefix);
    }
    if (!permanent) item.dynamic = true;
  }
}

// The addresses of the kernel's netlink dump, with their prefix lengths
// and whether they were configured by hand (IFA_F_PERMANENT). False when
// netlink cannot be asked.
bool AddNetlinkAddresses(std::vector<NetInterfaceT>* interfaces) {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  struct {
    nlmsghdr header;
    ifaddrmsg message;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.ifa_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
      0) {
    close(fd);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool done = false;
  bool ok = true;
  while (!done) {
    ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    size_t left = static_cast<size_t>(n);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      if (header->nlmsg_type == NLMSG_ERROR) {
        done = true;
        ok = false;
        break;
      }
      if (header->nlmsg_type != RTM_NEWADDR) continue;
      auto* message = static_cast<ifaddrmsg*>(NLMSG_DATA(header));
      if (message->ifa_family != AF_INET && message->ifa_family != AF_INET6) continue;
      uint32_t flags = message->ifa_flags;
      const void* address = nullptr;
      const void* local = nullptr;
      int length = static_cast<int>(IFA_PAYLOAD(header));
      for (auto* attribute = IFA_RTA(message); RTA_OK(attribute, length);
           attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == IFA_ADDRESS) address = RTA_DATA(attribute);
        if (attribute->rta_type == IFA_LOCAL) local = RTA_DATA(attribute);
        if (attribute->rta_type == IFA_FLAGS && RTA_PAYLOAD(attribute) >= sizeof(uint32_t)) {
          std::memcpy(&flags, RTA_DATA(attribute), sizeof flags);
        }
      }
      // IFA_LOCAL is the interface's own address (IFA_ADDRESS the peer's
      // on a point-to-point link); IPv6 gives IFA_ADDRESS only.
      const void* own = local != nullptr ? local : address;
      if (own == nullptr) continue;
      AddAddress(interfaces, message->ifa_index, nullptr, message->ifa_family, own,
                 message->ifa_prefixlen, (flags & IFA_F_PERMANENT) != 0);
    }
  }
  close(fd);
  return ok;
}

uint32_t PrefixOfMask(const sockaddr* mask) {
  if (mask == nullptr) return 0;
  const auto* bytes =
      mask->sa_family == AF_INET
          ? reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr)
          : reinterpret_cast<const uint8_t*>(
                &reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
  size_t size = mask->sa_family == AF_INET ? 4 : 16;
  uint32_t prefix = 0;
  for (size_t i = 0; i < size; ++i) prefix += static_cast<uint32_t>(__builtin_popcount(bytes[i]));
  return prefix;
}

void AddLiveAddresses(std::vector<NetInterfaceT>* interfaces) {
  std::vector<NetInterfaceT> saved = *interfaces;
  if (AddNetlinkAddresses(interfaces)) return;
  // Without netlink (a sandbox that forbids it): the interface list, which
  // tells no address's origin.
  *interfaces = std::move(saved);
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
    int family = entry->ifa_addr->sa_family;
    const void* bytes = nullptr;
    if (family == AF_INET) {
      bytes = &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
    } else if (family == AF_INET6) {
      bytes = &reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
    } else {
      continue;
    }
    AddAddress(interfaces, 0, entry->ifa_name, family, bytes, PrefixOfMask(entry->ifa_netmask),
               true);
  }
  freeifaddrs(list);
}

}  // namespace

std::string ReadSysfsText(const MachineI& machine, const std::string& path) {
  return ReadText(machine, path);
}

std::optional<uint64_t> ReadSysfsNumber(const MachineI& machine, const std::string& path,
                                        int base) {
  return ReadNumber(machine, path, base);
}

std::vector<std::string> ListSystemFolder(const MachineI& machine, const std::string& path) {
  return ListFolder(machine, path);
}

std::vector<NetInterfaceT> ReadNetInterfaces(const MachineI& machine) {
  std::vector<NetInterfaceT> interfaces;
  for (const std::string& name : ListFolder(machine, "sys/class/net")) {
    const std::string base = "sys/class/net/" + name + "/";
    NetInterfaceT item;
    item.name = name;
    item.index = static_cast<uint32_t>(ReadNumber(machine, base + "ifindex", 10).value_or(0));
    item.type = static_cast<uint32_t>(ReadNumber(machine, base + "type", 10).value_or(0));
    item.address = ReadText(machine, base + "address");
    item.mtu = static_cast<uint32_t>(ReadNumber(machine, base + "mtu", 10).value_or(0));
    std::string state = ReadText(machine, base + "operstate");
    item.up = state == "up" || state == "unknown";
    interfaces.push_back(std::move(item));
  }
  if (!machine.IsFixture()) AddLiveAddresses(&interfaces);
  std::stable_sort(
      interfaces.begin(), interfaces.end(),
      [](const NetInterfaceT& a, const NetInterfaceT& b) { return a.index < b.index; });
  AddNetworkConfig(machine, &interfaces);
  return interfaces;
}
