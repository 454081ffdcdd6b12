// The launcher's application list and its cache folders.
#include "packages/launcher/lki_LauncherAppListC.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "config/EnvPreferencesC.h"
#include "config/options/PackageOptions.h"
#include "foundation/files/PathHelpers.h"
#include "os/status/IgnoreStatus.h"
#include "packages/launcher/WebAppC.h"
#include "packages/launcher/lki_Keywords.h"
#include "platform/FileNameC.h"
#include "platform/toolkit/wyk_DirScan.h"

namespace {

constexpr char kNoAccess[] = "NoAccess";
constexpr char kPublic[] = "Public";
constexpr char kPrivate[] = "Private";

std::string Option(const env_EnvOptsC& option) {
  EnvPreferencesC preferences;
  return preferences.GetValue(option, true).ToStdString();
}

bool Allows(const env_EnvOptsC& access) { return Option(access) != kNoAccess; }

bool Flag(const env_EnvOptsC& option) {
  EnvPreferencesC preferences;
  return preferences.GetBool(option, false);
}

void SetOption(const env_EnvOptsC& option, const std::string& value) {
  EnvPreferencesC preferences;
  preferences.SetValue(option, StringC::FromUtf8(value), false);
}

// A cache folder without its trailing separators: at most one "\", then
// one "/", then one ":", never shortening a one-character text or a drive
// text ("C:\", "C:") below three characters.
std::string TrimFolder(std::string folder) {
  for (char separator : {'\\', '/', ':'}) {
    const size_t length = folder.size();
    if (length <= 1 || folder.back() != separator) continue;
    if (folder[1] == ':' && length - 1 < 3) continue;
    folder.pop_back();
  }
  return folder;
}

bool MakeFolder(const std::string& path) {
  if (!wyk_IsDirectory(path.c_str()))
    IgnoreStatus(wyk_CreateDirectory(path.c_str()),
                 "the write into the folder that follows reports a missing one");
  return wyk_IsDirectory(path.c_str());
}

}  // namespace

lki_LauncherAppListC::lki_LauncherAppListC() : wyk_ListC(true, true) {}

lki_LauncherAppListC::~lki_LauncherAppListC() {
  wyk_ListIterC it(this);
  while (!it.AtEnd()) {
    auto* app = static_cast<lki_LauncherAppC*>(it.Current());
    Remove(app);
    delete app;
    it.NextAfterRemove();
  }
}

int32_t lki_LauncherAppListC::Compare(void* a, void* b) {
  auto* first = static_cast<lki_LauncherAppC*>(a);
  auto* second = static_cast<lki_LauncherAppC*>(b);
  const int order = strcasecmp(first->GetName(), second->GetName());
  if (order != 0) return order;
  return strcasecmp(first->GetCacheName().CStr(), second->GetCacheName().CStr());
}

void lki_LauncherAppListC::Load() {
  if (Allows(pkg_opt::PublicAppAccess)) {
    ScanCache(Option(pkg_opt::PublicAppCache).c_str(), KVXStringC(kPublic));
  }
  if (lki_IsMultiUserSupport() && Allows(pkg_opt::PrivateAppAccess)) {
    ScanCache(Option(pkg_opt::PrivateAppCache).c_str(), KVXStringC(kPrivate));
  }
  ScanCache(Option(pkg_opt::LauncherAppCache).c_str(), KVXStringC("Launcher"));
  ScanCache(Option(pkg_opt::CalloutAppCache).c_str(), KVXStringC(lki_GetKeyword(lki_kw::kCallout)));
}

void lki_LauncherAppListC::ScanCache(const char* folder, const KVXStringC& cacheName) {
  const std::string cache = TrimFolder(folder != nullptr ? folder : "");
  if (cache.empty() || !wyk_IsDirectory(cache.c_str())) return;
  wyk_DirScanC scan(cache.c_str(), false, false);
  for (; !scan.AtEnd(); scan.Next()) {
    if (scan.GetState() != wyk_DirScanC::kDirectory) continue;
    const char* application = GetBaseNamePointer(scan.GetPath());
    if (application == nullptr || *application == '\0') continue;
    {
      WebAppC probe;
      if (probe.Open(cache.c_str(), application, kLkiDescriptorName) == nullptr) {
        if (probe.GetRefusedKind() != 0) {
          refused_.push_back({application, cacheName,
                              probe.GetAppDirectory() + "\\" + kLkiDescriptorName,
                              probe.GetRefusedKind()});
        }
        continue;
      }
    }
    lki_LauncherAppC* app = CreateApp(cache.c_str(), application, cacheName);
    if (Insert(app) == nullptr) delete app;
  }
}

