// The package cache roots: the table of stores and the preparation of the
// cache folders.
#include "packages/cache/lod_AppInfoStoresC.h"

#include <strings.h>

#include <string>

#include "config/EnvPreferencesC.h"
#include "config/options/PackageOptions.h"
#include "config/options/TrackerOptions.h"
#include "foundation/context/WYContextC.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/ui/ngi_InformInteractionI.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "os/status/IgnoreStatus.h"
#include "packages/launcher/lki_Keywords.h"
#include "packages/launcher/lki_LauncherAppListC.h"
#include "platform/toolkit/wyk_DirScan.h"

namespace {

// Works out where the package caches lie below the folder that the PkgCacheDirectory option names,
// and builds the store of caches for a package type when it is first wanted. A caller picks a type
// through lod_GetAppInfoStores, which makes the process-wide table if needed and sets its current
// slot, and then asks GetCurrent for the store. lod_InitPackageCaches belongs before that, because
// the table copies the directory flag when it is made and does not look at it again. The current
// slot is shared by all users of the table, so GetCurrent answers for the type name asked for
// last.
constexpr char kNoAccess[] = "NoAccess";
constexpr char kCommon[] = "Common";

struct SlotNamesT {
  const char* type;
  const char* other;
};
// The position in this table is the slot number and must follow lod_PkgTypeE; slot 0 is also the
// type whose paths lod_InitPackageCaches puts into the options. The first text names the
// directory, the second is one more accepted spelling: "PolicyProfile" selects slot 1, whose
// directory is "Policy".
constexpr SlotNamesT kSlots[lod_AppInfoStoresC::kSlotCount] = {
    {"Application", "Package"}, {"Policy", "PolicyProfile"}, {"ClientSettings", "UploadSettings"},
    {"Profile", nullptr},       {"Schedule", nullptr},
};

std::string Option(const env_EnvOptsC& option) {
  EnvPreferencesC preferences;
  return preferences.GetValue(option, true).ToStdString();
}

void SetOption(const env_EnvOptsC& option, const std::string& value) {
  EnvPreferencesC preferences;
  preferences.SetValue(option, StringC::FromUtf8(value), false);
}

bool Allows(const env_EnvOptsC& access) { return Option(access) != kNoAccess; }

// The root of the caches; empty when it is not an absolute folder.
std::string CacheRoot() {
  std::string root = Option(trk_opt::PkgCacheDirectory);
  return lki_IsAbsoluteFolder(root) ? root : std::string();
}

bool MakeFolder(const std::string& path) {
  if (!wyk_IsDirectory(path.c_str()))
    IgnoreStatus(wyk_CreateDirectory(path.c_str()),
                 "the write into the folder that follows reports a missing one");
  // The answer comes from the disk and not from the create call, so a folder that another process
  // made in the meantime counts as made.
  return wyk_IsDirectory(path.c_str());
}

// The process-wide table and the flag it is made with.
lod_AppInfoStoresC* g_stores = nullptr;
bool g_createDirectories = true;

}  // namespace

int32_t lod_SlotOfTypeName(const char* name) {
  if (name == nullptr) return 0;
  for (int32_t slot = 0; slot < lod_AppInfoStoresC::kSlotCount; ++slot) {
    if (strcasecmp(name, kSlots[slot].type) == 0) return slot;
  }
  // Second spellings are tried only after all type names have failed: "uploadsettings" passes the
  // first loop unmatched and finds slot 2 here.
  for (int32_t slot = 0; slot < lod_AppInfoStoresC::kSlotCount; ++slot) {
    if (kSlots[slot].other != nullptr && strcasecmp(name, kSlots[slot].other) == 0) return slot;
  }
  return 0;
}

const char* lod_TypeNameOfSlot(int32_t slot) {
  if (slot < 0 || slot >= lod_AppInfoStoresC::kSlotCount) return nullptr;
  return kSlots[slot].type;
}

lod_AppInfoStoresC::lod_AppInfoStoresC(bool createDirectories)
    : createDirectories_(createDirectories) {}

lod_AppInfoStoresC::~lod_AppInfoStoresC() = default;

