// The agent's own installed packages, from the package caches.
#include "tracker/software/TrkWypTrackerC.h"

#include <strings.h>

#include <memory>
#include <optional>
#include <string>

#include "common/containers/StringArrayC.h"
#include "common/errors/ErrBufRollbackC.h"
#include "common/refcount/RefPtrM.h"
#include "common/trace/TraceVarRefC.h"
#include "config/options/PackageOptions.h"
#include "config/options/TrackerOptions.h"
#include "config/registry/ConfSchema.h"
#include "foundation/context/WYContextC.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "packages/cache/lod_AppInfoC.h"
#include "packages/cache/lod_AppInfoStoresC.h"
#include "packages/describe/osd_Interfaces.h"
#include "packages/launcher/WebAppC.h"
#include "packages/launcher/lki_Keywords.h"
#include "packages/launcher/lki_LauncherAppListC.h"
#include "platform/RegularFileC.h"
#include "platform/msi/MSIDbC.h"
#include "platform/toolkit/wyk_Installer.h"
#include "tracker/track/TrkTrackerGUIC.h"

namespace {

TraceVarRefC g_trace("Tracker/Packages");

// The package types walked, in order.
constexpr const char* kGroups[] = {"Application", "Schedule", "ClientSettings"};

// The read-only patch-file mode of an installer database.
constexpr int32_t kPatchReadOnly = 32;

StringC Text(const char* text) { return StringC(text != nullptr ? text : "", "system-8"); }

bool Same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Whether the file name's extension (after its last '.') is "msp".
bool IsPatchFileName(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && Same(name.c_str() + dot + 1, "msp");
}

// False when the patch file name is a patch missing from an installed
// product it targets. A file that cannot be opened as a regular file (a
// FIFO or device named by a descriptor would block the run), that is no
// patch, or whose patch code or targets cannot be read is ignored.
bool PatchIsInPlace(const std::string& name) {
  // What the installer library reports about a file that cannot be read
  // is no failure of the run.
  ErrBufRollbackC rollback;
  RegularFileC file;
  if (!file.Open(StringC(name.c_str(), "system-8"))) return true;
  // The installer library reads the file already opened and checked, not
  // whatever the name may point at by now.
  const std::string opened = "/proc/self/fd/" + std::to_string(file.Descriptor());
  MSIDbC patch(StringC(opened.c_str(), "system-8"), kPatchReadOnly);
  if (!patch.IsOk()) return true;
  const std::string code = patch.GetPackageCode().ToStdString();
  std::unique_ptr<StringArrayC> targets = patch.GetTemplate();
  if (code.empty() || targets == nullptr) return true;
  bool inPlace = true;
  for (uint32_t i = 0; i < targets->Count(); ++i) {
    const std::string product = targets->At(i)->ToStdString();
    if (wyk_IsProductInstalled(product.c_str()) &&
        !wyk_IsPatchInstalled(product.c_str(), code.c_str())) {
      if (g_trace.IsEnabled()) {
        g_trace.Print("Patch %s missing on %s\n",
                      Args(Text(code.c_str())).Add(Text(product.c_str())));
      }
      inPlace = false;
    }
  }
  return inPlace;
}

// The one line for a launcher descriptor whose patches are not looked at.
void LogDescriptorUnread(const std::string& descriptor, const char* title,
                         const std::string& reason) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, kTrkMsgLauncherDescriptorUnread,
                          StatusDefaultText(kTrkMsgLauncherDescriptorUnread), descriptor.c_str(),
                          title, reason.c_str()),
                 "a log line that cannot be written has nowhere else to go");
  }
}

}  // namespace

lki_LauncherAppListC* TrkWypTrackerC::LauncherApps() { return lki_GetLauncherApps(); }

int32_t TrkWypTrackerC::AddProperty(KVXWYTInventoryEntityI* entity, const StringC& name,
                                    const StringC& value) {
  if (entity == nullptr) return kComInvalidArg;
  RefPtrM<KVXWYTInventoryEntityI> property;
  if (entity->CreateEntity(StringC::Ascii("Property"), property.Out()) != 0 || property == nullptr)
    return 0;
  (void)property->SetAttribute(StringC::Ascii("Name"), name);
  (void)property->SetAttribute(StringC::Ascii("Value"), value);
  (void)entity->AddEntity(property.Get(), nullptr);
  return 0;
}

