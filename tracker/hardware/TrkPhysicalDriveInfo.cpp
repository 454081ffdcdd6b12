// Physical disk identity through device control of the physical drive.
#include "tracker/hardware/TrkPhysicalDriveInfo.h"

#include <cstring>
#include <string>
#include <vector>

#include "os/hardware/DiskIdentity.h"
#include "os/hardware/HardwareReaders.h"
#include "os/hardware/HardwareReadingsC.h"
#include "os/hardware/PhysicalDrive.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"
#include "os/version/OsVersion.h"

namespace {

constexpr size_t kVersionRecordSize = 24;
constexpr size_t kIdentifyRequestSize = 33;
constexpr size_t kIdentifyReplySize = 545;
constexpr size_t kDeviceMapRequestSize = 32;
constexpr size_t kDeviceMapReplySize = 528;
constexpr size_t kIdentifyDataOffset = 16;
constexpr size_t kQueryBufferSize = 512;
constexpr uint8_t kIdentifyDevice = 0xEC;
constexpr uint8_t kIdentifyPacketDevice = 0xA1;
constexpr uint32_t kFixedMedia = 12;
// The IDE device map byte of the version record.
constexpr size_t kDeviceMapAt = 3;

StringC Text(const std::string& text) { return StringC::FromUtf8(text); }

// An opened physical drive: its number while the disk exists.
class DriveDeviceC {
 public:
  explicit DriveDeviceC(int driveIndex) {
    const std::string name = "\\\\.\\PhysicalDrive" + std::to_string(driveIndex);
    const int number = PhysicalDriveNumber(name);
    if (number >= 0 && static_cast<size_t>(number) < WholeDisksOf(Platform().Machine()).size()) {
      drive_ = number;
    }
  }
  bool IsOpen() const { return drive_ >= 0; }
  int Index() const { return drive_; }

  // DeviceIoControl: true with the bytes written in *returned.
  bool Control(uint32_t code, const void* in, size_t inSize, void* out, size_t outSize,
               uint32_t* returned) const {
    uint32_t error = 0;
    *returned = 0;
    return PhysicalDriveControl(Platform().Machine(), drive_, code, in, inSize, out, outSize,
                                returned, &error);
  }

