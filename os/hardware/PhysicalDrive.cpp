// Device control of physical drives.
#include "os/hardware/PhysicalDrive.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/hardware/DiskIdentity.h"
#include "os/hardware/HardwareReaders.h"
#include "os/hardware/HardwareReadingsC.h"
#include "os/machine/MachineI.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"

namespace {

constexpr size_t kSmartVersionSize = 24;
constexpr size_t kSmartOutHeader = 16;  // buffer size and driver status before the data
constexpr size_t kIdentifySize = 512;
constexpr uint32_t kFixedMedia = 12;
constexpr uint32_t kRemovableMedia = 11;

bool Fail(uint32_t* error, uint32_t code) {
  *error = code;
  return false;
}

void Put32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool Copy(const std::vector<uint8_t>& bytes, void* out, size_t outSize, uint32_t* returned,
          uint32_t* error) {
  size_t length = std::min(bytes.size(), outSize);
  if (length == 0 && !bytes.empty()) return Fail(error, kErrorInsufficientBuffer);
  std::memcpy(out, bytes.data(), length);
  *returned = static_cast<uint32_t>(length);
  return true;
}

}  // namespace

int PhysicalDriveNumber(std::string_view deviceName) {
  constexpr std::string_view kPrefix = "\\\\.\\PhysicalDrive";
  if (!StartsWithIgnoringAsciiCase(deviceName, kPrefix)) return -1;
  std::string_view digits = deviceName.substr(kPrefix.size());
  if (digits.empty() || digits.size() > 4) return -1;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

bool ReadIdentifyWords(const MachineI& machine, const BlockDiskT& disk, uint16_t words[256]) {
  if (machine.IsFixture()) return false;
  int fd = open(("/dev/" + disk.name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t data[kIdentifySize] = {};
  bool read = ioctl(fd, HDIO_GET_IDENTITY, data) == 0;
  if (!read) {
    // ATA PASS-THROUGH (16): IDENTIFY DEVICE, PIO data in, one sector.
    uint8_t cdb[16] = {0x85, 4 << 1, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0};
    uint8_t sense[32] = {};
    sg_io_hdr_t request{};
    request.interface_id = 'S';
    request.dxfer_direction = SG_DXFER_FROM_DEV;
    request.cmd_len = sizeof cdb;
    request.mx_sb_len = sizeof sense;
    request.dxfer_len = kIdentifySize;
    request.dxferp = data;
    request.cmdp = cdb;
    request.sbp = sense;
    request.timeout = 5000;
    read = ioctl(fd, SG_IO, &request) == 0 && request.status == 0 && request.host_status == 0 &&
           request.driver_status == 0;
  }
  close(fd);
  if (!read) return false;
  for (size_t i = 0; i < 256; ++i) {
    words[i] = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  return true;
}

bool PhysicalDriveControl(const MachineI& machine, int drive, uint32_t code, const void* /*in*/,
                          size_t /*inSize*/, void* out, size_t outSize, uint32_t* returned,
                          uint32_t* error) {
  *returned = 0;
  *error = 0;
  std::vector<BlockDiskT> disks = WholeDisksOf(machine);
  if (drive < 0 || static_cast<size_t>(drive) >= disks.size())
    return Fail(error, kErrorFileNotFound);
  const BlockDiskT& disk = disks[static_cast<size_t>(drive)];
  if (out != nullptr && outSize != 0) std::memset(out, 0, outSize);
  if (out == nullptr && outSize != 0) return Fail(error, kErrorInvalidParameter);
  auto* bytes = static_cast<uint8_t*>(out);
  switch (code) {
    case kSmartGetVersion:
    case kSmartRcvDriveData: {
      uint16_t words[256];
      if (!ReadIdentifyWords(machine, disk, words)) {
        return Fail(error, machine.IsFixture() ? kErrorInvalidFunction : kErrorAccessDenied);
      }
      if (code == kSmartGetVersion) {
        if (outSize < kSmartVersionSize) return Fail(error, kErrorInsufficientBuffer);
        bytes[0] = 1;           // version
        bytes[1] = 1;           // revision
        bytes[3] = 0x01;        // an ATA device as primary master
        Put32(bytes + 4, 0x7);  // ATA identify, ATAPI identify, SMART commands
        *returned = kSmartVersionSize;
        return true;
      }
      if (outSize < kSmartOutHeader + kIdentifySize) return Fail(error, kErrorInsufficientBuffer);
      Put32(bytes, kIdentifySize);
      for (size_t i = 0; i < 256; ++i) {
        bytes[kSmartOutHeader + 2 * i] = static_cast<uint8_t>(words[i]);
        bytes[kSmartOutHeader + 2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
      }
      *returned = static_cast<uint32_t>(kSmartOutHeader + kIdentifySize);
      return true;
    }
    case kStorageQueryProperty:
      return Copy(BuildStorageDescriptor(disk), out, outSize, returned, error);
    case kDiskGetDriveGeometryEx: {
      if (outSize < 32) return Fail(error, kErrorInsufficientBuffer);
      const uint32_t sector = disk.logicalBlockSize != 0 ? disk.logicalBlockSize : 512;
      // The customary translated geometry: 255 heads of 63 sectors.
      Put64(bytes, disk.sizeBytes / (uint64_t{255} * 63 * sector));
      Put32(bytes + 8, disk.removable ? kRemovableMedia : kFixedMedia);
      Put32(bytes + 12, 255);
      Put32(bytes + 16, 63);
      Put32(bytes + 20, sector);
      Put64(bytes + 24, disk.sizeBytes);
      *returned = 32;
      return true;
    }
    case kStorageGetMediaSerialNumber: {
      if (disk.busType != kBusTypeUsb || disk.serial.empty())
        return Fail(error, kErrorInvalidFunction);
      return Copy(BuildMediaSerialRecord(disk.serial), out, outSize, returned, error);
    }
    default:
      return Fail(error, kErrorInvalidFunction);
  }
}