int64_t TrkWypTrackerC::CountPackages(lod_MultiAppInfoStoreI* store) {
  int64_t count = 0;
  for (store->First(); !store->AtEnd(); store->Next()) ++count;
  return count;
}

bool TrkWypTrackerC::HasAllPatches(const char* title, const KVXStringC& access) {
  lki_LauncherAppListC* apps = LauncherApps();
  lki_LauncherAppC* app = apps != nullptr ? apps->Find(title, access) : nullptr;
  if (app == nullptr) {
    // Not listed, so not reported; when that is for a descriptor that is
    // no regular file, the log says which and what it is.
    const lki_LauncherAppListC::RefusedT* refused =
        apps != nullptr ? apps->FindRefused(title, access) : nullptr;
    if (refused != nullptr) {
      const std::string reason = std::string("it is ") + FileKindText(refused->kind) +
                                 ", not a regular file, so its application is not listed and "
                                 "the package is not reported";
      LogDescriptorUnread(refused->descriptor, title, reason);
    }
    return false;
  }
  // The descriptor of the application's own folder (found ignoring case,
  // so named as the folder is).
  WebAppC descriptor;
  const int32_t read = descriptor.Read(app->GetCacheFolder(), app->GetName(), kLkiDescriptorName);
  if (read != 1) {
    // Read as having no lines, so no patch of it is checked: the log says
    // which descriptor that was.
    const std::string path =
        std::string(app->GetCacheFolder() != nullptr ? app->GetCacheFolder() : "") + "\\" +
        (app->GetName() != nullptr ? app->GetName() : "") + "\\" + kLkiDescriptorName;
    LogDescriptorUnread(path, title,
                        read == 5 ? "it cannot be opened as a regular file" : "reading it stopped");
  }
  bool answer = true;
  for (const auto& line : descriptor.GetBody()) {
    const auto* file = dynamic_cast<const WebFileC*>(line.get());
    if (file == nullptr || file->GetValue() == nullptr) continue;
    const std::string name = file->GetValue();
    if (IsPatchFileName(name) && !PatchIsInPlace(name)) answer = false;
  }
  return answer;
}

