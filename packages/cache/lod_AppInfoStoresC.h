// The roots of the package caches: below the folder PkgCacheDirectory one
// type directory per package type, and below each up to four caches that
// make the type's store, in this order:
//
//   cache       directory                        added when
//   "Public"    <type directory>\Common          PublicAppAccess is not "NoAccess"
//   "Private"   <type directory>\<UserAccountName>
//                                                multi-user support, PrivateAppAccess
//                                                is not "NoAccess" and the account
//                                                name is one path component
//   "Launcher"  <type directory>                 always
//   "Callout"   <type directory>\Callout         always
//
// "NoAccess" is compared exactly. A cache the store refuses (a repeated
// name or directory, or a missing directory while directories are not
// being created) is simply not part of it. PkgCacheDirectory must be an
// absolute folder: an empty or relative one would put the caches at a
// drive's root or below the current directory, so there are no stores
// then and nothing is made.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/text/KVXStringC.h"
#include "packages/cache/lod_MultiAppInfoStoreC.h"

// The package types, in slot order.
enum class lod_PkgTypeE : int32_t { kApplication, kPolicy, kClientSettings, kProfile, kSchedule };

// The slot a type name selects, ignoring ASCII case: "Application" or
// "Package" 0, "Policy" or "PolicyProfile" 1, "ClientSettings" or
// "UploadSettings" 2, "Profile" 3, "Schedule" 4; any other name 0.
int32_t lod_SlotOfTypeName(const char* name);
// The type directory's name of a slot; null past the last.
const char* lod_TypeNameOfSlot(int32_t slot);

// One store a package type, each built when first asked for.
class lod_AppInfoStoresC {
 public:
  static constexpr int32_t kSlotCount = 5;

  // Current slot 0, no store yet. createDirectories goes to every cache.
  explicit lod_AppInfoStoresC(bool createDirectories);
  ~lod_AppInfoStoresC();
  lod_AppInfoStoresC(const lod_AppInfoStoresC&) = delete;
  lod_AppInfoStoresC& operator=(const lod_AppInfoStoresC&) = delete;

  void SetCurrentSlot(int32_t slot) { current_ = slot; }
  int32_t GetCurrentSlot() const { return current_; }
  // The store of the current slot, built on first use with the caches of
  // the table above; null past the last slot or when PkgCacheDirectory is
  // not an absolute folder.
  lod_MultiAppInfoStoreC* GetCurrent();

 private:
  int32_t current_ = 0;
  bool createDirectories_;
  std::unique_ptr<lod_MultiAppInfoStoreC> stores_[kSlotCount];
};

// The process-wide table (made on first use with the flag lod_InitPackage-
// Caches remembered, true before), its current slot set from typeName.
lod_AppInfoStoresC* lod_GetAppInfoStores(const KVXStringC& typeName);

// Prepares the caches for a run: remembers createDirectories for the
// process-wide table; when it is true, makes every type directory and
// below it "Common" (the public cache may be changed), the account's
// folder (the private cache may be changed) and "Callout". When every
// folder is there, sets CalloutPkgCache, PublicPkgCache and PrivatePkgCache
// to the application type's caches (PrivatePkgCache is the public one when
// the private cache may not be changed). False, setting nothing, when a
// folder cannot be made or PkgCacheDirectory is not an absolute folder.
bool lod_InitPackageCaches(bool createDirectories);

// Destroys the process-wide table with its stores and caches, and makes
// the remembered flag true again. True.
bool lod_ReleasePackageCaches();
