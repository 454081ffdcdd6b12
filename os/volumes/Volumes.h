// The drive and volume functions of Windows over the drive table of the
// path mapper (os/paths) and the machine's mounts: the kind of a drive,
// its size and free space, its volume label, file-system name and serial
// number, and the share a network drive is connected to.
//
// A drive letter is what the path mapper maps: on the live machine "C:" is
// "/" and fixed; a machine folder maps letters to folders with a kind in
// machine.ini [drives]. The volume of a drive is the mount that holds the
// drive's mount point in the machine's own namespace (proc/self/mountinfo),
// with the label and the serial from the udev database (run/udev/data):
// live, the mount point is the drive's folder; a machine folder names it
// with "<letter>_mount = /media/stick" ("/" for C: unless stated), and may
// state the sizes with "<letter>_size" and "<letter>_free" (bytes) where
// the live machine asks statvfs. A drive whose folder does not exist has
// no medium (ERROR_NOT_READY), as a floppy drive without a disk.
//
// Failures return 0 with the Win32 error in the last-error word.
#pragma once

#include <cstdint>

// GetDriveTypeA of a drive root ("C:\", "C:/" or "C:"); null is drive C:.
// kDriveNoRootDir (os/paths) for an unmapped letter or another name.
uint32_t GetDriveTypeA(const char* rootPathName);

// GetDiskFreeSpaceExW of a folder on a drive: the bytes free to the
// caller, the total bytes and the total free bytes (each pointer may be
// null). ERROR_NOT_READY (21) for a drive without its folder, the mapper's
// error for an unmapped name, else the errno of statvfs.
int GetDiskFreeSpaceExW(const char16_t* directoryName, uint64_t* freeBytesAvailable,
                        uint64_t* totalBytes, uint64_t* totalFreeBytes);

// GetVolumeInformationA of a drive root ("C:\"): the label into
// volumeName, the serial, the longest component name (255), the
// file-system flags and the file-system type ("ext4") into fileSystemName;
// buffers are sizes in bytes with the NUL, null buffers are skipped.
// ERROR_INVALID_NAME (123) for a name that is no drive root,
// ERROR_PATH_NOT_FOUND (3) for an unmapped letter, ERROR_NOT_READY (21)
// for a drive without its folder, ERROR_UNRECOGNIZED_VOLUME (1005) when no
// mount holds the drive, ERROR_INSUFFICIENT_BUFFER (122) for a buffer too
// small.
int GetVolumeInformationA(const char* rootPathName, char* volumeName, uint32_t volumeNameSize,
                          uint32_t* serialNumber, uint32_t* maximumComponentLength,
                          uint32_t* fileSystemFlags, char* fileSystemName,
                          uint32_t fileSystemNameSize);

// WNetGetConnectionA of a drive ("Z:"): the source of the network file
// system mounted there ("//server/share", "server:/export") into
// remoteName. Returns 0 (NO_ERROR), ERROR_BAD_DEVICE (1200) for a name
// that is no mapped drive, ERROR_NOT_CONNECTED (2250) for a drive that is
// not a network mount, ERROR_MORE_DATA (234) with the size needed in
// *length for a buffer too small, ERROR_INVALID_PARAMETER (87) for a null
// argument.
uint32_t WNetGetConnectionA(const char* localName, char* remoteName, uint32_t* length);

// SetErrorMode: Linux shows no dialog for a drive without media, so there
// is no mode to keep; returns 0, the mode of a process that set none.
uint32_t SetErrorMode(uint32_t mode);

inline constexpr uint32_t kSemFailCriticalErrors = 0x0001;
