// TrkTrackRegistryC: the registry keys and values that the preference
// `IncludeRegistryKey` names, added to the inventory as "Key" entities.
//
// Each entry is a hive name, a backslash and a key specification as the
// tracker base's registry walk reads it. An entry is walked twice: first
// as written (its last component names a value), then, unless it already
// ends with a backslash, with a backslash added (the same path as a key
// tracked whole). On a 64-bit machine each walk runs in the 64-bit view
// and then in the 32-bit view, the entities' paths starting with the hive's
// short name and "64" or "32"; a failed (cancelled) walk skips what would
// follow it for that entry.
#pragma once

#include "tracker/track/TrkTrackC.h"

class TrkTrackRegistryC : public TrkTrackC {
 public:
  TrkTrackRegistryC() = default;
  ~TrkTrackRegistryC() override = default;

  // Returns the status of the last walk, 0 for an empty list.
  [[nodiscard]] int32_t Track(KVXWYTInventoryI* inventory, void* first, void* second) override;

 private:
  // One walk of rest below rootKey, in both views on a 64-bit machine.
  int32_t Walk(KVXWYTInventoryEntityI* root, HKEY rootKey, const StringC& rootName,
               const StringC& rest);
};