lod_MultiAppInfoStoreC* lod_AppInfoStoresC::GetCurrent() {
  if (current_ < 0 || current_ >= kSlotCount) return nullptr;
  if (stores_[current_] != nullptr) return stores_[current_].get();
  const std::string root = CacheRoot();
  // Nothing is kept for the slot in this case, so a later call reads the option again. Once a
  // store is built, a changed PkgCacheDirectory no longer affects it.
  if (root.empty()) return nullptr;

  auto store = std::make_unique<lod_MultiAppInfoStoreC>();
  ngi_InteractionManagerI* manager = nullptr;
  if (WYContextC* context = WYContextC::GetCurrent()) manager = context->GetInteractionManager();
  // The manager keeps the interaction: handing it back releases nothing,
  // and the caches show their errors through it while they live.
  auto* inform = ngi_GetInteractionOf<ngi_InformInteractionI>(manager, kNgiInform);
  ngi_StringManagerI* strings = manager != nullptr ? manager->GetStringManager() : nullptr;

  const std::string type = root + "\\" + kSlots[current_].type;
  const auto add = [&](const char* name, const std::string& directory) {
    (void)store->AddCache(KVXStringC(name), KVXStringC(directory.c_str()), inform, strings,
                          createDirectories_);
  };
  if (Allows(pkg_opt::PublicAppAccess)) add("Public", type + "\\" + kCommon);
  // The account name comes from a setting: joined only as one component,
  // so the private cache cannot lie outside the type directory.
  const std::string user = Option(pkg_opt::UserAccountName);
  if (lki_IsMultiUserSupport() && Allows(pkg_opt::PrivateAppAccess) &&
      IsSinglePathComponent(user.c_str())) {
    // An account called "Common" would name the directory of the public cache; if that cache was
    // added above, AddCache refuses this one.
    add("Private", type + "\\" + user);
  }
  add("Launcher", type);
  add(lki_GetKeyword(lki_kw::kCallout), type + "\\" + lki_GetKeyword(lki_kw::kCallout));
  if (inform != nullptr) manager->ReleaseInteraction(inform);

  stores_[current_] = std::move(store);
  return stores_[current_].get();
}

lod_AppInfoStoresC* lod_GetAppInfoStores(const KVXStringC& typeName) {
  if (g_stores == nullptr) g_stores = new lod_AppInfoStoresC(g_createDirectories);
  g_stores->SetCurrentSlot(lod_SlotOfTypeName(typeName.CStr()));
  return g_stores;
}

bool lod_InitPackageCaches(bool createDirectories) {
  g_createDirectories = createDirectories;
  const std::string root = CacheRoot();
  if (root.empty()) return false;
  const std::string callout = lki_GetKeyword(lki_kw::kCallout);
  const KVXStringC publicCache("Public");
  const KVXStringC privateCache("Private");
  const std::string user = Option(pkg_opt::UserAccountName);
  bool ok = true;
  // When createDirectories is false, ok stays true and the options below are set without a look at
  // the disk.
  if (createDirectories) {
    for (int32_t slot = 0; ok && slot < lod_AppInfoStoresC::kSlotCount; ++slot) {
      const std::string type = root + "\\" + kSlots[slot].type;
      ok = MakeFolder(type);
      if (!ok) break;
      // The private cache may be changed only under an account name of
      // one path component.
      if (lki_CanModifyAppCache(publicCache) && Allows(pkg_opt::PublicAppAccess)) {
        ok = MakeFolder(type + "\\" + kCommon) && ok;
      }
      if (lki_CanModifyAppCache(privateCache) && Allows(pkg_opt::PrivateAppAccess)) {
        ok = MakeFolder(type + "\\" + user) && ok;
      }
      ok = MakeFolder(type + "\\" + callout) && ok;
    }
  }
  if (!ok) return false;
  const std::string application = root + "\\" + kSlots[0].type + "\\";
  SetOption(pkg_opt::CalloutPkgCache, application + callout);
  SetOption(pkg_opt::PublicPkgCache, application + kCommon);
  // PublicPkgCache must be set before this statement, because it is read back here when the
  // private cache may not be changed.
  SetOption(pkg_opt::PrivatePkgCache, lki_CanModifyAppCache(privateCache)
                                          ? application + user
                                          : Option(pkg_opt::PublicPkgCache));
  return true;
}

bool lod_ReleasePackageCaches() {
  // Pointers obtained from lod_GetAppInfoStores or GetCurrent are dangling after this, since the
  // table owns its stores and they own their caches.
  delete g_stores;
  g_stores = nullptr;
  g_createDirectories = true;
  return true;
}
