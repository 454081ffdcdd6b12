// The file scan: rules, walk and file entities.
#include "tracker/filescan/TrkTrackSoftwareC.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/CodePoint.h"
#include "common/errors/ErrCatalog.h"
#include "common/refcount/RefPtrM.h"
#include "common/time/DateTimeC.h"
#include "common/trace/TraceVarRefC.h"
#include "config/options/TrackerOptions.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "os/errors/Win32Error.h"
#include "os/hardware/HardwareReaders.h"
#include "os/machine/MachineI.h"
#include "os/paths/FileNameSpelling.h"
#include "os/paths/PathMapperC.h"
#include "os/paths/WatchedMounts.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "platform/Base64.h"
#include "platform/FileDigest.h"
#include "platform/FileNameFunctions.h"
#include "platform/FileServiceC.h"
#include "platform/RegularFileC.h"
#include "platform/listers/FileListerI.h"
#include "tracker/filescan/ScanLog.h"
#include "tracker/filescan/TrkTagFiles.h"
#include "tracker/filescan/TrkTrackSoftwareWalk.h"
#include "tracker/installers/PackageRegistryPaths.h"
#include "tracker/inventory/TrkInventoryEntityC.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "xml/XmlNodeStoreC.h"

namespace {

TraceVarRefC g_trace("Tracker/Software");

// The names a file's record uses, made once rather than for every file.
struct RecordNamesT {
  StringC noMD5 = StringC::Ascii("NO_MD5");
  StringC content = StringC::Ascii("Content");
  StringC instance = StringC::Ascii("Instance");
  StringC path = StringC::Ascii("Path");
  StringC dateTime = StringC::Ascii("DateTime");
  StringC md5 = StringC::Ascii("MD5");
  StringC size = StringC::Ascii("Size");
  StringC defaultFormat = StringC::Ascii("%Y%m%dT%H%M%S");
};

const RecordNamesT& Names() {
  static const RecordNamesT names;
  return names;
}

template <typename... Args>
void LogInfo(uint32_t code, Args... args) {
  ScanLogInfo(code, args...);
}

void Trace(const char* format, const StringC& text) { ScanTrace(format, text); }

// The one line for a file left without its digest for its holes.
void LogMostlyHoles(const StringC& path, int64_t size) {
  LogInfo(kTrkMsgFileMostlyHoles, path.ToStdString().c_str(), std::to_string(size).c_str());
}

// Sets one of a file record's attributes on entity (own: the same entity
// when it is our own inventory's, else null). name is one of the record's
// own names, which are clean; valueClean says that value is too (digits, a
// text cleaned when it was made), else it is cleaned here.
void SetRecordAttribute(KVXWYTInventoryEntityI* entity, TrkInventoryEntityC* own,
                        const StringC& name, const StringC& value, bool valueClean) {
  if (own == nullptr) {
    (void)entity->SetAttribute(name, value);
  } else {
    (void)own->SetCleanAttribute(name, valueClean ? value : TrkCleanText(value));
  }
}

// The time as local date and time in the strftime format: what a DateTimeC
// set from the time and converted to local time gives, without its round
// trips through mktime, which cost more than the rest of a file's record.
// pattern is the format in the system code page (null when it has none).
StringC LocalTimeText(int64_t seconds, const StringC& format, const char* pattern) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm local {};
  char text[256];
  size_t length = 0;
  if (pattern != nullptr && localtime_r(&when, &local) != nullptr) {
    // The format is the user's DateTimeFormat option, as for DateTimeC.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    length = std::strftime(text, sizeof text, pattern, &local);
#pragma GCC diagnostic pop
  }
  if (length > 0) return StringC(text, static_cast<int32_t>(length), "system-8");
  // An empty or very long result: the general conversion.
  DateTimeC dateTime;
  dateTime.SetFromTime(seconds);
  dateTime.ConvertZone(0);
  return dateTime.Strftime(format);
}

// The option's values (expanded); empty when undefined.
std::vector<StringC> ReadList(EnvPreferencesC& preferences, const env_EnvOptsC& option) {
  std::vector<StringC> values;
  std::unique_ptr<StringArrayC> list(preferences.GetList(option, true));
  if (list) {
    for (uint32_t i = 0; i < list->Count(); ++i) values.push_back(*list->At(i));
  }
  return values;
}

StringC Joined(const std::vector<StringC>& values) {
  StringC out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out = out + StringC::Ascii(";");
    out = out + values[i];
  }
  return out;
}

// The Linux path of a Windows-shaped name; false when it has none.
bool MapToLinux(const StringC& name, std::string* path) {
  return Platform().PathMapper().MapName(FileNameC(name).GetNormalizedName().ToStdString(), path) ==
         kErrorSuccess;
}