lki_LauncherAppC* lki_LauncherAppListC::CreateApp(const char* folder, const char* application,
                                                  const KVXStringC& cacheName) {
  auto app = std::make_unique<lki_LauncherAppImpC>();
  app->SetName(application);
  app->SetCacheName(cacheName);
  app->SetTitle("");
  WebAppC reader;
  if (std::unique_ptr<WebDescriptorC> file = reader.Open(folder, application, kLkiDescriptorName)) {
    reader.ReadHeader(file.get());
    auto nonEmpty = [](const char* text) { return text != nullptr && *text != '\0'; };
    if (const char* title = reader.GetHeaderValue(lki_GetKeyword(lki_kw::kTitle));
        nonEmpty(title)) {
      app->SetTitle(title);
    }
    if (const char* version = reader.GetHeaderValue(lki_GetKeyword(lki_kw::kVersionTag));
        nonEmpty(version)) {
      app->SetVersion(version);
    }
    if (const char* copyright = reader.GetHeaderValue(lki_GetKeyword(lki_kw::kCopyright));
        nonEmpty(copyright)) {
      app->SetCopyright(copyright);
    }
    app->SetCacheFolder(reader.GetFolder().c_str());
  }
  return app.release();
}

lki_LauncherAppC* lki_LauncherAppListC::Find(const char* name, const KVXStringC& cacheName) const {
  if (name == nullptr) return nullptr;
  for (wyk_ListIterC it(this); !it.AtEnd(); it.Next()) {
    auto* app = static_cast<lki_LauncherAppC*>(it.Current());
    if (strcasecmp(app->GetName(), name) == 0 &&
        strcasecmp(app->GetCacheName().CStr(), cacheName.CStr()) == 0) {
      return app;
    }
  }
  return nullptr;
}

const lki_LauncherAppListC::RefusedT* lki_LauncherAppListC::FindRefused(
    const char* name, const KVXStringC& cacheName) const {
  if (name == nullptr) return nullptr;
  for (const RefusedT& refused : refused_) {
    if (strcasecmp(refused.name.c_str(), name) == 0 &&
        strcasecmp(refused.cacheName.CStr(), cacheName.CStr()) == 0) {
      return &refused;
    }
  }
  return nullptr;
}

lki_LauncherAppListC* lki_GetLauncherApps() {
  static lki_LauncherAppListC* const apps = [] {
    auto* list = new lki_LauncherAppListC();
    list->Load();
    return list;
  }();
  return apps;
}

bool lki_PrepareAppCaches() {
  const std::string cache = Option(pkg_opt::CacheDirectory);
  // An empty or relative cache directory would put the caches at the
  // drive's root or below whatever the current directory is.
  if (!lki_IsAbsoluteFolder(cache)) return false;
  bool ok = MakeFolder(cache);
  if (!ok) return false;
  const bool publicCache =
      lki_CanModifyAppCache(KVXStringC(kPublic)) && Allows(pkg_opt::PublicAppAccess);
  const bool privateCache =
      lki_CanModifyAppCache(KVXStringC(kPrivate)) && Allows(pkg_opt::PrivateAppAccess);
  const std::string user = Option(pkg_opt::UserAccountName);
  const std::string callout = cache + "\\" + lki_GetKeyword(lki_kw::kCallout);
  const std::string common = cache + "\\Common";
  if (publicCache) ok = MakeFolder(common) && ok;
  if (privateCache) ok = MakeFolder(cache + "\\" + user) && ok;
  ok = MakeFolder(callout) && ok;
  if (!ok) return false;
  SetOption(pkg_opt::CalloutAppCache, callout);
  SetOption(pkg_opt::PublicAppCache, common);
  SetOption(pkg_opt::PrivateAppCache,
            lki_CanModifyAppCache(KVXStringC(kPrivate)) ? cache + "\\" + user : common);
  return true;
}

bool lki_FinishAppCaches() { return true; }

bool lki_IsAbsoluteFolder(const std::string& path) {
  const FileNameC name(StringC::FromUtf8(path));
  if (!name.IsRooted()) return false;
  return name.GetDriveLetter() != 0 || name.IsUnc() || !name.GetRest().IsEmpty();
}

bool lki_IsMultiUserSupport() { return Flag(pkg_opt::MultiUserSupport); }

bool lki_CanModifyAppCache(const KVXStringC& cacheName) {
  if (std::strcmp(cacheName.CStr(), kPublic) == 0) {
    return Allows(pkg_opt::PublicAppAccess) && Flag(pkg_opt::CanModifyPublic);
  }
  if (std::strcmp(cacheName.CStr(), kPrivate) == 0) {
    return Allows(pkg_opt::PrivateAppAccess) && lki_IsMultiUserSupport() &&
           Flag(pkg_opt::CanModifyPrivate) &&
           IsSinglePathComponent(Option(pkg_opt::UserAccountName).c_str());
  }
  return false;
}
