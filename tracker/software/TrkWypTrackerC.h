// The tracker of the agent's own installed packages: every record of the
// "Application", "Schedule" and "ClientSettings" stores of the package
// caches whose cache belongs to the inventory being taken ("Private" for a
// user inventory; "Public", "Callout" and "Launcher" for a machine
// inventory) and whose description gives a title and a version, as a
// "Package" entity (`Name` the title, `Version`, `Evidence` "Tessvale",
// `InstallDate`) with the "Property" children PackageName, Type, Access,
// ObjectId and PolicyGuid, empty values kept. For a self-patching package
// the patch check alone decides: it is recorded only when every patch its
// launcher descriptor names is installed on every installed product the
// patch targets.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/StringC.h"
#include "foundation/text/KVXStringC.h"
#include "tracker/track/TrkTrackC.h"

class lki_LauncherAppListC;
class lod_MultiAppInfoStoreI;

class TrkWypTrackerC : public TrkTrackC {
 public:
  TrkWypTrackerC() = default;

  // Logs 0xE0BD0053 and walks the three stores. 0; 0xE0BD0104, posted,
  // when the inventory has no root, TessvalePackages is false or a store
  // cannot be found (the later groups are not walked; packages added stay),
  // after a log line naming the cause and the folder;
  // 0xE0BD0118, posted, when the user cancelled. The caches are released
  // on every way out.
  [[nodiscard]] int32_t Track(KVXWYTInventoryI* inventory, void* first, void* second) override;

  // Adds the packages of the store of group under root. 0; E_FAIL when
  // there is no store of that group.
  int32_t TrackGroup(KVXWYTInventoryEntityI* root, const char* group);
  // A "Property" child of entity with `Name` and `Value` (empty kept).
  // E_INVALIDARG for a null entity, else 0.
  int32_t AddProperty(KVXWYTInventoryEntityI* entity, const StringC& name, const StringC& value);
  // The number of records the store enumerates.
  static int64_t CountPackages(lod_MultiAppInfoStoreI* store);
  // Whether every patch of the launcher application of that title in the
  // access's cache is installed on every installed product it targets;
  // false when there is no such application.
  bool HasAllPatches(const char* title, const KVXStringC& access);

 protected:
  // The launcher's applications (the process-wide list).
  virtual lki_LauncherAppListC* LauncherApps();

 private:
  // Why the walk failed, logged before the posted error (which names
  // nothing).
  std::string failure_;
};