// The agent's name of linuxPath (resolved, as the mount table names paths)
// on the drive of root, as the walk names its folders ("C:\home\bob" for
// "/home/bob" where C: is "/"); linuxPath itself where it lies outside the
// folder of root's drive.
std::string ShownOnDrive(const std::string& linuxPath, const StringC& root,
                         WatchedMountsC* mounts) {
  const std::string text = root.ToStdString();
  if (text.size() < 2 || text[1] != ':') return linuxPath;
  const std::optional<std::string> drive = Platform().PathMapper().DriveFolder(text[0]);
  if (!drive || drive->empty() || drive->front() != '/') return linuxPath;
  const LinkTargetT folder = mounts->FollowPath(*drive);
  if (!folder.why.empty() || !folder.fd.Valid()) return linuxPath;
  std::string rest;
  if (folder.path == "/") {
    rest = linuxPath.substr(1);
  } else if (linuxPath.size() > folder.path.size() &&
             linuxPath.compare(0, folder.path.size(), folder.path) == 0 &&
             linuxPath[folder.path.size()] == '/') {
    rest = linuxPath.substr(folder.path.size() + 1);
  } else if (linuxPath != folder.path) {
    return linuxPath;
  }
  // A name that is not UTF-8 reads as the walk spells it.
  if (!FileNameIsItsOwnText(rest)) rest = FileNameTextOfBytes(rest);
  std::string shown = {static_cast<char>(text[0] & ~0x20), ':', '\\'};
  for (const char c : rest) shown += c == '/' ? '\\' : c;
  return shown;
}

// The class of the file system mounted on each mount point (the last
// mount wins where one is mounted over another); empty when the mount
// table cannot be read.
std::map<std::string, FileSystemClassE> ReadMountClasses() {
  std::map<std::string, FileSystemClassE> classes;
  std::string text;
  if (Platform().Machine().ReadSystemFile("proc/self/mountinfo", &text, 4 << 20) != 0) {
    return classes;
  }
  for (const MountT& mount : ParseMountInfo(text)) {
    classes[mount.mountPoint] = ClassifyFileSystem(mount.fsType);
  }
  return classes;
}

}  // namespace

void ScanTrace(const char* format, const StringC& text) {
  if (g_trace.IsEnabled()) {
    const std::string line = text.ToStdString();
    g_trace.Print(format, ArgListC(line.c_str()));
  }
}

// A directory on which another file system is mounted is walked only when
// that file system is local, or remote with IncludeNetworkDrives: never a
// removable, optical, RAM or pseudo one (proc, sysfs, ...), whose files are
// not the machine's software or may never end.
bool TrkTrackSoftwareC::IsForeignMount(const FileNameC& directory, const FileInfoC& info,
                                       const std::map<std::string, FileSystemClassE>& mounts) {
  if (mounts.empty()) return false;
  std::string linuxPath = info.systemPath;
  if (linuxPath.empty() && !MapToLinux(directory.GetName(), &linuxPath)) return false;
  const auto found = mounts.find(linuxPath);
  if (found == mounts.end()) return false;
  switch (found->second) {
    case FileSystemClassE::kLocal:
      return false;
    case FileSystemClassE::kRemote:
      return !Preferences().GetBool(trk_opt::IncludeNetworkDrives, false);
    default:
      return true;
  }
}

void TrkTrackSoftwareC::LogFileFilters() {
  LogInfo(kMsgTrkFilesStarted);
  struct LineT {
    const env_EnvOptsC& option;
    uint32_t code;
  };
  const LineT lines[] = {
      {trk_opt::IncludeDirectory, kMsgTrkFilesIncludeDirectory},
      {trk_opt::ExcludeDirectory, kMsgTrkFilesExcludeDirectory},
      {trk_opt::IncludeMD5, kMsgTrkFilesIncludeMD5},
      {trk_opt::ExcludeMD5, kMsgTrkFilesExcludeMD5},
      {trk_opt::IncludeFile, kMsgTrkFilesIncludeFile},
      {trk_opt::ExcludeFile, kMsgTrkFilesExcludeFile},
      {trk_opt::IncludeExtension, kMsgTrkFilesIncludeExtension},
      {trk_opt::EmbedFileContentExtension, kMsgTrkFilesContentExtension},
      {trk_opt::EmbedFileContentDirectory, kMsgTrkFilesContentDirectory},
      {trk_opt::ExcludeEmbedFileContentDirectory, kMsgTrkFilesExcludeContentDirectory},
      {trk_opt::ExcludeExtension, kMsgTrkFilesExcludeExtension},
  };
  for (const LineT& line : lines) {
    const std::vector<StringC> values = ReadList(Preferences(), line.option);
    if (!values.empty()) LogInfo(line.code, Joined(values).ToStdString().c_str());
  }
  const StringC include = Preferences().GetValue(trk_opt::IncludePermissionsMask, true);
  if (include.Length() > 0) LogInfo(kMsgTrkFilesIncludeMask, include.ToStdString().c_str());
  const StringC exclude = Preferences().GetValue(trk_opt::ExcludePermissionsMask, true);
  if (exclude.Length() > 0) LogInfo(kMsgTrkFilesExcludeMask, exclude.ToStdString().c_str());
}

void TrkTrackSoftwareC::LogFileScanEnd() { LogInfo(kMsgTrkFilesFinished); }

void TrkTrackSoftwareC::GetScanRoots(StringArrayC* roots) {
  const std::vector<StringC> included = ReadList(Preferences(), trk_opt::IncludeDirectory);
  for (const StringC& root : included) roots->Add(root);
  for (const StringC& root : ReadList(Preferences(), trk_opt::EmbedFileContentDirectory)) {
    bool matched = false;
    for (const StringC& pattern : included) {
      const char letter = FileNameC(root).GetDriveLetter();
      if (letter != 0) SetCurrentDrive(letter);
      if (MatchPath(root, pattern)) {
        matched = true;
        break;
      }
    }
    if (!matched) roots->Add(root);
  }
}

