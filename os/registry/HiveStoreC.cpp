// Finding, reading and re-reading the hive files of one machine: the read
// half of HiveStoreC (the write half is HiveStoreWrite.cpp).
#include "os/registry/HiveStoreC.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/paths/AccountFolders.h"
#include "os/paths/PassedOverMounts.h"
#include "os/paths/PrivateDirectory.h"
#include "os/process/ProcessStop.h"
#include "os/registry/RegHardware.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegViews.h"
#include "os/registry/RegistryI.h"
#include "os/status/IgnoreStatus.h"
#include "os/text/AsciiCase.h"
#include "os/text/System8Codec.h"

namespace {

constexpr const char* kLiveRoot = "/var/lib/tessvale";
constexpr const char* kLiveMachineFolder = "/var/lib/tessvale/registry";
constexpr size_t kMaxFileBytes = size_t{2} << 30;
// What is read of another account's hive folder: its files are the
// account's to make, and a sparse one costs it no disk. A real user's
// hive is a few MB, one file.
constexpr uint64_t kAccountHiveBytes = uint64_t{128} << 20;
constexpr size_t kAccountHiveFiles = 64;

// The coarsest step of a file system's times that a folder's listing
// allows for (two seconds on FAT), with room for a clock that ticks late.
constexpr int64_t kTimeStepNs = int64_t{3} * 1000000000;

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool EndsWithReg(const std::string& name) {
  return name.size() > 4 && EndsWithIgnoringAsciiCase(name, ".reg");
}

// The home of the account uid: the process's own as its other folders
// have it ($HOME where that is a folder of the account), any other
// account's from the account database.
std::string HomeOf(uint32_t uid) {
  if (uid == geteuid()) return OwnHomeFolder();
  AccountEntryT entry;
  return LookUpAccount(static_cast<uid_t>(uid), &entry) ? entry.home : std::string();
}

// The account's group and supplementary groups from the account database
// (every group that lists it); false when it has no entry there.
bool AccountGroups(uint32_t uid, uint32_t* gid, std::vector<uint32_t>* groups) {
  AccountEntryT entry;
  if (!LookUpAccount(static_cast<uid_t>(uid), &entry)) return false;
  std::vector<gid_t> list(32);
  int count = static_cast<int>(list.size());
  while (getgrouplist(entry.name.c_str(), entry.gid, list.data(), &count) < 0 &&
         list.size() < 65536) {
    list.resize(std::max(list.size() * 2, static_cast<size_t>(count)));
    count = static_cast<int>(list.size());
  }
  *gid = static_cast<uint32_t>(entry.gid);
  groups->assign(list.begin(), list.begin() + std::clamp(count, 0, static_cast<int>(list.size())));
  return true;
}

// The calling thread's supplementary groups. The raw system call: the C
// library's setgroups changes every thread of the process.
int SetThreadGroups(const std::vector<gid_t>& groups) {
#ifdef SYS_setgroups32
  return static_cast<int>(syscall(SYS_setgroups32, groups.size(), groups.data()));
#else
  return static_cast<int>(syscall(SYS_setgroups, groups.size(), groups.data()));
#endif
}

}  // namespace

HiveStoreC::FolderT HiveStoreC::Folder(HiveFolderT from) {
  FolderT folder;
  folder.path = std::move(from.path);
  folder.folderMode = from.folderMode;
  folder.fileMode = from.fileMode;
  return folder;
}

std::vector<HiveStoreC::HiveFolderT> HiveStoreC::LiveFolders(const std::string& machineFolder,
                                                             uint32_t uid,
                                                             const std::string& home) {
  std::vector<HiveFolderT> folders;
  folders.push_back({machineFolder, 0755, 0644});
  // LocalSystem's hive holds secrets of the machine's services: it is not
  // one of the hives every account reads.
  if (uid == 0) {
    folders.push_back({machineFolder + "/LocalSystem", 0700, 0600});
  } else if (!home.empty()) {
    folders.push_back({home + kUserFolderBelowHome, 0700, 0600});
  }
  return folders;
}

HiveStoreC::HiveStoreC(const MachineI& machine, std::unique_ptr<MachineI> owned)
    : machine_(machine), ownedMachine_(std::move(owned)) {
  is64Bit_ = MachineIs64Bit(machine_);
  // The ANSI code page "REGEDIT4" files are written in: the machine folder
  // may name it; otherwise the process's setting, UTF-8 when unset. A code
  // set that cannot be one is passed over for UTF-8, with a warning.
  std::optional<std::string> page = machine_.Ini().Get("locale", "ansi_code_page");
  if (page && IsAnsiCodePage(*page)) {
    ansiPage_ = *page;
  } else if (page) {
    OsDiagnostic(OsDiagnosticE::kWarning,
                 "The ansi_code_page '" + *page + "' of " + machine_.Folder() +
                     "/machine.ini names no code set that can be an ANSI code page " +
                     AnsiCodePageRule() + ": UTF-8 is taken");
  } else {
    ansiPage_ = AnsiCodePageSetting();
  }
  if (machine_.IsFixture()) {
    const std::string folder = machine_.Folder() + "/registry";
    std::optional<std::string> layout = machine_.Ini().Get("registry", "layout");
    if (layout && EqualsIgnoringAsciiCase(*layout, "live")) {
      // Laid out as the live machine: registry/ holds the machine's hives
      // for every account, and each account other than root keeps its own
      // hive below its home, home/<uid>/ of the machine folder.
      uint32_t uid = machine_.EffectiveUid();
      const std::string home =
          uid == 0 ? std::string() : machine_.Folder() + "/home/" + std::to_string(uid);
      UseFolders(LiveFolders(folder, uid, home), uid);
      liveRoot_ = machine_.Folder();
    } else {
      folders_.push_back(Folder({folder, 0700, 0644}));
    }
  } else {
    uint32_t uid = machine_.EffectiveUid();
    UseFolders(LiveFolders(kLiveMachineFolder, uid, uid == 0 ? std::string() : HomeOf(uid)), uid);
    liveRoot_ = kLiveRoot;
  }
}

