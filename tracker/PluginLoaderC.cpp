// Loading the plug-in libraries, with the ownership checks of every folder
// and file on the way.
#include "tracker/PluginLoaderC.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/EnvPreferencesC.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileNameC.h"
#include "platform/com/ComServerC.h"

namespace {

// Loads every plug-in library below the folder named by the preference PluginDirectory.
// LoadPlugins maps and checks that folder, then a WalkC goes down through it depth first, checking
// each subfolder before entering it and each library before loading it. A refusal or failed load
// is logged and clears allLoaded, but the walk goes on with the next entry, so the result false
// can still mean that some libraries were loaded.
void LogRefused(const std::string& path, const char* why) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(log->Log('G', 0, kTrkMsgPluginRefused, StatusDefaultText(kTrkMsgPluginRefused),
                          path.c_str(), why),
                 "a log line that cannot be written has nowhere else to go");
  }
}

void LogFailed(const std::string& path, int32_t status) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(log->Log('G', 0, kTrkMsgPluginFailed, StatusDefaultText(kTrkMsgPluginFailed),
                          path.c_str(), static_cast<unsigned int>(status)),
                 "a log line that cannot be written has nowhere else to go");
  }
}

// Null when st may hold plug-in code, else why not.
const char* Untrusted(const struct stat& st) {
  // The owner must be root or the effective user. Mode 0755 passes the next test; 0775 fails it,
  // as the group's write bit is set.
  if (st.st_uid != 0 && st.st_uid != geteuid()) return "it belongs to another account";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "it is writable by its group or others";
  return nullptr;
}

class WalkC {
 public:
  // Starts true and is only ever cleared, so one refusal anywhere in the tree decides the result.
  bool allLoaded = true;

  void Directory(const std::string& folder) {
    // The names are read in full and the folder closed before the first entry is handled, so
    // nested folders hold no directory streams open.
    for (const std::string& name : SortedFolderEntries(folder)) Entry(folder + "/" + name, name);
  }

 private:
  void Entry(const std::string& path, const std::string& name) {
    struct stat st {};
    // An entry that cannot be examined, such as one removed since the listing, is skipped without
    // counting as a failure.
    if (lstat(path.c_str(), &st) != 0) return;
    // lstat does not follow links, so a link to a folder is not entered: it is ignored, or refused
    // below if its name ends in .so.
    if (S_ISDIR(st.st_mode)) {
      if (const char* why = Untrusted(st)) {
        LogRefused(path, why);
        allLoaded = false;
        return;
      }
      Directory(path);
      return;
    }
    if (!IsPluginLibraryName(name.c_str())) return;
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
      LogRefused(path, "it is not a regular file");
      allLoaded = false;
      return;
    }
    if (const char* why = Untrusted(st)) {
      LogRefused(path, why);
      allLoaded = false;
      return;
    }
    ComModuleC* module = nullptr;
    const int32_t status = LoadComModule(StringC::FromUtf8(path), &module);
    // The library stays loaded whatever becomes of the module object.
    delete module;
    if (status != 0) {
      LogFailed(path, status);
      allLoaded = false;
    }
  }
};

}  // namespace

// Only the last dot counts, in any case: "a.SO" matches, "a.so.1" and a bare ".so" do not.
bool IsPluginLibraryName(const char* name) {
  if (name == nullptr) return false;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr || dot == name) return false;
  return strcasecmp(dot, ".so") == 0;
}

// A folder that cannot be opened gives the same empty list as an empty one.
std::vector<std::string> SortedFolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  // readdir promises no order; sorting by bytes makes the load order repeatable, with "B.so"
  // before "a.so".
  std::sort(names.begin(), names.end());
  return names;
}

bool PluginLoaderC::LoadPlugins() {
  EnvPreferencesC prefs;
  const StringC value = prefs.GetValueByName(StringC("PluginDirectory", "ascii"), true);
  if (value.IsEmpty()) return true;
  const FileNameC name(value);
  std::string folder;
  if (!name.IsRooted() || Platform().PathMapper().MapName(value.ToStdString(), &folder) != 0 ||
      folder.empty() || folder[0] != '/') {
    LogRefused(value.ToStdString(), "the plug-in folder is not an absolute path");
    return false;
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return true;  // no plug-in folder: nothing to load
  if (!S_ISDIR(st.st_mode)) {
    LogRefused(folder, "the plug-in folder is not a directory");
    return false;
  }
  if (const char* why = Untrusted(st)) {
    LogRefused(folder, why);
    return false;
  }
  WalkC walk;
  walk.Directory(folder);
  return walk.allLoaded;
}