// ---- walk ----

void TrkTrackSoftwareC::ShowSearching(const StringC& directory) {
  TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance();
  if (gui == nullptr || gui->GetManager() == nullptr) return;
  std::string text = directory.ToStdString();
  if (text.size() >= 3 && text.compare(text.size() - 3, 3, "\\..") == 0)
    text.resize(text.size() - 3);
  ngi_OutputStringC message;
  ngi_FormatCodeMessage(gui->GetManager()->GetStringManager(), &message, nullptr,
                        kMsgTrkFilesSearching, StatusDefaultText(kMsgTrkFilesSearching),
                        text.c_str());
  gui->SetProgressText(&message);
}

namespace {

bool StartsMZ(const FileDigestT& digest) { return digest.head.View().substr(0, 2) == "MZ"; }

}  // namespace

struct TrkTrackSoftwareC::PendingFileT {
  std::unique_ptr<FileNameC> name;
  std::unique_ptr<FileInfoC> info;
  StringC listed;  // name->GetName(), made once
  StringC directory;
  StringC baseName;  // name->GetBaseName(), made once
  StringC path;      // the recorded path
  StringC extension;
  StringC md5;
  int32_t embed = kTrkDecideUndecided;
  bool swidTag = false;
  bool needsDigest = false;  // the record still needs the digest
  RefPtrM<KVXWYTInventoryEntityI> root;
  RefPtrM<KVXWYTInventoryEntityI> content;
  RefPtrM<KVXWYTInventoryEntityI> instance;
  // The same two when they are our own inventory's entities (null when
  // not), which take the record's attributes without a cleaning pass.
  TrkInventoryEntityC* ownContent = nullptr;
  TrkInventoryEntityC* ownInstance = nullptr;
  // The file's one open, made on first use: the digest worker's (its job
  // stays with the file) or the file's own.
  RegularFileC* file = nullptr;
  std::unique_ptr<RegularFileC> ownFile;
  // Whether its first bytes are "MZ", once its digest has read them or the
  // digest cache knew.
  bool headKnown = false;
  bool startsMZ = false;
  // The size the digest is of (-1 before it is taken), and whether the file
  // changed while it was read.
  int64_t digestSize = -1;
  bool digestChanged = false;
  // The folder holding the file, which opens it by name (null: by path).
  std::shared_ptr<const DigestAheadC::FolderC> folder;
  // The digest taken ahead, when one was queued.
  std::shared_ptr<DigestAheadC::JobT> job;
};

namespace {

// Files decided and waiting for their record while the worker hashes them.
// Enough to keep the worker busy; each holds an open file at most.
constexpr size_t kFilesAhead = 32;

}  // namespace

