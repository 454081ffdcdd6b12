// Floppy, CD-ROM and disk drives, and the logical disks.
#include "tracker/hardware/TrkTrackDrives.h"

#include <string>

#include "common/refcount/RefPtrM.h"
#include "os/paths/PathMapperC.h"
#include "os/volumes/Volumes.h"
#include "tracker/hardware/TrkHardwareText.h"
#include "tracker/hardware/TrkPhysicalDriveInfo.h"
#include "tracker/hardware/TrkTrackHardwareC.h"

namespace {

// Reports the machine's drives as child entities of a given parent, each with its text properties.
// The floppy and CD-ROM sections share one walk over the letters A to Z and differ in the drive
// type they ask for and the properties they add. The disk section goes by physical index instead,
// and the logical disks walk the letters again for volume, space and network details. Both letter
// walks stop at the first entity that cannot be made, while the disk section still asks the
// remaining indexes but adds nothing more. No section needs another to have run first.
constexpr int kPhysicalDrives = 8;

std::string Drive(char letter) { return std::string(1, letter) + ":"; }
// The trailing backslash matters: GetDriveTypeA and GetVolumeInformationA want a root such as
// "C:\", while WNetGetConnectionA wants the bare "C:" that Drive gives.
std::string Root(char letter) { return Drive(letter) + "\\"; }

StringC EvidenceApi() { return StringC::Ascii("Windows API"); }

// The walk over the drive letters of one type, one entity each.
template <typename AddT>
int32_t EachDriveOfType(uint32_t type, AddT add) {
  int32_t status = 0;
  for (char letter = 'A'; letter <= 'Z' && status >= 0; ++letter) {
    // A letter of another type leaves the status as it was, so a machine without a matching drive
    // yields 0. A negative status from add ends the loop before the next letter.
    if (GetDriveTypeA(Root(letter).c_str()) == type) status = add(letter);
  }
  return status;
}

}  // namespace

uint32_t TrkLogicalDiskDescription(char letter, uint32_t driveType) {
  switch (driveType) {
    case kDriveRemovable:
      // The comparison is with capital letters, which is how TrackLogicalDisks passes them. A
      // removable E: gets the removable-drive text here, although TrackFloppyDrives lists it too.
      return letter == 'A' || letter == 'B' ? kMsgTrkFloppyDiscDrive : kMsgTrkRemovableDrive;
    case kDriveFixed:
      return kMsgTrkLocalFixedDisk;
    case kDriveRemote:
      return kMsgTrkNetworkConnection;
    case kDriveCdrom:
      return kMsgTrkCdromDisc;
    default:
      // TrackLogicalDisks skips a letter on this 0, so adding a case above also makes a new kind
      // of drive appear in the inventory.
      return 0;
  }
}

int32_t TrackFloppyDrives(KVXWYTInventoryEntityI* parent) {
  if (parent == nullptr) return kComInvalidArg;
  const StringC text = TrkMessageText(kMsgTrkFloppyDiscDrive);
  return EachDriveOfType(kDriveRemovable, [&](char letter) -> int32_t {
    const RefPtrM<KVXWYTInventoryEntityI> entity =
        AddHardwareEntity(parent, StringC::Ascii("Win32_FloppyDrive"), text, EvidenceApi());
    if (entity == nullptr) return kComFail;
    TrkAddProperty(entity.Get(), "Caption", text);
    TrkAddProperty(entity.Get(), "Description", text);
    // The letter is what tells two of these entities apart, since their name, caption and
    // description are the same text.
    TrkAddProperty(entity.Get(), "DeviceID", TrkText(Drive(letter)));
    TrkAddProperty(entity.Get(), "Name", text);
    return 0;
  });
}

int32_t TrackCdromDrives(KVXWYTInventoryEntityI* parent) {
  if (parent == nullptr) return kComInvalidArg;
  const StringC text = TrkMessageText(kMsgTrkCdromDisc);
  return EachDriveOfType(kDriveCdrom, [&](char letter) -> int32_t {
    const RefPtrM<KVXWYTInventoryEntityI> entity =
        AddHardwareEntity(parent, StringC::Ascii("Win32_CDROMDrive"), text, EvidenceApi());
    if (entity == nullptr) return kComFail;
    const StringC drive = TrkText(Drive(letter));
    TrkAddProperty(entity.Get(), "Caption", text);
    TrkAddProperty(entity.Get(), "Description", text);
    TrkAddProperty(entity.Get(), "DeviceID", drive);
    TrkAddProperty(entity.Get(), "Drive", drive);
    TrkAddProperty(entity.Get(), "Id", drive);
    TrkAddProperty(entity.Get(), "Name", text);
    return 0;
  });
}

