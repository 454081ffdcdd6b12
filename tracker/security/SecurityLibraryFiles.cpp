// The checks of the folders and files the security analysis loads code
// from.
#include "tracker/security/SecurityLibraryFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "config/EnvPreferencesC.h"
#include "config/options/SharedOptions.h"
#include "os/libraries/Libraries.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"

namespace {

const char* Untrusted(const struct stat& st) {
  if (st.st_uid != 0 && st.st_uid != geteuid()) return "it belongs to another account";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "it is writable by its group or others";
  return nullptr;
}

}  // namespace

bool SecurityLinuxPath(const FileNameC& name, std::string* path) {
  const StringC text = name.GetNormalizedName();
  if (text.IsEmpty()) return false;
  return Platform().PathMapper().MapName(text.ToStdString(), path) == 0 && !path->empty();
}

const char* WhyNotLoadable(const std::string& base, const std::string& path) {
  if (base.empty() || base[0] != '/') return "its folder is not an absolute path";
  std::string root = base;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
      (root != "/" && path[root.size()] != '/')) {
    return "it lies outside the folders the agent loads code from";
  }
  struct stat st {};
  if (lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "its folder does not exist";
  if (const char* why = Untrusted(st)) return why;
  // Each component below the root, the last one being the file.
  size_t start = root == "/" ? 1 : root.size() + 1;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string component = path.substr(start, slash - start);
    if (component.empty() || component == "." || component == "..") {
      return "its path is not a plain file name";
    }
    const std::string prefix = path.substr(0, slash);
    if (lstat(prefix.c_str(), &st) != 0) return "it does not exist";
    if (slash == std::string::npos) {
      if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) return "it is not a regular file";
      return Untrusted(st);
    }
    if (!S_ISDIR(st.st_mode)) return "a folder on its path is a link or not a folder";
    if (const char* why = Untrusted(st)) return why;
    start = slash + 1;
  }
}

OsLibraryT* LoadForProcess(const std::string& path) {
  OsLibraryT* library = OsLoadLibrary(path.c_str(), kOsLoadKeepLoaded);
  if (library != nullptr) {
    // Plug-ins and the analysis library are never unloaded: their code may
    // be called again, and objects they made may outlive any one call.
    static auto* kept = new std::vector<OsLibraryT*>();
    kept->push_back(library);
  }
  return library;
}

StringC SecurityInstallFolder() {
  EnvPreferencesC preferences;
  const StringC install = preferences.GetValue(env_opt::QXMRInstallDir, true);
  if (install.IsEmpty()) return StringC();
  return FileNameC(install, StringC("SecurityAnalysis", "ascii")).GetName();
}