int32_t TrkTrackSoftwareC::ScanDirectory(const StringC& root) {
  Trace("Directory included: %s\n", root);
  if (IsPathListed(trk_opt::ExcludeDirectory, root) &&
      IsPathListed(trk_opt::ExcludeEmbedFileContentDirectory, root)) {
    Trace("Directory pruned: %s\n", root);
    return 0;
  }
  LogInfo(kMsgTrkFilesScanning, root.ToStdString().c_str());
  // A root at or below a mount a run as root does not look at (another
  // account's FUSE mount) is passed over before it is looked at, named
  // by that mount point as the walk names folders.
  std::string rootPath;
  const MachineI& machine = Platform().Machine();
  if (machine.EffectiveUid() == 0 && MapToLinux(root, &rootPath) && !rootPath.empty() &&
      rootPath.front() == '/') {
    WatchedMountsC mounts(machine);
    const LinkTargetT way = mounts.FollowPath(rootPath);
    if (!way.why.empty()) {
      LogInfo(kTrkMsgFolderPassedOver, ShownOnDrive(way.at, root, &mounts).c_str(),
              way.why.c_str());
      return 0;
    }
  }
  FileServiceI* files = GetFileService();
  if (files == nullptr || !files->IsDirectory(FileNameC(root))) return 0;
  const bool generateMD5 = Preferences().GetBool(trk_opt::GenerateMD5, false);
  const bool recurse = Preferences().GetBool(trk_opt::Recurse, false);
  const bool versionInfo = Preferences().GetBool(trk_opt::VersionInfo, false);
  // Links to directories are never entered: the walk stays below its root.
  // The entries' attributes are read ahead while the files before them are
  // decided and recorded, in the folders below the walk's too when no rule
  // can prune one of them (so no folder is read that the walk passes by).
  const int32_t readAhead =
      kFileListStatAhead | (recurse && !MayPruneBelow(root) ? kFileListStatAheadBelow : 0);
  FileListerI* lister = files->ListDirectory(
      FileNameC(root), (recurse ? kFileListDescend : 0) | kFileListNoLinks | readAhead);
  if (lister == nullptr) return 0;
  // The walk is a scan of its own when no scan is under way; its state
  // outlives the digests taken ahead, which read holes on its account.
  ScanScopeC scanScope(this);
  ShowSearching(root);
  const std::map<std::string, FileSystemClassE> mounts =
      recurse ? ReadMountClasses() : std::map<std::string, FileSystemClassE>();
  // With digests wanted, files are read and hashed on a worker while the
  // ones before them are recorded; without digests each file is recorded
  // as soon as it is decided, and a file the worker could not take is
  // digested when it is recorded. Records keep the lister's order either
  // way.
  std::unique_ptr<DigestAheadC> ahead;
  if (generateMD5) ahead = std::make_unique<DigestAheadC>(Holes());
  // The records made during the walk live until the inventory is written:
  // they are cut one after the other from chunks of their own, those of the
  // whole scan when it opened a store for all its walks.
  std::optional<XmlNodeStoreC> records;
  if (!XmlNodeStoreC::IsOpen()) records.emplace();
  std::deque<std::unique_ptr<PendingFileT>> admitted;
  // The folder the admitted files share, and the rule lists read once for
  // all the files, go with the walk: the options stand still while it
  // runs.
  WalkT walk;
  struct WalkScopeT {
    TrkTrackSoftwareC* scan;
    ~WalkScopeT() { scan->walk_ = nullptr; }
  } const walkScope{this};
  walk_ = &walk;
  // The window's messages are pumped every few milliseconds rather than
  // for every entry, whose own work on a rescan costs less than a pump;
  // the cancel flag is looked at for every entry.
  std::chrono::steady_clock::time_point lastPump;
  const auto cancelled = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPump >= std::chrono::milliseconds(2)) {
      TrkTrackerGUIC::ProcessMessages();
      lastPump = now;
    }
    return TrkTrackerGUIC::IsCancelled();
  };
  const auto stopCancelled = [] {
    return static_cast<int32_t>(
        PostError(kStatusTrackingCancelled, StatusDefaultText(kStatusTrackingCancelled)));
  };
  for (;;) {
    if (cancelled()) {
      (void)lister->Stop();
      return stopCancelled();
    }
    FileNameC* name = nullptr;
    FileInfoC* info = nullptr;
    if (lister->Next(&name, &info) != 0) break;  // the lister is gone
    std::unique_ptr<FileNameC> ownedName(name);
    std::unique_ptr<FileInfoC> ownedInfo(info);
    if (name == nullptr || info == nullptr) {
      // A folder that cannot be opened hides what is below it: said once.
      int32_t error = 0;
      const FileNameC* failed = name == nullptr ? lister->FailedDirectory(&error) : nullptr;
      if (failed != nullptr) {
        const std::string path = NormalizePath(failed->GetName(), StringC()).ToStdString();
        const std::string& passedOver = lister->PassedOverWhy();
        if (!passedOver.empty()) {
          LogInfo(lister->PassedOverIsLink() ? kTrkMsgLinkPassedOver : kTrkMsgFolderPassedOver,
                  path.c_str(), passedOver.c_str());
        } else {
          LogInfo(kTrkMsgFolderNotScanned, path.c_str(), std::strerror(error), error);
        }
      }
      lister->ClearStatus();
      continue;
    }
    if (info->kind == kFileInfoDirectory) {
      if (!recurse) continue;
      if (IsDirectoryPruned(name->GetName()) || IsForeignMount(*name, *info, mounts)) {
        (void)lister->SkipDirectory();
        Trace("Directory pruned: %s\n", name->GetName());
      } else {
        ShowSearching(name->GetName());
        Trace("Directory tracked: %s\n", name->GetName());
      }
    } else if (info->kind == kFileInfoFile) {
      std::unique_ptr<PendingFileT> file =
          AdmitFile(std::move(ownedName), std::move(ownedInfo), generateMD5, ahead.get());
      if (file != nullptr) admitted.push_back(std::move(file));
      if (!admitted.empty() && (ahead == nullptr || admitted.size() > kFilesAhead)) {
        RecordFile(admitted.front().get(), generateMD5, versionInfo, ahead.get());
        admitted.pop_front();
      }
    }
  }
  while (!admitted.empty()) {
    if (cancelled()) return stopCancelled();
    RecordFile(admitted.front().get(), generateMD5, versionInfo, ahead.get());
    admitted.pop_front();
  }
  return 0;
}

namespace {

// Makes a file the scan's current one for a scope.
class CurrentFileScopeC {
 public:
  CurrentFileScopeC(TrkTrackSoftwareC::PendingFileT** current,
                    TrkTrackSoftwareC::PendingFileT* file)
      : current_(current) {
    *current_ = file;
  }
  ~CurrentFileScopeC() { *current_ = nullptr; }
  CurrentFileScopeC(const CurrentFileScopeC&) = delete;
  CurrentFileScopeC& operator=(const CurrentFileScopeC&) = delete;

 private:
  TrkTrackSoftwareC::PendingFileT** current_;
};

}  // namespace

