// The results object's analysis: the security plug-ins named by
// SecurityPlugins, run one after another on the calling thread.
//
// The list is the option split at ";" (pieces trimmed, empty ones
// dropped). "*" stands for every ".so" below the plug-ins folder
// (<QXMRInstallDir>/SecurityAnalysis/Plugins, sub-folders included, in
// name order), except files the list names elsewhere; a second "*" is
// dropped. A relative entry names a file of the plug-ins folder; a name
// without extension or ending in ".dll" means the ".so" of that name. An
// absolute entry is used only when it lies in the program's folder or the
// install folder. Whatever is refused, cannot be loaded or lacks the
// export is logged and passed over; a plug-in returning a failure ends the
// loop with that failure. Plug-ins stay loaded until the process ends.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/refcount/RefPtrM.h"
#include "config/EnvPreferencesC.h"
#include "config/names/PreferenceNames.h"
#include "config/options/SharedOptions.h"
#include "config/options/TrackerOptions.h"
#include "os/libraries/Libraries.h"
#include "os/paths/PathMapperC.h"
#include "packages/cache/lod_AppInfoC.h"
#include "packages/cache/lod_AppInfoStoresC.h"
#include "tracker/PluginLoaderC.h"
#include "tracker/plugin/WylContextC.h"
#include "tracker/security/SecurityLibraryFiles.h"
#include "tracker/security/SecurityPatchInformationC.h"

namespace {

bool EndsWithIgnoringCase(const std::string& text, const char* ending) {
  const size_t length = std::strlen(ending);
  return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, ending) == 0;
}

// A plug-in to run: the list's text, its Linux path and the trusted folder
// it must lie in.
struct PluginT {
  StringC entry;
  std::string path;
  std::string base;
};

// The work flags a plug-in of this base name needs; 0: it always runs.
uint32_t KindsOf(const std::string& baseName) {
  if (strcasecmp(baseName.c_str(), "mbsa") == 0) return kVrdKindPatches | kVrdKindVulnerabilities;
  if (strcasecmp(baseName.c_str(), "office") == 0) return kVrdKindOfficePatches;
  if (strcasecmp(baseName.c_str(), "malware") == 0) return kVrdKindMalware;
  if (strcasecmp(baseName.c_str(), "ldevmgr") == 0) return kVrdKindDevices;
  return 0;
}

std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (const char* ending : {".so", ".dll"}) {
    if (EndsWithIgnoringCase(name, ending)) {
      name.resize(name.size() - std::strlen(ending));
      break;
    }
  }
  return name;
}

// The library file a list entry means: "x" and "x.dll" are "x.so".
std::string LibraryPath(std::string path) {
  const std::string last = path.substr(path.find_last_of('/') + 1);
  if (EndsWithIgnoringCase(last, ".dll")) {
    path.resize(path.size() - 4);
    path += ".so";
  } else if (last.find('.') == std::string::npos) {
    path += ".so";
  }
  return path;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool Within(const std::string& folder, const std::string& path) {
  return !folder.empty() && path.size() > folder.size() + 1 &&
         path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Every ".so" below folder (links and untrusted folders left out, the
// latter logged), in name order, sub-folders where their names fall.
void ListPlugins(const std::string& folder, std::vector<std::string>* found) {
  for (const std::string& name : SortedFolderEntries(folder)) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ListPlugins(path, found);
    } else if (EndsWithIgnoringCase(name, ".so") && name.size() > 3) {
      found->push_back(path);
    }
  }
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void Refuse(const StringC& entry, const char* why) {
  LogSecurity('G', kSecMsgPluginRefused, entry.ToStdString().c_str(), why);
}

// The plug-ins of the option, in the order they run.
std::vector<PluginT> PluginList() {
  EnvPreferencesC preferences;
  const std::string value =
      preferences.GetValueByName(env_name::SecurityPlugins, true).ToStdString();
  std::string pluginsFolder;
  std::string installFolder;
  const StringC install = preferences.GetValue(env_opt::QXMRInstallDir, true);
  if (!install.IsEmpty()) {
    (void)SecurityLinuxPath(FileNameC(install), &installFolder);
    (void)SecurityLinuxPath(FileNameC(install, StringC::Ascii("SecurityAnalysis\\Plugins")),
                            &pluginsFolder);
  }
  while (installFolder.size() > 1 && installFolder.back() == '/') installFolder.pop_back();
  const std::string programFolder = ProgramFolder();

  std::vector<PluginT> list;
  size_t star = std::string::npos;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    const std::string piece = Trimmed(value.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    const StringC entry = StringC::FromUtf8(piece);
    if (piece == "*") {
      if (star == std::string::npos) {
        star = list.size();
        list.push_back({entry, std::string(), std::string()});
      }
      continue;
    }
    const FileNameC name(entry);
    PluginT plugin{entry, std::string(), std::string()};
    if (!name.IsRooted()) {
      if (pluginsFolder.empty()) {
        Refuse(entry, "QXMRInstallDir is empty, so there is no plug-ins folder");
        continue;
      }
      if (!SecurityLinuxPath(FileNameC(StringC::FromUtf8(pluginsFolder), entry), &plugin.path)) {
        Refuse(entry, "it names no local file");
        continue;
      }
      plugin.base = pluginsFolder;
    } else {
      if (!SecurityLinuxPath(name, &plugin.path)) {
        Refuse(entry, "it names no local file");
        continue;
      }
      if (Within(programFolder, plugin.path)) {
        plugin.base = programFolder;
      } else if (Within(installFolder, plugin.path)) {
        plugin.base = installFolder;
      } else {
        Refuse(entry, "it lies outside the program's folder and the install folder");
        continue;
      }
    }
    plugin.path = LibraryPath(plugin.path);
    list.push_back(plugin);
  }
  if (star != std::string::npos) {
    std::vector<std::string> found;
    if (!pluginsFolder.empty()) ListPlugins(pluginsFolder, &found);
    std::vector<PluginT> expanded;
    for (const std::string& path : found) {
      bool named = false;
      for (const PluginT& other : list) {
        if (!other.path.empty() && SameFile(other.path, path)) named = true;
      }
      if (!named) expanded.push_back({StringC::FromUtf8(path), path, pluginsFolder});
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(star));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(star), expanded.begin(), expanded.end());
  }
  return list;
}

}  // namespace

