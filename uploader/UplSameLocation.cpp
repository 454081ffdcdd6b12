#include "uploader/UplSameLocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/system/DynLoadC.h"
#include "config/EnvPreferencesC.h"
#include "config/options/SharedOptions.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/text/StringFunctions.h"
#include "os/netstate/NetState.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryAnsi.h"
#include "os/text/AsciiCase.h"
#include "os/version/Workstation.h"
#include "platform/FileNameC.h"
#include "platform/toolkit/wyk_StartProgram.h"
#include "uploader/RegKeyC.h"
#include "uploader/UplProductSchema.h"
#include "uploader/UplUploaderC.h"
#include "uploader/net/url/NetLocationC.h"

namespace {

constexpr const char* kWebRoots =
    "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots";
constexpr const char* kFtpRoots =
    "SYSTEM\\CurrentControlSet\\Services\\MSFTPSVC\\Parameters\\Virtual Roots";

// The Linux path of a Windows-shaped file or folder name, without a
// trailing separator; empty when it does not map.
std::string LocalFolder(const std::string& name) {
  std::string path;
  if (name.empty() || Platform().PathMapper().MapName(name, &path) != 0) return "";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The path segments of a URL path ("/a/b/" gives a, b).
std::vector<std::string> Segments(const char* path) {
  std::vector<std::string> segments;
  std::string current;
  for (const char* p = path != nullptr ? path : ""; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      if (!current.empty()) segments.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) segments.push_back(current);
  return segments;
}

}  // namespace

bool IsExistingPlainFile(const char* path) {
  struct stat status {};
  if (path == nullptr || stat(path, &status) != 0) return false;
  return !S_ISDIR(status.st_mode) && !S_ISCHR(status.st_mode) && !S_ISBLK(status.st_mode);
}

bool UplHostIsThisComputer(const std::string& host, const std::string& computerName) {
  const std::string h = AsciiLowered(host);
  const std::string name = AsciiLowered(computerName);
  if (name.compare(0, h.size(), h) != 0) return false;
  return name.size() == h.size() || name[h.size()] == '.';
}

UplIisAccessC::UplIisAccessC() {
  // The share table is the system's own library, whatever folder names it.
  netapi_ = std::make_unique<DynLoadC>(StringC("netapi32"), true);
  netShareGetInfo_ = netapi_->GetSymbol("NetShareGetInfo");
  activeds_ = std::make_unique<DynLoadC>(StringC("activeds"), true);
  adsGetObject_ = activeds_->GetSymbol("ADsGetObject");
}

UplIisAccessC::~UplIisAccessC() {
  netShareGetInfo_ = nullptr;
  adsGetObject_ = nullptr;
}

bool UplIisAccessC::SetScriptPath(const StringC& path) {
  if (adsGetObject_ == nullptr) return false;
  const std::string local = LocalFolder(UplAnsi(path));
  scriptPath_ = !local.empty() && IsExistingPlainFile(local.c_str()) ? path : StringC();
  return !scriptPath_.IsEmpty();
}

bool UplIisAccessC::RunScript(const StringC& action, const StringC& metabasePath,
                              const StringC& value) {
  if (scriptPath_.IsEmpty()) return false;
  const std::string script = UplAnsi(scriptPath_);
  const std::string verb = UplAnsi(action);
  const std::string path = UplAnsi(metabasePath);
  const std::string text = UplAnsi(value);
  // Every argument stays one word: a quote inside one would end its
  // quoting and let the rest become words of its own.
  for (const std::string* part : {&script, &verb, &path, &text}) {
    if (part->find('"') != std::string::npos) return false;
  }
  std::string command = "cscript.exe \"" + script + "\" //B //Nologo " + verb + " \"" + path + "\"";
  if (!text.empty()) command += " \"" + text + "\"";
  int32_t exitCode = 1;
  (void)wyk_StartProgram(command.c_str(), nullptr, &exitCode, true, true, false, nullptr, nullptr,
                         nullptr, false);
  return exitCode == 0;
}

bool UplIisAccessC::StartService(const StringC&) { return false; }

bool UplIisAccessC::StopService(const StringC&) { return false; }

bool UplIisAccessC::RestartServices(bool ftp, bool web) {
  bool ok = true;
  const StringC none;
  if (adsGetObject_ != nullptr) {
    if (ftp) {
      ok = RunScript(StringC("STOP_SERVER"), StringC("MSFTPSVC/1"), none) &&
           RunScript(StringC("START_SERVER"), StringC("MSFTPSVC/1"), none);
    }
    if (web && ok) {
      ok = RunScript(StringC("STOP_SERVER"), StringC("W3SVC/1"), none) &&
           RunScript(StringC("START_SERVER"), StringC("W3SVC/1"), none);
    }
    return ok;
  }
  if (ftp) ok = StopService(StringC("MSFTPSVC")) && StartService(StringC("MSFTPSVC"));
  if (web && ok) ok = StopService(StringC("W3SVC")) && StartService(StringC("W3SVC"));
  return ok;
}

bool UplIisAccessC::GetProperty(const StringC& metabasePath, const StringC& property,
                                StringC* value) {
  return GetPropertyRegistry(metabasePath, property, value);
}

bool UplIisAccessC::GetPropertyRegistry(const StringC& metabasePath, const StringC& property,
                                        StringC* value) {
  const std::string path = UplAnsi(metabasePath);
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash);
  const char* keyPath = nullptr;
  if (path.find("W3SVC") != std::string::npos) {
    keyPath = kWebRoots;
  } else if (path.find("MSFTPSVC") != std::string::npos) {
    keyPath = kFtpRoots;
  } else {
    return false;
  }
  RegKeyC key(HKEY_LOCAL_MACHINE, keyPath, 0);
  bool exists = false;
  if (!key.ExistsKey(&exists, nullptr).IsSuccess() || !exists) return false;
  StringArrayC* names = nullptr;
  if (!key.EnumValues(&names).IsSuccess() || names == nullptr) return false;
  std::unique_ptr<StringArrayC> owned(names);
  const std::string wanted = AsciiLowered(name);
  for (uint32_t i = 0; i < owned->Count(); ++i) {
    const std::string valueName = UplAnsi(*owned->At(i));
    if (AsciiLowered(valueName) != wanted) continue;
    StringRegValueC text(StringRegValueC::kPlain);
    if (!key.ReadValue(valueName.c_str(), &text).IsSuccess()) continue;
    // "<folder>,<user>,<access flags>"
    const std::unique_ptr<StringArrayC> pieces = Split(text.TextString(), StringC(","), true, true);
    if (pieces == nullptr || pieces->Count() < 3) continue;
    if (property.CompareIgnoreCase(StringC("Path")) == 0) *value = *pieces->At(0);
    if (property.CompareIgnoreCase(StringC("AccessFlags")) == 0) *value = *pieces->At(2);
    return true;
  }
  return false;
}