std::unique_ptr<TrkTrackSoftwareC::PendingFileT> TrkTrackSoftwareC::AdmitFile(
    std::unique_ptr<FileNameC> name, std::unique_ptr<FileInfoC> info, bool generateMD5,
    DigestAheadC* ahead) {
  auto file = std::make_unique<PendingFileT>();
  file->name = std::move(name);
  file->info = std::move(info);
  const FileNameC& listedName = *file->name;
  const CurrentFileScopeC scope(&walk_->current, file.get());
  file->directory = FolderOf(listedName);
  file->baseName = BaseNameOf(listedName, file->info->name);
  file->path = NormalizePath(file->directory, file->baseName);
  // The listed name is most often the recorded path's very text: then one
  // text serves as both.
  const char* pathBytes = file->path.ToUtf8();
  const bool samePath =
      !file->path.IsEmpty() && listedName.NameEquals(std::string_view(
                                   pathBytes, static_cast<size_t>(file->path.Utf8Length())));
  file->path.FreeUtf8(pathBytes);
  file->listed = samePath ? file->path : listedName.GetName();
  file->extension = GetFileExtension(file->path);
  const RecordNamesT& names = Names();
  file->md5 = names.noMD5;
  // Whatever the rules decide: the package tracker reads the registries of
  // other installers that the scan meets.
  if (NotePackageRegistryFile(listedName, file->extension)) {
    LogInfo(kMsgTrkFilesPackageRegistry, file->path.ToStdString().c_str());
  }
  if (inventory_ == nullptr) return nullptr;
  // The new references go straight into the file's holders.
  if (inventory_->GetRootEntity(file->root.Out()) != 0 || file->root == nullptr) return nullptr;
  // Our own inventory's entities are made with room for the attributes a
  // record sets (Path and DateTime, MD5 and Size), each in one block. The
  // root stays one within a walk: whose it is is found out once.
  WalkT& walk = *walk_;
  if (file->root.Get() != walk.root) {
    walk.root = file->root.Get();
    walk.rootOwn = TrkInventoryEntityC::FromInterface(file->root.Get()) != nullptr;
  }
  if (walk.rootOwn) {
    file->ownContent = TrkInventoryEntityC::MakeWithRoom(names.content, 2);
    file->ownInstance = TrkInventoryEntityC::MakeWithRoom(names.instance, 2);
    file->content.Attach(file->ownContent);
    file->instance.Attach(file->ownInstance);
  } else {
    (void)file->root->CreateEntity(names.content, file->content.Out());
    (void)file->root->CreateEntity(names.instance, file->instance.Out());
  }
  if (file->content == nullptr || file->instance == nullptr) return nullptr;
  // The path keeps the tabs and line ends of its name (the writer puts them
  // as character references): it names that file and no other.
  SetRecordAttribute(file->instance.Get(), file->ownInstance, names.path,
                     TrkCleanTextKeepingWhiteSpace(file->path), true);
  (void)file->content->AddEntity(file->instance.Get(), nullptr);

  int32_t record = kTrkDecideUndecided;
  if (tracker_ != nullptr) (void)tracker_->FilterFile(file->content.Get(), runValue_, &record);
  if (record == kTrkDecideUndecided) {
    record = DecideFile(listedName, file->info.get(), generateMD5, &file->md5);
  }
  // Within a walk the rule lists stand still, and a folder's files share
  // one text for it: its answers are worked out once.
  WalkT::FolderAnswersT& answers = walk.folderAnswers;
  if (file->directory.Impl() != answers.folder.Impl()) {
    answers = WalkT::FolderAnswersT();
    answers.folder = file->directory;
  }
  if (record == kTrkDecideInclude) {
    if (answers.tracked < 0) answers.tracked = IsTrackedDirectory(file->directory);
    if (answers.tracked == 0) record = kTrkDecideExclude;
  }
  file->embed = DecideContent(listedName, file->info.get());
  if (file->embed == kTrkDecideInclude) {
    if (answers.content < 0) answers.content = IsContentDirectory(file->directory);
    if (answers.content == 0) file->embed = kTrkDecideExclude;
  }
  if (record != kTrkDecideInclude && file->embed != kTrkDecideInclude) return nullptr;

  file->swidTag = IsSwidTagExtension(file->extension);
  file->needsDigest = EqualsIgnoringCase(file->md5, names.noMD5) && (generateMD5 || file->swidTag);
  if (file->needsDigest) {
    const StringC cached = CachedDigest(file.get());
    if (!cached.IsEmpty()) {
      file->md5 = cached;
      file->needsDigest = false;
    }
  }
  // The lister's folder is open while its entry is decided; the file is
  // opened later (by the digest worker, or for its record) from a
  // descriptor of its own for the folder. Within one walk a folder's text
  // names one open folder, and each time the walk comes back to a folder
  // the text has changed in between.
  if (file->info->folderDescriptor >= 0) {
    if (walk.admittedFolder == nullptr || !(walk.admittedFolderText == file->directory)) {
      walk.admittedFolder = DigestAheadC::FolderC::Share(file->info->folderDescriptor);
      walk.admittedFolderText = file->directory;
    }
    file->folder = walk.admittedFolder;
  }
  if (file->needsDigest && ahead != nullptr && file->file == nullptr &&
      !file->info->systemPath.empty()) {
    file->job = ahead->Submit(file->info->systemPath, file->folder);
  }
  return file;
}