int32_t SecurityPatchInformationC::RunPlugins(uint32_t workFlags) {
  const std::vector<PluginT> plugins = PluginList();
  const RefPtrM<WylContextC> context(new WylContextC());
  int32_t status = kComOk;
  int ran = 0;
  for (const PluginT& plugin : plugins) {
    const uint32_t kinds = KindsOf(BaseName(plugin.path));
    if (kinds != 0 && (workFlags & kinds) == 0) {
      LogSecurity('G', kSecMsgPluginSkipped, &plugin.entry);
      continue;
    }
    if (const char* why = WhyNotLoadable(plugin.base, plugin.path)) {
      Refuse(plugin.entry, why);
      continue;
    }
    OsLibraryT* library = LoadForProcess(plugin.path);
    if (library == nullptr) {
      Refuse(plugin.entry, OsLibraryError());
      continue;
    }
    // Loaded plug-ins stay in the process: a later analysis calls the same
    // code again.
    auto* run = reinterpret_cast<VrdSecurityPluginFn>(OsGetProcAddress(library, kVrdPluginExport));
    if (run == nullptr) {
      Refuse(plugin.entry, "it has no export VrdSecurityPlugin");
      continue;
    }
    const std::string entry = plugin.entry.ToStdString();
    LogSecurity('G', kSecMsgLoadingPlugin, entry.c_str());
    ++ran;
    status = run(context.Get(), this);
    if (status < 0) {
      LogSecurity('G', kSecMsgPluginFailed, entry.c_str(),
                  static_cast<unsigned long>(static_cast<uint32_t>(status)));
      break;
    }
  }
  if (ran == 0 && workFlags != 0) {
    // An analysis asked for and delivered empty says why it is empty.
    EnvPreferencesC preferences;
    const std::string named =
        preferences.GetValueByName(env_name::SecurityPlugins, true).ToStdString();
    LogSecurity('G', kSecMsgNoPluginRan, named.c_str());
  }
  return status;
}

int32_t SecurityPatchInformationC::Analyze(uint32_t flags, bool fresh) {
  uint32_t work = flags;
  if (fresh) {
    (void)Clear(kVrdKindAll);
  } else {
    work = flags_;
    for (const uint32_t kind : {kVrdKindPatches, kVrdKindOfficePatches, kVrdKindVulnerabilities,
                                kVrdKindMalware, kVrdKindDevices}) {
      if ((flags & kind) != 0 && (flags_ & kind) == 0) {
        work |= kind;
      } else {
        work &= ~kind;
      }
    }
  }
  scanStart_.SetToNow(kZoneKindUtc);
  int32_t status = RunPlugins(work);
  scanEnd_.SetToNow(kZoneKindUtc);
  EnvPreferencesC preferences;
  if (status >= 0 && !preferences.IsEmpty(trk_opt::PkgCacheDirectory)) {
    status = ImportInstalledPatches();
  }
  flags_ = fresh ? flags : (flags_ | work);
  return status;
}

int32_t SecurityPatchInformationC::ImportInstalledPatches() {
  // The caches are only read: nothing is made when their folders are
  // missing, whatever an earlier step of the run asked of the process-wide
  // stores, so the import takes stores of its own.
  (void)lod_InitPackageCaches(false);
  LogSecurity('S', kSecMsgLoadingPackagePatches);
  lod_AppInfoStoresC stores(false);
  lod_MultiAppInfoStoreC* store = stores.GetCurrent();
  if (store == nullptr) return kComFail;
  (void)store->OpenAll();
  lod_AppInfoC package;
  for (store->First(); !store->AtEnd(); store->Next()) {
    store->GetCurrent(&package);
    const char* cache = package.GetName().CStr();
    if (cache != nullptr &&
        (std::strcmp(cache, "Public") == 0 || std::strcmp(cache, "Private") == 0)) {
      (void)ImportPackagePatches(package);
    }
    package.UnloadDocument();
  }
  store->CloseAll();
  return kComOk;
}
