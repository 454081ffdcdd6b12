// Identity of a physical disk read from the disk and its driver: model,
// serial number, bus type, fixed or removable medium and size. Three
// device-control methods are tried in turn on "\\.\PhysicalDriveN": the
// disk's own IDENTIFY DEVICE data through SMART, the same through the IDE
// device map, and the storage descriptor with the drive geometry (which
// every account gets, without opening the disk for reading).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/text/StringC.h"

// 0 when a method succeeded, else E_FAIL. Fields a method does not set keep
// the caller's values. mediaType: 0 unknown, 1 fixed, 2 removable.
// busType is "Failed" when the bus-type query failed after an identify
// method succeeded.
[[nodiscard]] int32_t GetPhysicalDriveInfo(int driveIndex, StringC* model, StringC* serialNumber,
                                           StringC* busType, int* mediaType, uint64_t* sizeBytes);

// The bus type name of a storage descriptor as the bus-type query gives
// it: the name below 12, else the number in decimal.
StringC TrkStorageBusTypeText(uint32_t busNumber);