HiveStoreC::HiveStoreC(const MachineI& machine, std::vector<HiveFolderT> folders, uint32_t uid)
    : machine_(machine) {
  is64Bit_ = MachineIs64Bit(machine_);
  UseFolders(std::move(folders), uid);
}

void HiveStoreC::UseFolders(std::vector<HiveFolderT> folders, uint32_t uid) {
  for (HiveFolderT& folder : folders) folders_.push_back(Folder(std::move(folder)));
  accountHives_ = true;
  actingUid_ = uid;
  actingSid_ = RegUtf16(machine_.SidOfUid(uid));
  if (folders_.size() > 1) {
    userFolder_ = 1;
    hasUserFolder_ = true;
    userFolderSid_ = RegUtf16(machine_.SidOfUid(uid));
  }
}

HiveStoreC::~HiveStoreC() {
  // A read ahead reads the machine: it ends before anything goes.
  packages_.ahead.reset();
  for (FolderT& folder : folders_) {
    if (folder.lockFd >= 0) close(folder.lockFd);
  }
}

std::vector<std::string> HiveStoreC::Folders() const {
  std::vector<std::string> paths;
  for (const FolderT& folder : folders_) paths.push_back(folder.path);
  return paths;
}

void HiveStoreC::Initialise() {
  initialised_ = true;
  OpenLiveRoot();
  RefuseFoldersNotOwn();
  root_.pinned = true;
  empty_.pinned = true;
  empty_.readOnly = true;
  hklm_ = Pin(u"HKEY_LOCAL_MACHINE");
  hku_ = Pin(u"HKEY_USERS");
  Pin(u"HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System");
  Pin(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes");
  Pin(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current");
  if (is64Bit_) Pin(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node");
  Pin(u"HKEY_USERS\\.DEFAULT");
  Pin(u"HKEY_USERS\\S-1-5-18");
  AddHardware();
  InitialisePackages();
}

RegKeyT* HiveStoreC::Pin(std::u16string_view path) {
  RegKeyT* key = &root_;
  for (std::u16string_view part : RegSplitPath(path)) {
    RegKeyT* kid = key->FindKid(part);
    if (kid == nullptr) kid = key->AddKid(std::u16string(part));
    kid->pinned = true;
    key = kid;
  }
  return key;
}

void HiveStoreC::AddHardware() {
  std::vector<HardwareKeyT> keys = ReadHardwareKeys(machine_, is64Bit_);
  const std::u16string wowVersion =
      u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion";
  const std::u16string nativeVersion =
      u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  for (HardwareKeyT& hardware : keys) {
    AnsweredT answer;
    answer.key = Pin(hardware.path);
    answer.key->readOnly = true;
    answer.values = std::move(hardware.values);
    if (hardware.path == wowVersion) answer.mirrorOf = Pin(nativeVersion);
    answered_.push_back(std::move(answer));
  }
  // Mirrors follow their native key, so they are laid last.
  std::stable_partition(answered_.begin(), answered_.end(),
                        [](const AnsweredT& a) { return a.mirrorOf == nullptr; });
  LayerHardware();
}

void HiveStoreC::LayerHardware() {
  auto provided = [](RegKeyT* key) {
    if (key->owner != kNoFile || key->HasShadowed()) return true;
    for (const RegValueViewT value : key->Values()) {
      if (!value.hardware) return true;
    }
    return false;
  };
  for (AnsweredT& answer : answered_) {
    RegKeyT* key = answer.key;
    std::vector<RegValueT> wanted;
    if (!provided(key)) {
      if (answer.mirrorOf != nullptr && provided(answer.mirrorOf)) {
        for (size_t i = 0; i < answer.mirrorOf->ValueCount(); ++i) {
          RegValueT copy = answer.mirrorOf->CopyValue(i);
          copy.file = kNoFile;
          copy.hardware = true;
          wanted.push_back(std::move(copy));
        }
      } else {
        wanted = answer.values;
      }
    }
    // Reads refresh on every call: leave the key alone when it already
    // shows what it should.
    size_t shown = 0;
    bool same = true;
    for (const RegValueViewT value : key->Values()) {
      if (!value.hardware) continue;
      same = same && shown < wanted.size() && wanted[shown].Type() == value.Type() &&
             wanted[shown].Data() == value.Data() && wanted[shown].Name() == value.Name();
      ++shown;
    }
    if (same && shown == wanted.size()) continue;
    key->RemoveValuesIf([](const RegValueViewT& v) { return v.hardware; });
    Unshadow(key);
    for (const RegValueT& value : wanted) {
      if (key->FindValue(value.Name()) < 0) key->AddValue(value);
    }
  }
}

// ---------------------------------------------------------------------------
// Other accounts' hives

HiveStoreC::AsFolderAccountC::AsFolderAccountC(const FolderT& folder) {
  if (folder.sid.empty() || geteuid() != 0) return;
  // The file-system identity and the groups are the calling thread's own,
  // so nothing else of the process acts as the account meanwhile. Root's
  // own groups (group 0 when su - or cron started it) go too: acting as
  // the account, the thread reaches only what the account may.
  ok_ = false;
  const int count = getgroups(0, nullptr);
  if (count < 0) return;
  previousGroups_.resize(static_cast<size_t>(count));
  if (getgroups(count, previousGroups_.data()) != count) return;
  const std::vector<gid_t> groups(folder.groups.begin(), folder.groups.end());
  if (SetThreadGroups(groups) != 0) return;
  groupsSwitched_ = true;
  previousGid_ = static_cast<uint32_t>(setfsgid(folder.gid));
  previousUid_ = static_cast<uint32_t>(setfsuid(folder.uid));
  switched_ = true;
  ok_ = static_cast<uint32_t>(setfsuid(static_cast<uid_t>(-1))) == folder.uid &&
        static_cast<uint32_t>(setfsgid(static_cast<gid_t>(-1))) == folder.gid;
}

HiveStoreC::AsFolderAccountC::~AsFolderAccountC() {
  if (switched_) {
    setfsuid(previousUid_);
    setfsgid(previousGid_);
  }
  if (groupsSwitched_) {
    IgnoreStatus(SetThreadGroups(previousGroups_),
                 "put back as root, which keeps the right to; a failure leaves the thread fewer "
                 "groups, never more");
  }
}

bool HiveStoreC::IsOtherAccountsHive(std::u16string_view name) const {
  if (!accountHives_ || RegNamesEqual(name, actingSid_)) return false;
  // ".DEFAULT" and the like are the machine's.
  return name.size() > 4 && RegNamesEqual(name.substr(0, 4), u"S-1-");
}

int32_t HiveStoreC::AccountFolder(std::u16string_view sid) const {
  for (size_t i = 0; i < folders_.size(); ++i) {
    if (!folders_[i].sid.empty() && RegNamesEqual(folders_[i].sid, sid)) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

void HiveStoreC::OpenAccountHive(std::u16string_view sid) {
  if (actingUid_ != 0 || !IsOtherAccountsHive(sid) || AccountFolder(sid) >= 0) return;
  std::optional<uint32_t> uid = machine_.UidOfSid(RegUtf8(sid));
  if (!uid || *uid == 0) return;
  // The account's own home: a folder it owns. Without one the account has
  // no hive here, and its keys cannot be written.
  const std::string home =
      machine_.IsFixture() ? machine_.Folder() + "/home/" + std::to_string(*uid) : HomeOf(*uid);
  if (home.empty()) return;
  // Nothing below another account's FUSE mount is looked at, the home
  // itself included: its daemon answers every look.
  const PassedOverMountsC mounts = PassedOverMountsC::ForRun(machine_);
  std::string resolvedHome;
  std::string mountPoint;
  const std::string passed = mounts.Resolve(home, &resolvedHome, &mountPoint);
  struct stat info {};
  if (passed.empty() &&
      (stat(resolvedHome.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != *uid)) {
    return;
  }
  FolderT folder = Folder({home + kUserFolderBelowHome, 0700, 0600});
  folder.sid = std::u16string(sid);
  folder.uid = *uid;
  // Every folder from the home down to the hives must be the account's (or
  // root's) and closed to other accounts' writes, as the home must for the
  // account's own runs: what another member of a group that may write one
  // of them put there is not the account's hive.
  // The hive folder itself is judged where it is read (a link in its
  // place, or anything but a folder, is left out), and here as a folder.
  if (!passed.empty()) {
    folder.wayRefused = "'" + mountPoint + "' " + passed;
  } else {
    folder.wayRefused = WhyNotClosedWay(machine_, *uid, home,
                                        folder.path.substr(0, folder.path.rfind('/')), &mounts);
  }
  if (folder.wayRefused.empty()) {
    // Its files are looked at one by one: none of them may be a mount
    // point either.
    std::string resolved;
    const std::string through = mounts.Resolve(folder.path, &resolved, &mountPoint);
    const std::string below = through.empty() ? mounts.WhyBelow(resolved, &mountPoint) : through;
    struct stat own {};
    if (!below.empty()) {
      folder.wayRefused = "'" + mountPoint + "' " + below;
    } else if (lstat(folder.path.c_str(), &own) == 0 && S_ISDIR(own.st_mode)) {
      if (own.st_uid != *uid && own.st_uid != 0) {
        folder.wayRefused = "'" + folder.path + "' belongs to uid " + std::to_string(own.st_uid) +
                            ", not to uid " + std::to_string(*uid);
      } else {
        const std::string open = WhyOpenToOthers(machine_, own, *uid);
        if (!open.empty()) folder.wayRefused = "'" + folder.path + "' " + open;
      }
    }
  }
  // Its groups as the account database gives them on the live machine; a
  // machine folder's account has its home's group alone.
  folder.gid = static_cast<uint32_t>(info.st_gid);
  if (machine_.IsFixture() || !AccountGroups(*uid, &folder.gid, &folder.groups)) {
    folder.groups.assign(1, folder.gid);
  }
  folders_.push_back(std::move(folder));
  const size_t index = folders_.size() - 1;
  // Read this once, without its lock: a write that changes the hive takes
  // the lock, and replaces only files that are still as read here.
  folders_[index].read = true;
  {
    AsFolderAccountC as(folders_[index]);
    if (as.Ok()) RefreshFolder(index);
  }
  TellLeftOut(index);
}

RegKeyT* HiveStoreC::UserHive(std::u16string_view sid) {
  if (!initialised_) Initialise();
  RegKeyT* key = hku_->FindKid(sid);
  if (key == nullptr) {
    key = hku_->AddKid(std::u16string(sid));
    key->pinned = true;
  }
  return key;
}

void HiveStoreC::Release(RegKeyT* key) {
  if (key->handles > 0) --key->handles;
  if (key->deleted && key->handles == 0) graveyard_.erase(key);
}

std::string HiveStoreC::FilePath(const FileT& file) const {
  return folders_[file.folder].path + "/" + file.name;
}

std::string HiveStoreC::FilePathOf(int32_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= files_.Count()) return std::string();
  return FilePath(files_[static_cast<size_t>(id)]);
}

std::vector<std::string> HiveStoreC::UnreadableMachineHives() const {
  std::vector<std::string> paths;
  if (folders_.empty()) return paths;
  if (folders_[0].denied) paths.push_back(folders_[0].path);
  for (const FileT& file : files_) {
    if (file.folder == 0 && file.present && file.denied) paths.push_back(FilePath(file));
  }
  return paths;
}

std::string HiveStoreC::LastLoadError() const {
  std::string text;
  for (const FileT& file : files_) {
    if (!file.present || file.error.empty()) continue;
    if (!text.empty()) text.push_back('\n');
    text += file.error;
  }
  return text;
}

// ---------------------------------------------------------------------------
// Reading

HiveStoreC::StampT HiveStoreC::StampOf(const struct stat& info) {
  StampT stamp;
  stamp.device = static_cast<uint64_t>(info.st_dev);
  stamp.inode = static_cast<uint64_t>(info.st_ino);
  stamp.size = static_cast<int64_t>(info.st_size);
  stamp.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  stamp.changed = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return stamp;
}

bool HiveStoreC::StatRegularFile(const std::string& path, StampT* stamp) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *stamp = StampOf(info);
  return true;
}

void HiveStoreC::Refresh() {
  if (!initialised_) Initialise();
  for (size_t i = 0; i < folders_.size(); ++i) {
    // Another account's folder is read once a run: the account may touch
    // its files as often as it likes, and each reading costs up to its
    // bound.
    if (!folders_[i].read) {
      AsFolderAccountC as(folders_[i]);
      if (as.Ok()) RefreshFolder(i);
    }
    // Told as root: the sink may write the run's own log.
    TellLeftOut(i);
  }
  LayerHardware();
  if (packages_.read && packages_.layered != files_.Changes()) LayerPackages();
}

bool HiveStoreC::ListFolder(size_t index) {
  FolderT& folder = folders_[index];
  std::vector<std::string> names;
  bool listed = false;
  DIR* dir = nullptr;
  if (folder.sid.empty()) {
    dir = opendir(folder.path.c_str());
  } else {
    // Another account's folder is listed only where it is, never through
    // a link put in its place meanwhile.
    const int fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      const int error = errno;
      if (fd >= 0) close(fd);
      folder.refused = std::string("cannot be read: ") + std::strerror(error);
      errno = error;
    }
  }
  const bool account = !folder.sid.empty();
  bool stopped = false;
  if (dir != nullptr) {
    while (dirent* entry = readdir(dir)) {
      // Another account's folder may hold any number of names.
      if (account && ProcessStopRequested()) {
        stopped = true;
        break;
      }
      std::string name = entry->d_name;
      if (name.empty() || name.front() == '.' || !EndsWithReg(name)) continue;
      if (account) {
        // Only its first names in name order are kept: those that may be
        // read, and the first past them, left out and named for the rest.
        const auto at = std::upper_bound(names.begin(), names.end(), name);
        if (names.size() > kAccountHiveFiles && at == names.end()) continue;
        names.insert(at, std::move(name));
        if (names.size() > kAccountHiveFiles + 1) names.pop_back();
        continue;
      }
      names.push_back(std::move(name));
    }
    closedir(dir);
    listed = true;
  } else {
    folder.denied = errno == EACCES || errno == EPERM;
  }
  if (stopped) {
    // What was listed so far stays as it was; no write reaches the folder.
    folder.refused = "not listed whole: the process was told to stop";
    return false;
  }
  // Files are read in name order, which decides between two files that
  // give the same value.
  std::sort(names.begin(), names.end());
  for (FileT& file : files_) {
    if (file.folder == index) file.present = false;
  }
  for (const std::string& name : names) {
    int32_t id = -1;
    for (size_t k = 0; k < files_.Count(); ++k) {
      if (files_[k].folder == index && files_[k].name == name) id = static_cast<int32_t>(k);
    }
    if (id < 0) id = files_.Add(index, name);
    files_[id].present = true;
  }
  return listed;
}

void HiveStoreC::RefreshFolder(size_t index) {
  FolderT& folder = folders_[index];
  const bool account = !folder.sid.empty();
  const int64_t listedAt = NowNs();
  struct stat info {};
  // A folder whose way is refused is not looked at (the way may pass
  // another account's FUSE mount); it reads as missing. Another account's
  // folder is read only where it is: a link in its place is not followed.
  const bool refusedWay = !folder.wayRefused.empty();
  int found = ENOENT;
  if (!refusedWay) {
    found = (account ? lstat(folder.path.c_str(), &info) : stat(folder.path.c_str(), &info)) == 0
                ? 0
                : errno;
  }
  bool exists = found == 0 && S_ISDIR(info.st_mode);
  // A folder this account may not enter or list reads as empty, but it is
  // not missing: UnreadableMachineHives names it.
  folder.denied = found == EACCES || found == EPERM;
  if (account) {
    folder.refused.clear();
    if (refusedWay) {
      folder.refused = folder.wayRefused;
    } else if (found == 0 && S_ISLNK(info.st_mode)) {
      folder.refused = "a symbolic link, not followed";
    } else if (found == 0 && !exists) {
      folder.refused = std::string(KindOfEntry(info.st_mode)) + ", not a folder";
    } else if (found != 0 && found != ENOENT) {
      folder.refused = std::string("cannot be read: ") + std::strerror(found);
    }
  }
  if (!exists) {
    folder.listingHolds = false;
    for (size_t id = 0; id < files_.Count(); ++id) {
      FileT& file = files_[id];
      if (file.folder != index) continue;
      if (file.loaded) UnloadFile(static_cast<int32_t>(id));
      file.present = false;
      file.stamp = StampT();
      // One given up for a stop stays so, should it come back.
      if (!file.stopped) file.error.clear();
    }
    return;
  }
  // A file added, removed or renamed in the folder changes the folder's
  // own status, so a listing stands while that status is unchanged; each
  // listed file's status is still looked at below, which sees a file
  // changed in place.
  const StampT status = StampOf(info);
  if (!folder.listingHolds || status != folder.listed) {
    folder.listingHolds = ListFolder(index);
    folder.listed = status;
    // A change made within the file system's time step of the folder's
    // last one would leave its time as it is: only a folder whose last
    // change is older than that step, counted from before the listing,
    // keeps its listing.
    folder.listingHolds = folder.listingHolds && status.modified < listedAt - kTimeStepNs;
  }
  // Another account's files are read up to the folder's bound.
  std::vector<std::string> leftOut;
  const std::vector<uint64_t> budgets =
      account ? AccountFileBudgets(index, &leftOut) : std::vector<uint64_t>();
  for (size_t id = 0; id < files_.Count(); ++id) {
    FileT& file = files_[id];
    // Given up for a stop: the process is ending.
    if (file.folder != index || file.stopped) continue;
    StampT fileStamp;
    // Only regular files: a pipe, device or link named *.reg is never
    // opened.
    bool fileExists = file.present && StatRegularFile(FilePath(file), &fileStamp);
    struct stat link {};
    if (!fileExists && file.present && lstat(FilePath(file).c_str(), &link) == 0 &&
        (S_ISLNK(link.st_mode) || account)) {
      // Reported like a damaged file, so no save replaces the link either;
      // in another account's folder, so is anything else that is not a
      // plain file.
      if (file.loaded) UnloadFile(static_cast<int32_t>(id));
      file.stamp = StampT();
      file.error =
          FilePath(file) + ": " +
          (S_ISLNK(link.st_mode) ? std::string("a symbolic link, not followed")
                                 : std::string(KindOfEntry(link.st_mode)) + ", not a plain file");
      continue;
    }
    if (!fileExists) {
      if (file.loaded) UnloadFile(static_cast<int32_t>(id));
      file.present = false;
      file.stamp = StampT();
      file.error.clear();
      continue;
    }
    file.present = true;
    if (account && budgets[id] == 0) {
      if (file.loaded) UnloadFile(static_cast<int32_t>(id));
      file.stamp = StampT();
      file.error = FilePath(file) + ": left out: " + leftOut[id];
      continue;
    }
    if (fileStamp == file.stamp) continue;
    file.stamp = fileStamp;
    LoadFile(static_cast<int32_t>(id), account ? budgets[id] : kMaxFileBytes);
  }
}

std::vector<uint64_t> HiveStoreC::AccountFileBudgets(size_t index, std::vector<std::string>* why) {
  std::vector<uint64_t> budgets(files_.Count(), kMaxFileBytes);
  why->assign(files_.Count(), std::string());
  std::vector<int32_t> order;
  for (size_t id = 0; id < files_.Count(); ++id) {
    if (files_[id].folder == index && files_[id].present) order.push_back(static_cast<int32_t>(id));
  }
  // In the order the files are read, which decides what is read first.
  std::sort(order.begin(), order.end(),
            [&](int32_t a, int32_t b) { return files_[a].name < files_[b].name; });
  uint64_t total = 0;
  size_t count = 0;
  for (int32_t id : order) {
    // Every name counts; what is not a plain file is refused on its own.
    const bool overCount = count++ >= kAccountHiveFiles;
    StampT stamp;
    if (!StatRegularFile(FilePath(files_[id]), &stamp)) continue;
    const uint64_t size = static_cast<uint64_t>(stamp.size);
    if (overCount) {
      budgets[id] = 0;
      (*why)[id] = "past the " + std::to_string(kAccountHiveFiles) +
                   " hive files read of another account's folder, as is any after it in name "
                   "order";
    } else if (size > kAccountHiveBytes - total) {
      budgets[id] = 0;
      (*why)[id] = "past the " + std::to_string(kAccountHiveBytes >> 20) +
                   " MiB of hive files read of another account's folder";
    } else {
      // A file that grows while it is read stops at the rest of the bound.
      budgets[id] = kAccountHiveBytes - total;
      total += size;
    }
  }
  return budgets;
}

void HiveStoreC::TellLeftOut(size_t index) {
  FolderT& folder = folders_[index];
  if (folder.sid.empty()) return;
  if (folder.refused != folder.told) {
    if (!folder.refused.empty()) {
      OsDiagnostic(OsDiagnosticE::kWarning,
                   "The registry folder of " + RegUtf8(folder.sid) +
                       " was not read: " + folder.path + ": " + folder.refused +
                       ". Its hives are left out, and no write reaches it until it is mended");
    }
    folder.told = folder.refused;
  }
  for (FileT& file : files_) {
    if (file.folder != index) continue;
    const std::string error = file.present ? file.error : std::string();
    if (error == file.told) continue;
    if (file.present && !error.empty()) {
      OsDiagnostic(OsDiagnosticE::kWarning,
                   "The registry hive was not read: " + error +
                       ". Its keys are left out, and no write reaches its folder until it is "
                       "mended");
    }
    file.told = error;
  }
}

void HiveStoreC::LoadFile(int32_t id, uint64_t maxBytes) {
  // A file that stops reading or parsing keeps what was last read from it
  // (as Windows keeps a loaded hive), while its folder refuses writes.
  const std::string path = FilePath(files_[id]);
  // A link named *.reg is not followed: it could show the registry any file
  // of the machine, and a save would replace the link with a copy.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  int error = fd < 0 ? errno : 0;
  struct stat info {};
  if (error == 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) error = EINVAL;
  if (error == 0 && static_cast<uint64_t>(info.st_size) > maxBytes) error = EFBIG;
  files_[id].denied = error == EACCES || error == EPERM;
  if (error != 0) {
    if (fd >= 0) close(fd);
    files_[id].error = path + ": cannot be read: " + std::strerror(error);
    return;
  }
  // The text is laid into the tree as it is read, never held whole. A file
  // read for the first time gives nothing yet, so one that fails part-way
  // is simply taken out again; a file read before is checked whole first,
  // so that it keeps its old keys unless the new text reads.
  const bool reread = files_[id].loaded;
  std::string failure;
  RegFileEncodingT encoding = RegFileEncodingT::kUtf8;
  bool read = !reread || (ReadFile(fd, id, false, maxBytes, &failure, &encoding) &&
                          lseek(fd, 0, SEEK_SET) == 0);
  if (read) {
    RemoveContribution(&root_, id);
    read = ReadFile(fd, id, true, maxBytes, &failure, &encoding);
    if (!read) {
      // Changed in place between the two readings: nothing half read stays.
      RemoveContribution(&root_, id);
      if (reread) {
        files_[id].loaded = false;
        files_.NoteChange();
      }
    }
    Prune(&root_);
  } else if (failure.empty()) {
    failure = path + ": cannot be read: " + std::strerror(errno);
  }
  close(fd);
  if (!read) {
    files_[id].error = failure;
    // Given up for a stop: never read again, even where the stop is taken
    // back as the run ends (its folder refuses writes meanwhile).
    if (ProcessStopRequested()) files_[id].stopped = true;
    return;
  }
  files_.NoteChange();
  files_[id].loaded = true;
  files_[id].encoding = encoding;
  files_[id].error.clear();
}

std::vector<std::string> HiveStoreC::DamagedHives() const {
  std::vector<std::string> errors;
  for (const FileT& file : files_) {
    if (file.present && !file.error.empty() && !file.denied && !folders_[file.folder].denied) {
      errors.push_back(file.error);
    }
  }
  return errors;
}

void HiveStoreC::UnloadFile(int32_t id) {
  RemoveContribution(&root_, id);
  Prune(&root_);
  files_[id].loaded = false;
  files_.NoteChange();
}

struct HiveStoreC::RootMapT {
  RegKeyT* base = nullptr;
  std::vector<std::u16string> prefix;
};

bool HiveStoreC::RootOf(std::string_view first, const std::u16string& currentUser,
                        RootMapT* map) const {
  map->prefix.clear();
  if (EqualsIgnoringAsciiCase(first, "HKEY_LOCAL_MACHINE") ||
      EqualsIgnoringAsciiCase(first, "HKLM")) {
    map->base = hklm_;
  } else if (EqualsIgnoringAsciiCase(first, "HKEY_USERS") ||
             EqualsIgnoringAsciiCase(first, "HKU")) {
    map->base = hku_;
  } else if (EqualsIgnoringAsciiCase(first, "HKEY_CURRENT_USER") ||
             EqualsIgnoringAsciiCase(first, "HKCU")) {
    map->base = hku_;
    map->prefix.push_back(currentUser);
  } else if (EqualsIgnoringAsciiCase(first, "HKEY_CLASSES_ROOT") ||
             EqualsIgnoringAsciiCase(first, "HKCR")) {
    map->base = hklm_;
    map->prefix = {u"SOFTWARE", u"Classes"};
  } else if (EqualsIgnoringAsciiCase(first, "HKEY_CURRENT_CONFIG") ||
             EqualsIgnoringAsciiCase(first, "HKCC")) {
    map->base = hklm_;
    map->prefix = {u"SYSTEM", u"CurrentControlSet", u"Hardware Profiles", u"Current"};
  } else {
    return false;
  }
  return true;
}

namespace {

void SplitKeyPath(std::string_view path, std::vector<std::string_view>* parts) {
  parts->clear();
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) parts->push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
}

}  // namespace

// The keys and values of one file's text laid into the tree as the parser
// reads them (or, without apply, only checked): every path must name a
// known root and stay within the depth limit, else nothing after it is
// laid and the reading fails.
class HiveStoreC::FileApplierC final : public RegTextSinkI {
 public:
  // A file of another account's folder speaks for that account (its
  // HKEY_CURRENT_USER is that account's hive) and may hold nothing but
  // that hive.
  FileApplierC(HiveStoreC& store, int32_t id, bool apply)
      : store_(store),
        id_(id),
        apply_(apply),
        onlyHive_(store.folders_[store.files_[id].folder].sid),
        currentUser_(!onlyHive_.empty()
                         ? onlyHive_
                         : RegUtf16(store.machine_.SidOfUid(store.machine_.EffectiveUid()))) {}

  // "<line>: <what>" of the first path that failed; empty when none did.
  const std::string& Error() const { return error_; }

  ~FileApplierC() override {
    if (key_ != nullptr) key_->TrimValues();
  }

  void Key(std::string_view path, uint32_t line, bool remove) override {
    // The key read last holds all the values it gets for now: it gives
    // back the room it grew by.
    if (key_ != nullptr) key_->TrimValues();
    key_ = nullptr;
    if (!error_.empty()) return;
    SplitKeyPath(path, &parts_);
    if (parts_.empty() || !store_.RootOf(parts_[0], currentUser_, &map_)) {
      error_ = std::to_string(line) + ": unknown root key \"" +
               std::string(parts_.empty() ? std::string_view() : parts_[0]) + "\"";
      return;
    }
    if (parts_.size() + map_.prefix.size() > kMaxDepth) {
      error_ = std::to_string(line) + ": key path deeper than 512 keys";
      return;
    }
    if (!onlyHive_.empty()) {
      const bool inHive = map_.base == store_.hku_ &&
                          (!map_.prefix.empty() ||
                           (parts_.size() >= 2 && RegNamesEqual(RegUtf16(parts_[1]), onlyHive_)));
      if (!inHive) {
        error_ = std::to_string(line) + ": a key outside the hive of " + RegUtf8(onlyHive_);
        return;
      }
    }
    if (!apply_) return;
    // Consecutive key lines of an export share most of their path: the
    // walk starts from the deepest key the previous line reached.
    size_t same = 0;
    while (same < parts_.size() && same < lastParts_.size() && parts_[same] == lastParts_[same]) {
      ++same;
    }
    RegKeyT* key = nullptr;
    if (same == 0) {
      key = map_.base;
      for (const std::u16string& part : map_.prefix) {
        RegKeyT* kid = key->FindKid(part);
        key = kid != nullptr ? kid : key->AddKid(part);
      }
      lastChain_.assign(1, key);
      same = 1;
    } else {
      key = lastChain_[same - 1];
      lastChain_.resize(same);
    }
    for (size_t i = same; i < parts_.size(); ++i) {
      name_.clear();
      RegAppendUtf16(parts_[i], &name_);
      RegKeyT* kid = key->FindKid(name_);
      if (kid == nullptr) {
        if (remove) {
          lastPath_.clear();
          lastParts_.clear();
          lastChain_.clear();
          return;
        }
        kid = key->AddKid(name_);
      }
      key = kid;
      lastChain_.push_back(key);
    }
    lastPath_.assign(path);
    SplitKeyPath(lastPath_, &lastParts_);
    if (remove) {
      store_.RemoveContribution(key, id_);
      return;
    }
    if (key->owner == kNoFile) key->owner = id_;
    key_ = key;
  }

  void Value(std::u16string_view name, uint32_t type, std::string* data, bool remove) override {
    if (key_ == nullptr) return;
    if (remove) {
      store_.RemoveFileValue(key_, name, id_);
      return;
    }
    store_.AddFileValue(key_, name, type, *data, id_);
  }

 private:
  HiveStoreC& store_;
  int32_t id_;
  bool apply_;
  const std::u16string onlyHive_;
  const std::u16string currentUser_;
  std::string error_;
  RootMapT map_;
  std::vector<std::string_view> parts_;
  std::string lastPath_;
  std::vector<std::string_view> lastParts_;  // into lastPath_
  std::vector<RegKeyT*> lastChain_;          // lastChain_[i] is the key of lastParts_[0..i]
  RegKeyT* key_ = nullptr;                   // the key values go to; null while they are dropped
  std::u16string name_;
};

bool HiveStoreC::ReadFile(int fd, int32_t id, bool apply, uint64_t maxBytes, std::string* failure,
                          RegFileEncodingT* encoding) {
  const std::string path = FilePath(files_[id]);
  RegFileLinesC lines(fd, ansiPage_, maxBytes);
  FileApplierC applier(*this, id, apply);
  RegParseErrorT error;
  const bool parsed = ParseRegLines(&lines, &applier, &error, ansiPage_);
  // Text the file cannot hold fails it wherever it is: a parse that
  // stopped early still looks at the rest.
  if (!parsed) lines.Drain();
  *encoding = lines.Encoding();
  if (lines.ReadError() == ECANCELED) {
    *failure = path + ": not read whole: the process was told to stop";
    return false;
  }
  if (lines.ReadError() != 0) {
    files_[id].denied = lines.ReadError() == EACCES || lines.ReadError() == EPERM;
    *failure = path + ": cannot be read: " + std::strerror(lines.ReadError());
    return false;
  }
  RegParseErrorT decodeError;
  if (lines.DecodeFailed(&decodeError)) error = decodeError;
  if (!parsed || lines.DecodeFailed(&decodeError)) {
    *failure = path + ":" + std::to_string(error.line) + ": " + error.message;
    return false;
  }
  if (!applier.Error().empty()) {
    *failure = path + ":" + applier.Error();
    return false;
  }
  return true;
}

void HiveStoreC::AddFileValue(RegKeyT* key, std::u16string_view name, uint32_t type,
                              std::string_view data, int32_t id) {
  const uint32_t order = key->NextOrder();
  int64_t index = key->FindValue(name);
  if (index < 0) {
    key->AddValue(name, type, data, id, false, order);
    return;
  }
  const RegValueViewT seen = key->ValueAt(static_cast<size_t>(index));
  if (!seen.hardware && seen.file == id) {
    // A later line of the same file wins, as an import would have it; the
    // name keeps the spelling it was created with.
    key->SetValueData(static_cast<size_t>(index), type, data);
    return;
  }
  if (!seen.hardware && IsMachineOwnFile(id) && UnderLocalMachine(key)) {
    // What the store wrote of the machine is seen before what another
    // file of the folder gives, whichever was read first.
    key->Shadowed().push_back(key->CopyValue(static_cast<size_t>(index)));
    key->RemoveValueAt(static_cast<size_t>(index));
    key->AddValue(name, type, data, id, false, order);
    return;
  }
  std::vector<RegValueT>& shadowed = key->Shadowed();
  for (RegValueT& hidden : shadowed) {
    if (hidden.file == id && RegNamesEqual(hidden.Name(), name)) {
      hidden.SetData(type, data);
      return;
    }
  }
  RegValueT value(name, type, data);
  value.file = id;
  value.order = order;
  shadowed.push_back(std::move(value));
}

void HiveStoreC::RemoveFileValue(RegKeyT* key, std::u16string_view name, int32_t id) {
  int64_t index = key->FindValue(name);
  if (index >= 0) {
    const RegValueViewT seen = key->ValueAt(static_cast<size_t>(index));
    if (!seen.hardware && seen.file == id) {
      key->RemoveValueAt(static_cast<size_t>(index));
      Unshadow(key);
      return;
    }
  }
  if (!key->HasShadowed()) return;
  std::vector<RegValueT>& shadowed = key->Shadowed();
  shadowed.erase(std::remove_if(shadowed.begin(), shadowed.end(),
                                [&](const RegValueT& v) {
                                  return v.file == id && RegNamesEqual(v.Name(), name);
                                }),
                 shadowed.end());
}

void HiveStoreC::Unshadow(RegKeyT* key) {
  if (!key->HasShadowed()) return;
  std::vector<RegValueT>& shadowed = key->Shadowed();
  for (size_t i = 0; i < shadowed.size();) {
    if (key->FindValue(shadowed[i].Name()) < 0) {
      RegValueT value = std::move(shadowed[i]);
      shadowed.erase(shadowed.begin() + static_cast<std::ptrdiff_t>(i));
      key->AddValue(value);
    } else {
      ++i;
    }
  }
}

void HiveStoreC::RemoveContribution(RegKeyT* key, int32_t id) {
  if (key->owner == id) key->owner = kNoFile;
  bool removed = false;
  for (const RegValueViewT value : key->Values()) {
    if (!value.hardware && value.file == id) {
      removed = true;
      break;
    }
  }
  if (removed) {
    key->RemoveValuesIf([id](const RegValueViewT& v) { return !v.hardware && v.file == id; });
  }
  if (key->HasShadowed()) {
    std::vector<RegValueT>& shadowed = key->Shadowed();
    shadowed.erase(std::remove_if(shadowed.begin(), shadowed.end(),
                                  [id](const RegValueT& v) { return v.file == id; }),
                   shadowed.end());
  }
  if (removed) Unshadow(key);
  for (const auto& kid : key->Kids()) RemoveContribution(kid.get(), id);
}

bool HiveStoreC::Prune(RegKeyT* key) {
  std::vector<RegKeyT*> empty;
  for (const auto& kid : key->Kids()) {
    if (Prune(kid.get())) empty.push_back(kid.get());
  }
  for (std::unique_ptr<RegKeyT>& kid : key->TakeKids(std::move(empty))) Bury(std::move(kid));
  return !key->pinned && key->owner == kNoFile && key->KidCount() == 0 && key->Values().empty() &&
         !key->HasShadowed();
}

void HiveStoreC::Bury(std::unique_ptr<RegKeyT> key) {
  if (!key) return;
  key->deleted = true;
  for (auto& kid : key->TakeAllKids()) Bury(std::move(kid));
  key->Detach();
  key->ClearValues();
  if (key->handles > 0) {
    RegKeyT* raw = key.get();
    graveyard_.emplace(raw, std::move(key));
  }
}