 private:
  int drive_ = -1;
};

struct OutT {
  StringC* model;
  StringC* serialNumber;
  StringC* busType;
  int* mediaType;
  uint64_t* sizeBytes;
};

void DecodeIdentifyInto(const uint8_t* data, const OutT& out) {
  uint16_t words[256];
  for (size_t i = 0; i < 256; ++i) {
    words[i] = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  IdentifyFactsT facts;
  if (!DecodeIdentifyData(words, 256, &facts)) return;
  *out.model = Text(facts.model);
  *out.serialNumber = Text(facts.serialNumber);
  *out.mediaType = facts.mediaType;
  *out.sizeBytes = facts.sizeBytes;
}

// The storage device descriptor of the property query.
bool QueryStorageDescriptor(const DriveDeviceC& device, StorageDescriptorFactsT* facts) {
  uint8_t buffer[kQueryBufferSize] = {};
  uint8_t query[12] = {};  // the device property, standard query
  uint32_t returned = 0;
  return device.Control(kStorageQueryProperty, query, sizeof query, buffer, sizeof buffer,
                        &returned) &&
         DecodeStorageDescriptor(buffer, returned, facts);
}

bool GetStorageBusType(const DriveDeviceC& device, StringC* busType) {
  StorageDescriptorFactsT facts;
  if (!QueryStorageDescriptor(device, &facts)) return false;
  *busType = TrkStorageBusTypeText(facts.busNumber);
  return true;
}

bool GetMediaSerialNumber(const DriveDeviceC& device, StringC* serialNumber) {
  uint8_t buffer[kQueryBufferSize] = {};
  uint32_t returned = 0;
  if (!device.Control(kStorageGetMediaSerialNumber, nullptr, 0, buffer, sizeof buffer, &returned)) {
    return false;
  }
  // Only what came back, up to its first NUL: a record that fills the
  // buffer has none.
  *serialNumber = Text(DecodeMediaSerialRecord(buffer, returned));
  return true;
}

// The steps after the identify data: bus type, and a USB disk's serial
// from its media serial number when the identify data gave none.
void FinishIdentify(const DriveDeviceC& device, const OutT& out) {
  if (!GetStorageBusType(device, out.busType)) *out.busType = StringC::FromUtf8("Failed");
  if (EqualsIgnoringAsciiCase(out.busType->ToStdString(), "USB") && out.serialNumber->IsEmpty()) {
    (void)GetMediaSerialNumber(device, out.serialNumber);
  }
}

bool ReadIdentifyBySmart(int driveIndex, const OutT& out) {
  DriveDeviceC device(driveIndex);
  if (!device.IsOpen()) return false;
  uint8_t version[kVersionRecordSize] = {};
  uint32_t returned = 0;
  if (!device.Control(kSmartGetVersion, nullptr, 0, version, sizeof version, &returned)) {
    return false;
  }
  uint8_t request[kIdentifyRequestSize] = {};
  request[10] = kIdentifyDevice;  // the command register
  std::vector<uint8_t> reply(kIdentifyReplySize, 0);
  if (!device.Control(kSmartRcvDriveData, request, sizeof request, reply.data(), reply.size(),
                      &returned)) {
    return false;
  }
  DecodeIdentifyInto(reply.data() + kIdentifyDataOffset, out);
  FinishIdentify(device, out);
  return true;
}

bool SendIdentifyCommand(const DriveDeviceC& device, uint8_t* request, uint8_t* reply,
                         uint8_t command, int driveIndex, uint32_t* returned) {
  request[0] = 0x00;  // buffer size 512, little-endian
  request[1] = 0x02;
  request[4] = 0;  // features
  request[5] = 1;  // sector count
  request[6] = 0;  // sector number
  request[7] = 0;  // cylinder low
  request[8] = 0;  // cylinder high
  request[9] = static_cast<uint8_t>(0xA0 | ((driveIndex & 1) << 4));
  request[10] = command;
  request[12] = static_cast<uint8_t>(driveIndex);
  return device.Control(kSmartRcvDriveData, request, kDeviceMapRequestSize, reply,
                        kDeviceMapReplySize, returned);
}

bool ReadIdentifyByDeviceMap(int driveIndex, const OutT& out) {
  DriveDeviceC device(driveIndex);
  if (!device.IsOpen()) return false;
  uint8_t version[kVersionRecordSize] = {};
  uint32_t returned = 0;
  (void)device.Control(kSmartGetVersion, nullptr, 0, version, sizeof version, &returned);
  const uint32_t map = version[kDeviceMapAt];
  if (map == 0) return false;
  // Bits 4 to 7 mark ATAPI devices; drives beyond the fourth have none.
  const bool atapi = driveIndex >= 0 && driveIndex < 4 && ((map >> (4 + driveIndex)) & 1) != 0;
  uint8_t request[kDeviceMapRequestSize] = {};
  uint8_t reply[kDeviceMapReplySize] = {};
  if (!SendIdentifyCommand(device, request, reply, atapi ? kIdentifyPacketDevice : kIdentifyDevice,
                           driveIndex, &returned)) {
    return false;
  }
  DecodeIdentifyInto(reply + kIdentifyDataOffset, out);
  FinishIdentify(device, out);
  return true;
}

uint64_t Le64(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

bool ReadStorageDescriptor(int driveIndex, const OutT& out) {
  DriveDeviceC device(driveIndex);
  if (!device.IsOpen()) return false;
  StorageDescriptorFactsT facts;
  if (!QueryStorageDescriptor(device, &facts)) return false;
  if (!facts.model.empty()) *out.model = Text(facts.model);
  if (!facts.serialNumber.empty()) *out.serialNumber = Text(facts.serialNumber);
  *out.busType = Text(facts.busType);
  *out.mediaType = facts.mediaType;
  uint8_t geometry[kQueryBufferSize] = {};
  uint32_t returned = 0;
  if (device.Control(kDiskGetDriveGeometryEx, nullptr, 0, geometry, sizeof geometry, &returned) &&
      returned >= 32) {
    *out.sizeBytes = Le64(geometry + 24);
    const uint32_t media = geometry[8] | geometry[9] << 8 | geometry[10] << 16 |
                           static_cast<uint32_t>(geometry[11]) << 24;
    if (media != kFixedMedia) *out.mediaType = 2;
  } else {
    *out.sizeBytes = 0;
  }
  return true;
}

// Windows 9x read IDE disks through an outside driver, which no system of
// ours has: the method always fails there.
bool ReadIdentifyByDriver(int /*driveIndex*/, const OutT& /*out*/) { return false; }

}  // namespace

StringC TrkStorageBusTypeText(uint32_t busNumber) {
  if (busNumber < 12) return Text(StorageBusTypeName(busNumber));
  return Text(std::to_string(static_cast<int32_t>(busNumber)));
}

int32_t GetPhysicalDriveInfo(int driveIndex, StringC* model, StringC* serialNumber,
                             StringC* busType, int* mediaType, uint64_t* sizeBytes) {
  if (model == nullptr || serialNumber == nullptr || busType == nullptr || mediaType == nullptr ||
      sizeBytes == nullptr) {
    return kComInvalidArg;
  }
  const OutT out{model, serialNumber, busType, mediaType, sizeBytes};
  OsVersionInfoT version{};
  version.size = kOsVersionInfoSize;
  if (GetVersionExA(&version) && version.platformId != 2) {
    return ReadIdentifyByDriver(driveIndex, out) ? 0 : kComFail;
  }
  if (ReadIdentifyBySmart(driveIndex, out) || ReadIdentifyByDeviceMap(driveIndex, out) ||
      ReadStorageDescriptor(driveIndex, out)) {
    return 0;
  }
  return kComFail;
}