void TrkTrackSoftwareC::RecordFile(PendingFileT* file, bool generateMD5, bool versionInfo,
                                   DigestAheadC* ahead) {
  const CurrentFileScopeC scope(&walk_->current, file);
  const RecordNamesT& names = Names();
  const FileInfoC& info = *file->info;
  if (file->needsDigest && file->job != nullptr && ahead != nullptr) {
    ahead->Wait(*file->job);
    file->file = &file->job->file;
    if (file->job->digested) {
      FileDigestT& digest = file->job->digest;
      file->md5 = XmlNodeStoreC::MakeText(digest.hex, 32);
      file->startsMZ = StartsMZ(digest);
      file->headKnown = true;
      file->digestSize = digest.size;
      file->digestChanged = digest.changed;
      NoteDigest(digest);
    } else {
      NoteUndigested(file->job->digest, file->path, info.size);
      file->md5 = StringC();
    }
  } else if (file->needsDigest) {
    file->md5 = DigestOf(file->listed);
  }
  // Within a walk the format is read for its first file only.
  WalkT& walk = *walk_;
  StringC format = walk.timePatternKnown ? walk.timeFormat
                                         : Preferences().GetValue(trk_opt::DateTimeFormat, true);
  if (format.Length() == 0) format = names.defaultFormat;
  if (!walk.timePatternKnown || !(format == walk.timeFormat)) {
    char* pattern = format.ToSystem8();
    walk.timePatternValid = pattern != nullptr;
    walk.timePattern = pattern != nullptr ? pattern : "";
    format.FreeSystem8(pattern);
    walk.timeFormat = format;
    walk.timePatternKnown = true;
    walk.lastDateKnown = false;
  }
  // Files written together share their second: its text is made once.
  if (!walk.lastDateKnown || info.lastWriteTime != walk.lastDateSeconds) {
    walk.lastDateText = LocalTimeText(info.lastWriteTime, format,
                                      walk.timePatternValid ? walk.timePattern.c_str() : nullptr);
    walk.lastDateClean = TrkCleanText(walk.lastDateText);
    walk.lastDateSeconds = info.lastWriteTime;
    walk.lastDateKnown = true;
  }
  const StringC dateTime = walk.lastDateText;
  // With a digest, the size is the one it was taken of: the two always
  // describe the same bytes, also of a file that grows meanwhile.
  const int64_t bytes = file->digestSize >= 0 ? file->digestSize : info.size;
  // The digest's and the size's texts stay with the record: they are cut
  // with the walk's records, not from the heap.
  char digits[24];
  const auto sizeEnd = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(bytes));
  const StringC size = XmlNodeStoreC::MakeText(digits, static_cast<size_t>(sizeEnd.ptr - digits));
  if (file->digestChanged) {
    LogInfo(kTrkMsgFileChangedWhileRead, file->path.ToStdString().c_str(),
            size.ToStdString().c_str());
  }
  KVXWYTInventoryEntityI* content = file->content.Get();
  SetRecordAttribute(file->instance.Get(), file->ownInstance, names.dateTime, walk.lastDateClean,
                     true);
  // The digest is 32 hexadecimal digits (taken, or checked when the cache
  // was read), "NO_MD5" or empty: clean as it stands.
  SetRecordAttribute(content, file->ownContent, names.md5, file->md5, true);
  SetRecordAttribute(content, file->ownContent, names.size, size, true);
  Trace("File tracked: %s\n", file->path);
  if (generateMD5) Trace("File MD5 tracked: %s\n", file->md5);
  Trace("File date and time tracked: %s\n", dateTime);
  Trace("File size tracked: %s bytes\n", size);
  if (versionInfo && !TrackTagFileProperties(file->listed, content)) {
    TrackVersionProperties(file->listed, content);
  }
  if (file->embed == kTrkDecideInclude) {
    RegularFileC own;
    const RegularFileC* opened = file->swidTag ? OpenForReading(file->listed, &own) : nullptr;
    if (!file->swidTag || (opened != nullptr && ValidateSwidTag(*opened))) {
      EmbedFileContent(file->path, file->listed, content);
    } else {
      LogInfo(kMsgTrkFilesInvalidSwidTag, file->path.ToStdString().c_str());
    }
  }
  (void)file->root->AddEntity(content, nullptr);
}

TrkTrackSoftwareC::PendingFileT* TrkTrackSoftwareC::CurrentFile() const {
  return walk_ != nullptr ? walk_->current : nullptr;
}

const RegularFileC* TrkTrackSoftwareC::OpenForReading(const StringC& name, RegularFileC* own) {
  PendingFileT* const current = CurrentFile();
  if (current != nullptr && current->listed == name) {
    if (current->file == nullptr) {
      current->ownFile = std::make_unique<RegularFileC>();
      current->file = current->ownFile.get();
      const std::string& path = current->info->systemPath;
      const size_t slash = path.rfind('/');
      if (current->folder != nullptr && slash != std::string::npos) {
        (void)current->file->OpenAt(current->folder->Descriptor(), path.c_str() + slash + 1);
      } else if (!path.empty()) {
        (void)current->file->OpenSystemPath(path);
      } else {
        (void)current->file->Open(name);
      }
    }
    return current->file->IsOpen() ? current->file : nullptr;
  }
  return own->Open(name) ? own : nullptr;
}