int32_t TrackDiskDrives(KVXWYTInventoryEntityI* parent) {
  if (parent == nullptr) return kComInvalidArg;
  int32_t status = 0;
  int made = 0;
  const StringC description = TrkMessageText(kMsgTrkDiskDrive);
  const StringC mediaText = TrkMessageText(kMsgTrkFixedHardDiskMedia);
  // Every index is asked, also once an entity could not be made.
  for (int index = 0; index < kPhysicalDrives; ++index) {
    StringC model, serial, busType;
    int mediaType = 0;
    uint64_t size = 0;
    // An index that cannot be read is passed over without touching the status or using up a number
    // in the names.
    if (GetPhysicalDriveInfo(index, &model, &serial, &busType, &mediaType, &size) < 0) continue;
    if (mediaType != 1) continue;
    // With fixed disks at indexes 0 and 2 only, the names end in 0 and 1, while "Index" and
    // "PhysicalIndex" say 0 and 2.
    const StringC name = TrkFormat("\\\\.\\PHYSICALDRIVE%d", made);
    if (status < 0) continue;
    const RefPtrM<KVXWYTInventoryEntityI> entity =
        AddHardwareEntity(parent, StringC::Ascii("Win32_DiskDrive"), name, EvidenceApi());
    ++made;
    if (entity == nullptr) {
      status = kComFail;
      continue;
    }
    TrkAddProperty(entity.Get(), "Caption", model);
    TrkAddProperty(entity.Get(), "Description", description);
    TrkAddProperty(entity.Get(), "DeviceID", name);
    TrkAddProperty(entity.Get(), "Index", TrkFormat("%d", index));
    TrkAddProperty(entity.Get(), "InterfaceType", busType);
    TrkAddProperty(entity.Get(), "MediaType", mediaText);
    TrkAddProperty(entity.Get(), "Model", model);
    TrkAddProperty(entity.Get(), "Name", name);
    TrkAddProperty(entity.Get(), "PhysicalIndex", TrkFormat("%d", index));
    TrkAddProperty(entity.Get(), "SerialNumber", serial);
    if (size != 0)
      TrkAddProperty(entity.Get(), "Size", TrkFormat("%lld", static_cast<long long>(size)));
  }
  return status;
}

int32_t TrkTrackMSWHardwareC::TrackLogicalDisks(KVXWYTInventoryEntityI* parent) {
  if (parent == nullptr) return kComInvalidArg;
  // Drives without media must raise no system dialog.
  const uint32_t previousMode = SetErrorMode(kSemFailCriticalErrors);
  int32_t status = 0;
  for (char letter = 'A'; letter <= 'Z' && status >= 0; ++letter) {
    const std::string root = Root(letter);
    const uint32_t type = GetDriveTypeA(root.c_str());
    const uint32_t descriptionCode = TrkLogicalDiskDescription(letter, type);
    // Skipped before the volume calls, so letters without a drive cost no more than the type
    // query.
    if (descriptionCode == 0) continue;
    uint64_t available = 0, total = 0, totalFree = 0;
    const std::u16string wideRoot(root.begin(), root.end());
    // On failure the sizes are forced to 0, which further down means that "FreeSpace" and "Size"
    // are left out rather than reported as zero.
    if (!GetDiskFreeSpaceExW(wideRoot.c_str(), &available, &total, &totalFree)) {
      total = 0;
      totalFree = 0;
    }
    char label[260] = {};
    char fileSystem[260] = {};
    uint32_t serial = 0, componentLength = 0, flags = 0;
    // A drive without readable media still gets its entity; clearing the results keeps half-filled
    // buffers out of its properties.
    if (!GetVolumeInformationA(root.c_str(), label, sizeof label, &serial, &componentLength, &flags,
                               fileSystem, sizeof fileSystem)) {
      label[0] = 0;
      fileSystem[0] = 0;
      serial = 0;
    }
    char remote[261] = {};
    uint32_t remoteLength = sizeof remote;
    // The call succeeds for letters connected to a network resource; for a local disk the remote
    // name becomes empty.
    if (WNetGetConnectionA(Drive(letter).c_str(), remote, &remoteLength) != 0) remote[0] = 0;

    const StringC drive = TrkText(Drive(letter));
    const RefPtrM<KVXWYTInventoryEntityI> entity =
        AddHardwareEntity(parent, StringC::Ascii("Win32_LogicalDisk"), drive, EvidenceApi());
    if (entity == nullptr) {
      status = kComFail;
      // Leaves the loop instead of returning, because the previous error mode must still be
      // restored below.
      break;
    }
    TrkAddProperty(entity.Get(), "Caption", drive);
    TrkAddProperty(entity.Get(), "Description", TrkMessageText(descriptionCode));
    TrkAddProperty(entity.Get(), "DeviceID", drive);
    TrkAddProperty(entity.Get(), "DriveType", TrkFormat("%d", static_cast<int>(type)));
    TrkAddProperty(entity.Get(), "FileSystem", StringC(fileSystem, "system-8"));
    if (totalFree != 0) {
      TrkAddProperty(entity.Get(), "FreeSpace",
                     TrkFormat("%llu", static_cast<unsigned long long>(totalFree)));
    }
    TrkAddProperty(entity.Get(), "Name", drive);
    TrkAddProperty(entity.Get(), "ProviderName", StringC(remote, "system-8"));
    if (total != 0) {
      TrkAddProperty(entity.Get(), "Size",
                     TrkFormat("%llu", static_cast<unsigned long long>(total)));
    }
    TrkAddProperty(entity.Get(), "VolumeName", StringC(label, "system-8"));
    // Padded to eight hexadecimal digits: a serial of 0x1A2B3C is written as "001A2B3C".
    if (serial != 0) TrkAddProperty(entity.Get(), "VolumeSerialNumber", TrkFormat("%08X", serial));
  }
  (void)SetErrorMode(previousMode);
  return status;
}