int32_t TrkWypTrackerC::TrackGroup(KVXWYTInventoryEntityI* root, const char* group) {
  EnvPreferencesC& preferences = Preferences();
  const bool machine = preferences.GetBool(trk_opt::IncludeMachineInventory, false);
  const bool user = preferences.GetBool(trk_opt::IncludeUserInventory, false);
  lod_AppInfoStoresC* stores = lod_GetAppInfoStores(KVXStringC(group));
  lod_MultiAppInfoStoreC* store = stores != nullptr ? stores->GetCurrent() : nullptr;
  if (store == nullptr) {
    failure_ = std::string("there is no store of the ") + group +
               " packages: the package cache folder '" +
               preferences.GetValue(trk_opt::PkgCacheDirectory, true).ToStdString() +
               "' (PkgCacheDirectory) is not an absolute folder";
    return kComFail;
  }

  (void)store->OpenAll();
  TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance();
  if (gui != nullptr) gui->SetProgressRange(CountPackages(store));
  lod_AppInfoC record;
  for (store->First(); !store->AtEnd(); store->Next()) {
    if (gui != nullptr) gui->StepProgress();
    TrkTrackerGUIC::ProcessMessages();
    if (TrkTrackerGUIC::IsCancelled()) break;

    store->GetCurrent(&record);
    const KVXStringC title = record.GetTitle();
    const KVXStringC version = record.GetVersion();
    const StringC installDate = record.GetInstallDate();
    const StringC objectId = record.GetObjectId();
    const StringC policyGuid = record.GetPolicyGuid();
    const KVXStringC access = record.GetName();
    const char* packageName = record.GetPackageName();

    bool include = (user && Same(access.CStr(), "Private")) ||
                   (machine && (Same(access.CStr(), "Public") || Same(access.CStr(), "Callout") ||
                                Same(access.CStr(), "Launcher")));
    if (title.IsEmpty() || version.IsEmpty()) include = false;
    // A description that cannot be read leaves the decision as it is.
    std::optional<std::string> error;
    if (osd_DocumentI* description = record.GetDocument(&error, nullptr)) {
      if (description->IsSelfPatch()) include = HasAllPatches(title.CStr(), access);
      record.UnloadDocument();
    }
    if (!include) continue;

    if (g_trace.IsEnabled()) {
      g_trace.Print("Package tracked: %s %s (%s)\n",
                    Args(title.ToStringC()).Add(version.ToStringC()).Add(access.ToStringC()));
    }
    RefPtrM<KVXWYTInventoryEntityI> entity;
    if (root->CreateEntity(StringC::Ascii("Package"), entity.Out()) != 0 || entity == nullptr)
      continue;
    (void)entity->SetAttribute(StringC::Ascii("Name"), title.ToStringC());
    (void)entity->SetAttribute(StringC::Ascii("Version"), version.ToStringC());
    (void)entity->SetAttribute(StringC::Ascii("Evidence"), StringC::Ascii("Tessvale"));
    (void)entity->SetAttribute(StringC::Ascii("InstallDate"), installDate);
    (void)AddProperty(entity.Get(), StringC::Ascii("PackageName"), Text(packageName));
    (void)AddProperty(entity.Get(), StringC::Ascii("Type"), StringC::Ascii(group));
    (void)AddProperty(entity.Get(), StringC::Ascii("Access"), access.ToStringC());
    (void)AddProperty(entity.Get(), StringC::Ascii("ObjectId"), objectId);
    (void)AddProperty(entity.Get(), StringC::Ascii("PolicyGuid"), policyGuid);
    (void)root->AddEntity(entity.Get(), nullptr);
  }
  store->CloseAll();
  return 0;
}

int32_t TrkWypTrackerC::Track(KVXWYTInventoryI* inventory, void*, void*) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(
        log->Log('G', 0, kMsgTrkStartedOwnPackages, StatusDefaultText(kMsgTrkStartedOwnPackages)),
        "a log line that cannot be written has nowhere else to go");
  }
  RefPtrM<KVXWYTInventoryEntityI> root;
  failure_.clear();
  int32_t status = inventory != nullptr ? inventory->GetRootEntity(root.Out()) : kComInvalidArg;
  if (status >= 0 && root == nullptr) status = kComFail;
  if (status < 0) failure_ = "the inventory has no root entity";
  if (status >= 0 && !Preferences().GetBool(trk_opt::TessvalePackages, false)) {
    status = kComFail;
    failure_ = "the preference TessvalePackages is not True";
  }
  bool cachesOpened = false;
  if (status >= 0) {
    (void)lod_InitPackageCaches(false);
    cachesOpened = true;
  }
  Preferences().SetValue(pkg_opt::CacheDirectory, ConfSchema().CacheDirectory().GetValue(), false);
  (void)lki_PrepareAppCaches();
  for (const char* group : kGroups) {
    if (status < 0) break;
    status = TrackGroup(root.Get(), group);
  }
  TrkTrackerGUIC::ProcessMessages();
  if (status < 0) {
    // The posted error says nothing of why: the line before it does.
    if (log_LogManagerI* log = log_GetLogManager()) {
      IgnoreStatus(log->Log('G', 0, kTrkMsgOwnPackagesFailed,
                            StatusDefaultText(kTrkMsgOwnPackagesFailed), failure_.c_str()),
                   "a log line that cannot be written has nowhere else to go");
    }
    status = static_cast<int32_t>(
        PostErrorText(kStatusTrkUnknownError, StatusDefaultText(kStatusTrkUnknownError)));
  } else if (TrkTrackerGUIC::IsCancelled()) {
    status = static_cast<int32_t>(
        PostErrorText(kStatusTrackingCancelled, StatusDefaultText(kStatusTrackingCancelled)));
  }
  // The caches go also when preparing them failed: the stores the walk
  // built hold them.
  if (cachesOpened) (void)lod_ReleasePackageCaches();
  (void)lki_FinishAppCaches();
  return status;
}