StringC TrkTrackSoftwareC::DigestOf(const StringC& name) {
  PendingFileT* const current = CurrentFile();
  if (current != nullptr && current->listed == name) {
    const StringC cached = CachedDigest(current);
    if (cached.Length() > 0) return cached;
  }
  RegularFileC own;
  const RegularFileC* file = OpenForReading(name, &own);
  if (file == nullptr) return StringC();
  FileDigestT digest;
  const bool done = DigestOpenFile(file->Descriptor(), &digest, Holes()) == 0;
  if (!done) {
    const bool ofCurrent = current != nullptr && file == current->file;
    NoteUndigested(digest, ofCurrent ? current->path : name, file->Status().st_size);
  }
  if (done && current != nullptr && file == current->file) {
    current->startsMZ = StartsMZ(digest);
    current->headKnown = true;
    current->digestSize = digest.size;
    current->digestChanged = digest.changed;
    NoteDigest(digest);
  }
  return done ? StringC::FromUtf8(std::string_view(digest.hex, 32)) : StringC();
}

StringC TrkTrackSoftwareC::BaseNameOf(const FileNameC& name, const StringC& listed) {
  const StringC& rest = name.GetRest();
  const char* bytes = rest.ToUtf8();
  const std::string_view text(bytes, static_cast<size_t>(rest.Utf8Length()));
  size_t start = text.size();
  while (start > 0 && text[start - 1] != '\\' && text[start - 1] != '/') --start;
  StringC base = rest;
  if (start > 0) {
    const std::string_view tail = text.substr(start);
    // The lister's text for the entry's name, when it is this text.
    const char* listedBytes = listed.ToUtf8();
    const bool same =
        std::string_view(listedBytes, static_cast<size_t>(listed.Utf8Length())) == tail;
    listed.FreeUtf8(listedBytes);
    base = same && !listed.IsEmpty() ? listed : StringC::FromUtf8(tail);
  }
  rest.FreeUtf8(bytes);
  return base;
}

StringC TrkTrackSoftwareC::FolderOf(const FileNameC& name) {
  const StringC& rest = name.GetRest();
  const char* bytes = rest.ToUtf8();
  const std::string_view text(bytes, static_cast<size_t>(rest.Utf8Length()));
  const size_t last = text.rfind('\\');
  if (last == std::string_view::npos) {
    rest.FreeUtf8(bytes);
    return name.GetDirectory();
  }
  const std::string_view folder = text.substr(0, last);
  WalkT& walk = *walk_;
  if (!walk.listedFolderKnown || walk.listedFolderDrive != name.GetDriveLetter() ||
      walk.listedFolderRooted != name.IsRooted() || walk.listedFolderUnc != name.IsUnc() ||
      folder != walk.listedFolderRest) {
    walk.listedFolderText = name.GetDirectory();
    walk.listedFolderDrive = name.GetDriveLetter();
    walk.listedFolderRooted = name.IsRooted();
    walk.listedFolderUnc = name.IsUnc();
    walk.listedFolderRest.assign(folder);
    walk.listedFolderKnown = true;
  }
  rest.FreeUtf8(bytes);
  return walk.listedFolderText;
}

StringC TrkTrackSoftwareC::NameText(const FileNameC& name) const {
  const PendingFileT* const current = CurrentFile();
  return current != nullptr && &name == current->name.get() ? current->listed : name.GetName();
}

StringC TrkTrackSoftwareC::BaseNameText(const FileNameC& name) const {
  const PendingFileT* const current = CurrentFile();
  return current != nullptr && &name == current->name.get() ? current->baseName
                                                            : name.GetBaseName(StringC());
}

StringC TrkTrackSoftwareC::ExtensionText(const StringC& name) {
  const PendingFileT* const current = CurrentFile();
  return current != nullptr && current->listed == name ? current->extension
                                                       : GetFileExtension(name);
}

StringC TrkTrackSoftwareC::CachedDigest(PendingFileT* file) {
  if (digestCache_ == nullptr) return StringC();
  const FileInfoC& info = *file->info;
  const DigestCacheC::KeysT keys{info.device, info.inode, info.size, info.writeNanoseconds,
                                 info.changeNanoseconds};
  const DigestCacheC::KnownT* known = digestCache_->Take(keys);
  if (known == nullptr) return StringC();
  file->startsMZ = known->startsMZ;
  file->headKnown = true;
  return XmlNodeStoreC::MakeText(known->hex, 32);
}

void TrkTrackSoftwareC::NoteDigest(const FileDigestT& digest) {
  // A file that grew or shrank while it was read has no digest of one
  // state. The keys are the file's before the read: one rewritten in place
  // meanwhile has a change time of later and is read again next time.
  if (digestCache_ == nullptr || digest.changed) return;
  const DigestCacheC::KeysT keys{digest.device, digest.inode, digest.size, digest.writeNanoseconds,
                                 digest.changeNanoseconds};
  digestCache_->Put(keys, digest.hex, StartsMZ(digest));
}

void TrkTrackSoftwareC::NoteUndigested(const FileDigestT& digest, const StringC& path,
                                       int64_t size) {
  if (digest.mostlyHoles) {
    LogMostlyHoles(path, size);
  } else if (digest.holesPastBound && scan_ != nullptr) {
    ++scan_->leftForHoles;
    Trace("File MD5 not read, past the scan's bound on holes: %s\n", path);
  }
}

HoleBudgetC* TrkTrackSoftwareC::Holes() const { return scan_ != nullptr ? &scan_->holes : nullptr; }

TrkTrackSoftwareC::ScanScopeC::ScanScopeC(TrkTrackSoftwareC* scan) : scan_(scan) {
  if (scan_->scan_ != nullptr) return;
  own_ = std::make_unique<ScanT>(scan_->holeBound_);
  scan_->scan_ = own_.get();
}