bool UplIisAccessC::GetSharePath(const StringC& share, StringC* folder) {
  *folder = StringC();
  if (netShareGetInfo_ == nullptr || share.IsEmpty()) return false;
  auto getInfo = reinterpret_cast<NetShareGetInfoFn>(netShareGetInfo_);
  char16_t* name = share.ToWide();
  uint8_t* buffer = nullptr;
  const uint32_t status = getInfo(nullptr, name, 2, &buffer);
  share.FreeWide(name);
  if (status != 0 || buffer == nullptr) return false;
  const auto* info = reinterpret_cast<const ShareInfo2T*>(buffer);
  if (info->path != nullptr) *folder = StringC(info->path);
  auto release = reinterpret_cast<NetApiBufferFreeFn>(netapi_->GetSymbol("NetApiBufferFree"));
  if (release != nullptr) (void)release(buffer);
  return !folder->IsEmpty();
}

bool UplUploaderC::IsSourceAtLocation(const NetLocationC& location) {
  EnvPreferencesC store;
  StringC install = UplProductSchema().InstallDir().GetValue();
  if (install.IsEmpty()) {
    install = UplAgentSchemaText("SOFTWARE\\Tessvale Corp\\Tessvale", "QXHRInstallDir");
  }
  if (install.IsEmpty()) install = store.GetValue(env_opt::QXMRInstallDir, true);
  char here[4096] = "";
  if (GetWorkingDirectory(here, sizeof here) < 0) return false;
  const FileNameC script(FileNameC(install, StringC("Common")).GetName(), StringC("adsutil.vbs"));
  // Mapped through the platform in force (the file service keeps the
  // mapper of the platform it first met).
  const std::string scriptPath = LocalFolder(UplAnsi(script.GetName()));
  struct stat status {};
  if (scriptPath.empty() || stat(scriptPath.c_str(), &status) != 0) return false;

  const URLC& url = location.Url();
  const std::string scheme = AsciiLowered(url.Scheme() != nullptr ? url.Scheme() : "");
  const std::vector<std::string> path = Segments(url.Path());
  std::string host = url.Host() != nullptr ? url.Host() : "";
  // A file location names its server as the first component of its path.
  if (scheme == "file") host = path.empty() ? "" : path[0];
  const std::string name = UplAnsi(store.GetValue(env_opt::ComputerDNSName, true));
  if (!UplHostIsThisComputer(host, name)) return false;

  UplIisAccessC access;
  (void)access.SetScriptPath(script.GetName());
  const StringC vdir(path.empty() ? "" : path[0].c_str(), "system-8");
  StringC folder;
  if (scheme == "ftp") {
    (void)access.GetProperty(StringC("MSFTPSVC/1/Root/") + vdir, StringC("Path"), &folder);
  } else if (scheme == "http" || scheme == "https") {
    (void)access.GetProperty(StringC("W3SVC/1/Root/") + vdir, StringC("Path"), &folder);
  } else {
    (void)access.GetSharePath(StringC(path.size() > 1 ? path[1].c_str() : "", "system-8"), &folder);
  }
  // Asks for no service: nothing is stopped or started.
  (void)access.RestartServices(false, false);
  // The virtual folder holds the upload directory's folder: the parent of
  // the working directory. Both are compared as the Linux paths they are.
  const std::string mapped = LocalFolder(UplAnsi(folder));
  std::string parent = here;
  const size_t slash = parent.rfind('/');
  parent = slash == 0 ? "/" : parent.substr(0, slash == std::string::npos ? 0 : slash);
  return !mapped.empty() && mapped == parent;
}
