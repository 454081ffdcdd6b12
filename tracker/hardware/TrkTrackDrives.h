// The drive sections of the hardware run: floppy (every removable drive),
// CD-ROM and disk drives, which use nothing of the tracker object (the WMI
// tracker runs the disk-drive section on a detached entity too); the
// logical disks are a member of TrkTrackMSWHardwareC.
#pragma once

#include <cstdint>

class KVXWYTInventoryEntityI;

// Each returns 0, E_FAIL when an entity could not be made (no entity
// follows it), E_INVALIDARG for a null parent.
// One "Win32_FloppyDrive" per drive letter of the removable type.
int32_t TrackFloppyDrives(KVXWYTInventoryEntityI* parent);
// One "Win32_CDROMDrive" per drive letter of the CD-ROM type.
int32_t TrackCdromDrives(KVXWYTInventoryEntityI* parent);
// One "Win32_DiskDrive" per fixed physical disk 0 to 7, named
// "\\.\PHYSICALDRIVE<n>" after the number of disks reported before it,
// with "Index" and "PhysicalIndex" the physical number.
int32_t TrackDiskDrives(KVXWYTInventoryEntityI* parent);

// The message code of a logical disk's "Description" for its letter and
// drive type (a removable A: or B: is a floppy disc drive); 0 for a type
// that has no logical disk.
uint32_t TrkLogicalDiskDescription(char letter, uint32_t driveType);
