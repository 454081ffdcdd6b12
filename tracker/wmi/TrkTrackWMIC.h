// The WMI tracker: the hardware read from the local "root\cimv2" namespace
// as the WMI configuration file names it, corrected with the program's own
// readers of disk drives, processors and the BIOS serial number.
//
// The configuration file (preference WMIConfigFile, "wmitrack.ini" beside
// the program) is read through the profile section queries: each section is
// a class ("Win32_Processor": every instance of the class itself) or an
// object path ("Win32_LogicalDisk.DeviceID=\"C:\"": that instance); the
// class recorded is the section name up to its first ".". Each entry is
// the name of a property to record, in order; a line "name=value" names
// no property. A section without entries records every non-system
// property. Each list may take 32,768 bytes as the queries hand it out.
//
// Per instance: a "Hardware" entity (`Class`, `Name` = the instance's
// "Name", else its "Caption", `Evidence` "WMI") with one "Property" per
// recorded property whose text is not empty.
#pragma once

#include <cstdint>

#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"
#include "tracker/inventory/TrkInventoryEntityC.h"
#include "tracker/track/TrkTrackC.h"

class TrkTrackWMIC : public TrkTrackC {
 public:
  // 0; 1 when the namespace cannot be opened (nothing added: the caller
  // runs the program's own hardware tracker instead); 0xE0BD0118, posted,
  // when the user cancelled (the corrections still run). A configuration
  // file that is missing, empty or too large logs a warning and posts
  // 0xE0BD0104, yet the run goes on with no sections and returns 0.
  [[nodiscard]] int32_t Track(KVXWYTInventoryI* inventory, void* first, void* second) override;

  // The section names (the entries of a section) of file into out. 0, or
  // 0xE0BD0104 (posted, with a warning logged) when the file gives no
  // section or a list needs more than 32,768 bytes; out is then empty.
  int32_t GetSectionNames(const StringC& file, StringArrayC* out);
  int32_t GetSectionEntries(const StringC& file, const StringC& section, StringArrayC* out);

  // The corrections on the inventory's root entity.
  void MergeDiskDrives(TrkInventoryEntityC* root);
  void MergeProcessors(TrkInventoryEntityC* root);
  void MergeBiosSerialNumber(TrkInventoryEntityC* root);

 protected:
  // The program's own disk drives ("Hardware" of class "Win32_DiskDrive",
  // `Name` the drive's device name) under parent: the hardware tracker's
  // disk-drive section.
  virtual void TrackNativeDiskDrives(KVXWYTInventoryEntityI* parent);
};
