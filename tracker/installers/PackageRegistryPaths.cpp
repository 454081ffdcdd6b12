// Registry file locations of other installers.
#include "tracker/installers/PackageRegistryPaths.h"

#include <cstdlib>
#include <memory>
#include <string_view>

#include "foundation/log/log_LogManagerI.h"
#include "os/paths/AccountFolders.h"
#include "os/paths/PathMapperC.h"
#include "os/paths/WatchedMounts.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileServiceC.h"
#include "platform/RegularFileC.h"

namespace {

// The process environment's value; empty when unset.
StringC Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? StringC::FromUtf8(value) : StringC();
}

// The user's home: HOMEPATH as on Windows, else the account's own home. A
// folder the environment names counts only when it is the account's: a
// root run that inherited another account's HOME or HOMEPATH (sudo -E)
// reads root's own lists, not lists that account wrote.
StringC HomePath() {
  const StringC named = Environment("HOMEPATH");
  std::string path;
  if (!named.IsEmpty() &&
      Platform().PathMapper().MapName(FileNameC(named).GetNormalizedName().ToStdString(), &path) ==
          0 &&
      IsOwnFolder(path)) {
    return named;
  }
  return StringC::FromUtf8(OwnHomeFolder());
}

// Whether a run as root passes over the file: it lies at or below another
// account's FUSE mount (its daemon could hold the run; what it holds is
// that account's), which is then named in the log.
bool PassedOver(const FileNameC& name) {
  std::string path;
  if (Platform().PathMapper().MapName(name.GetNormalizedName().ToStdString(), &path) != 0 ||
      path.empty() || path.front() != '/') {
    return false;
  }
  std::string mountPoint;
  const std::string why =
      WatchedMountsC::WhyPassedOverForRun(Platform().Machine(), path, &mountPoint);
  if (why.empty()) return false;
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(
        log->Log('G', 0, kTrkMsgNamedPathPassedOver, StatusDefaultText(kTrkMsgNamedPathPassedOver),
                 name.GetName().ToStdString().c_str(), mountPoint.c_str(), why.c_str()),
        "a log line that cannot be written has nowhere else to go");
  }
  return true;
}

bool CanRead(const FileNameC& name) {
  FileServiceI* files = GetFileService();
  return files != nullptr && !PassedOver(name) && files->IsFile(name) && files->CanRead(name);
}

bool BaseNameIs(const FileNameC& name, const StringC& expected) {
  return EqualsIgnoringCase(name.GetBaseName(StringC()), expected);
}

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

constexpr const char kIARegistryName[] = ".com.zerog.registry.xml";
constexpr const char kBEARegistryName[] = "registry.xml";
// Between the folder and the file the home-list name carries three
// separators ("bea\/:beahomelist"); one is what the file system needs.
constexpr const char kBEAHomeListName[] = "bea\\beahomelist";
// The most of a home list read: a list of homes, never large.
constexpr size_t kHomeListMaxBytes = 1 << 20;

}  // namespace

bool PackageRegistryPathCollectionC::IsRegistryFile(const FileNameC&) { return false; }
void PackageRegistryPathCollectionC::CollectPaths(uint32_t) {}

void PackageRegistryPathCollectionC::AddPath(const FileNameC& name, uint32_t flags) {
  paths_[name.GetName().ToStdString()] = flags;
}

std::vector<StringC> PackageRegistryPathCollectionC::GetPaths(uint32_t mask) {
  CollectPaths(mask);
  std::vector<StringC> out;
  for (const auto& [path, flags] : paths_) {
    if ((flags & mask) != 0) out.push_back(StringC::FromUtf8(path));
  }
  return out;
}

bool IARegistryPathCollectionC::IsRegistryFile(const FileNameC& name) {
  static const StringC kName = StringC::Ascii(kIARegistryName);
  if (!BaseNameIs(name, kName)) return false;
  RecordFoundFile(name);
  return true;
}

void IARegistryPathCollectionC::CollectPaths(uint32_t mask) {
  // The extra directories of the process: nothing registers any here.
  std::vector<std::pair<StringC, uint32_t>> directories;
  if ((mask & 1) != 0) {
    directories.emplace_back(StringC::Ascii("C:\\Program Files\\Zero G Registry"), 1);
    directories.emplace_back(StringC::Ascii("C:\\Program Files (x86)\\Zero G Registry"), 1);
    directories.emplace_back(StringC::Ascii("/var"), 1);
  }
  if ((mask & 2) != 0) {
    const StringC home = HomePath();
    if (!home.IsEmpty()) directories.emplace_back(home, 6);
  }
  for (const auto& [directory, flags] : directories) {
    const FileNameC file(directory, StringC::Ascii(kIARegistryName));
    if (CanRead(file)) AddPath(file, flags);
  }
}

bool BEARegistryPathCollectionC::IsRegistryFile(const FileNameC& name) {
  static const StringC kName = StringC::Ascii(kBEARegistryName);
  if (!BaseNameIs(name, kName)) return false;
  RecordFoundFile(name);
  return true;
}

void BEARegistryPathCollectionC::CollectPaths(uint32_t mask) {
  if ((mask & 1) != 0) {
    const std::string drive = Environment("SystemDrive").ToStdString();
    const std::string root = drive.empty() ? std::string("C:\\") : drive.substr(0, 1) + ":\\";
    AddHomeList(StringC::FromUtf8(root), 1);
  }
  if ((mask & 2) != 0) {
    const StringC home = HomePath();
    if (!home.IsEmpty()) AddHomeList(home, 6);
  }
}

void BEARegistryPathCollectionC::AddHomeList(const StringC& directory, uint32_t flags) {
  const FileNameC list(directory, StringC::Ascii(kBEAHomeListName));
  if (!CanRead(list)) return;
  RegularFileC file;
  std::string text;
  if (!file.OpenWithoutForeignLinks(list.GetName()) || !file.ReadAt(0, kHomeListMaxBytes, &text)) {
    return;
  }
  // Lines end at "\n" or "\r"; the homes on them are separated by ";".
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(";\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string home = Trim(std::string_view(text).substr(start, end - start));
    if (!home.empty()) {
      const FileNameC registry(StringC::FromUtf8(home), StringC::Ascii(kBEARegistryName));
      if (CanRead(registry)) AddPath(registry, flags);
    }
    start = end + 1;
  }
}

const std::vector<PackageRegistryPathCollectionC*>& GetRegistryPathCollections() {
  static const std::vector<PackageRegistryPathCollectionC*> collections = {&IARegistryPaths(),
                                                                           &BEARegistryPaths()};
  return collections;
}

IARegistryPathCollectionC& IARegistryPaths() {
  static IARegistryPathCollectionC collection;
  return collection;
}

BEARegistryPathCollectionC& BEARegistryPaths() {
  static BEARegistryPathCollectionC collection;
  return collection;
}

bool NotePackageRegistryFile(const FileNameC& name) {
  bool any = false;
  for (PackageRegistryPathCollectionC* collection : GetRegistryPathCollections()) {
    if (collection->IsRegistryFile(name)) any = true;
  }
  return any;
}

bool NotePackageRegistryFile(const FileNameC& name, const StringC& extension) {
  static const StringC kXml = StringC::Ascii("xml");
  return EqualsIgnoringCase(extension, kXml) && NotePackageRegistryFile(name);
}
