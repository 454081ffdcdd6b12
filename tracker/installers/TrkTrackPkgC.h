// TrkTrackPkgC: the packages other installers keep in their own registries
// (InstallAnywhere, BEA). For each type named in PackageDatabaseTypes
// (comma-separated; "IA,BEA" by default) it adds one entity per package:
//
//   Package(Name, Evidence = the type upper-cased, Version [, InstallDate])
//     { Property(Name, Value)... }
//
// with an "Architecture" property when the record has one, then the
// record's own properties in order.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "tracker/track/TrkTrackC.h"

class TrkTrackPkgC : public TrkTrackC {
 public:
  TrkTrackPkgC() = default;
  ~TrkTrackPkgC() override = default;

  // Lists every type in turn; a cancel between types ends the loop (the
  // phases after this one see it). The status of getting the inventory's
  // root entity; a failure there is posted as 0xE0BD0104.
  [[nodiscard]] int32_t Track(KVXWYTInventoryI* inventory, void* first, void* second) override;
  // Adds the packages of one type under root. 0, E_INVALIDARG for a type
  // without a lister, or the lister's failure.
  [[nodiscard]] virtual int32_t TrackPackageDatabase(const StringC& type,
                                                     KVXWYTInventoryEntityI* root);
};