TrkTrackSoftwareC::ScanScopeC::~ScanScopeC() { End(); }

void TrkTrackSoftwareC::ScanScopeC::End() {
  if (own_ == nullptr) return;
  if (own_->leftForHoles > 0) {
    LogInfo(kTrkMsgFilesLeftForHoles, std::to_string(own_->leftForHoles).c_str(),
            std::to_string(own_->holes.Bound()).c_str());
  }
  scan_->scan_ = nullptr;
  own_.reset();
}

namespace {

// The digest cache of a scan with these preferences: its Linux path and
// the owner it names. False without one: the inventory type or folder is
// not set (the name would be "File digests ().cache" or land in the
// current folder, shared by runs it does not belong to; traced says so in
// the trace), or the name has no path here.
bool DigestCacheFile(EnvPreferencesC& preferences, std::string* path, std::string* owner,
                     bool traced) {
  const StringC audience = preferences.GetValue(trk_opt::InventoryType, true);
  const StringC folder = preferences.GetValue(trk_opt::InventoryDirectory, true);
  if (audience.IsEmpty() || folder.IsEmpty()) {
    if (traced) {
      Trace("No file digest cache: the inventory type or folder is not set (type '%s')\n",
            audience);
    }
    return false;
  }
  const FileNameC name(folder,
                       StringC::Ascii("File digests (") + audience + StringC::Ascii(").cache"));
  if (!MapToLinux(name.GetName(), path)) return false;
  // The machine is known by its identity and by the file system devices
  // the keys name: a copied cache from another machine is not taken.
  *owner =
      preferences.GetValue(trk_opt::MachineId, true).ToStdString() + "\t" + audience.ToStdString();
  for (char& c : *owner) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return true;
}

}  // namespace

std::unique_ptr<DigestCacheAheadC> TrkTrackSoftwareC::ReadDigestCacheAhead(
    EnvPreferencesC& preferences) {
  std::string path;
  std::string owner;
  if (!preferences.GetBool(trk_opt::GenerateMD5, false) ||
      !DigestCacheFile(preferences, &path, &owner, false)) {
    return nullptr;
  }
  return std::make_unique<DigestCacheAheadC>(std::move(path), std::move(owner));
}

void TrkTrackSoftwareC::LoadDigestCache() {
  digestCache_.reset();
  const std::unique_ptr<DigestCacheAheadC> ahead = std::move(digestAhead_);
  std::string path;
  std::string owner;
  if (!Preferences().GetBool(trk_opt::GenerateMD5, false) ||
      !DigestCacheFile(Preferences(), &path, &owner, true)) {
    return;
  }
  std::string reason;
  if (ahead != nullptr) digestCache_ = ahead->Take(path, owner, &reason);
  if (digestCache_ == nullptr) {
    digestCache_ = std::make_unique<DigestCacheC>(path, owner);
    reason = digestCache_->Load();
  }
  if (!reason.empty()) {
    LogInfo(kTrkMsgDigestCacheIgnored, path.c_str(), reason.c_str());
  }
}

size_t TrkTrackSoftwareC::LastScanFiles() const {
  return digestCache_ != nullptr ? digestCache_->Files() : 0;
}

void TrkTrackSoftwareC::SaveDigestCache() {
  if (digestCache_ == nullptr) return;
  const int error = digestCache_->Save();
  if (error != 0) {
    LogInfo(kTrkMsgDigestCacheNotSaved, digestCache_->Path().c_str(), std::strerror(error), error);
  }
  digestCache_.reset();
}

bool TrkTrackSoftwareC::MayBeProgramImage(const StringC& name) const {
  const PendingFileT* const current = CurrentFile();
  if (current == nullptr || !current->headKnown || !(current->listed == name)) return true;
  return current->startsMZ;
}

void TrkTrackSoftwareC::EmbedFileContent(const StringC& path, const StringC& openName,
                                         KVXWYTInventoryEntityI* content) {
  // Only a regular file is read, checked on the open descriptor. A file
  // that shrank since it was listed gives the bytes it still has; a read
  // error gives no content rather than a part taken for the whole.
  RegularFileC own;
  const RegularFileC* file = OpenForReading(openName, &own);
  std::string bytes;
  if (file == nullptr || file->Size() > 2147483647 ||
      !file->ReadAt(0, static_cast<size_t>(file->Size()), &bytes)) {
    LogInfo(kMsgTrkFilesContentFailed, path.ToStdString().c_str());
    return;
  }
  const size_t done = bytes.size();
  std::unique_ptr<char[]> encoded(
      Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(done)));
  if (!encoded) {
    LogInfo(kMsgTrkFilesContentFailed, path.ToStdString().c_str());
    return;
  }
  KVXWYTInventoryEntityI* valueRaw = nullptr;
  (void)content->CreateEntity(StringC::Ascii("Value"), &valueRaw);
  if (valueRaw == nullptr) return;
  RefPtrM<KVXWYTInventoryEntityI> value;
  value.Attach(valueRaw);
  // The encoded bytes are the element's character data.
  if (auto* node = dynamic_cast<TrkInventoryEntityC*>(value.Get())) {
    (void)node->AddText(StringC::Ascii(encoded.get()));
  }
  (void)content->AddEntity(value.Get(), nullptr);
}
