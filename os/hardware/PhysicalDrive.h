// "\\.\PhysicalDriveN" for device control: the requests the disk
// identification sends to a physical drive, answered from Linux.
//
// Drive n is the n-th whole disk of /sys/block in name order. The SMART
// requests read IDENTIFY DEVICE from the disk itself (HDIO_GET_IDENTITY,
// else an ATA pass-through through SG_IO), which needs root; the storage
// property query and the geometry are made from sysfs without opening the
// device, so every account gets model, serial, bus type and size; the
// media serial number query answers a USB disk's serial from the udev
// database. A machine folder has no devices to open: its SMART requests
// fail and the rest answer from its captured sys/ and run/udev files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class MachineI;
struct BlockDiskT;

inline constexpr uint32_t kSmartGetVersion = 0x00074080;
inline constexpr uint32_t kSmartRcvDriveData = 0x0007C088;
inline constexpr uint32_t kStorageQueryProperty = 0x002D1400;
inline constexpr uint32_t kDiskGetDriveGeometryEx = 0x000700A0;
inline constexpr uint32_t kStorageGetMediaSerialNumber = 0x002D0C10;

// The drive number of "\\.\PhysicalDrive3" (any case); -1 for another name.
int PhysicalDriveNumber(std::string_view deviceName);

// Answers one request as DeviceIoControl does: true with the bytes written
// to out in *returned; false with the Win32 error in *error:
// ERROR_FILE_NOT_FOUND (2) for a drive that does not exist,
// ERROR_INVALID_FUNCTION (1) for a request the drive cannot answer,
// ERROR_ACCESS_DENIED (5) when the device may not be opened,
// ERROR_INSUFFICIENT_BUFFER (122) for an output buffer too small.
// Outputs are zero-filled up to outSize before they are written.
bool PhysicalDriveControl(const MachineI& machine, int drive, uint32_t code, const void* in,
                          size_t inSize, void* out, size_t outSize, uint32_t* returned,
                          uint32_t* error);

// The 256 identify words of a disk, read from the device; false when it
// cannot be opened or does not answer (an account without root, NVMe, a
// machine folder).
bool ReadIdentifyWords(const MachineI& machine, const BlockDiskT& disk, uint16_t words[256]);
