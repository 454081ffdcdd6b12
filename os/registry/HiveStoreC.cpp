// Finding, reading and re-reading the hive files of one machine: the read
// half of HiveStoreC (the write half is HiveStoreWrite.cpp).
#include "os/registry/HiveStoreC.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/registry/RegHardware.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegViews.h"
#include "os/registry/RegistryI.h"
#include "os/text/AsciiCase.h"

namespace {

constexpr const char* kLiveRoot = "/var/lib/tessvale";
constexpr const char* kLiveMachineFolder = "/var/lib/tessvale/registry";
constexpr const char* kUserFolderBelowHome = "/.local/share/tessvale/registry";
constexpr size_t kMaxFileBytes = size_t{2} << 30;

bool EndsWithReg(const std::string& name) {
  return name.size() > 4 && EndsWithIgnoringAsciiCase(name, ".reg");
}

int ReadFileBytes(const std::string& path, std::string* bytes) {
  // A link named *.reg is not followed: it could show the registry any file
  // of the machine, and a save would replace the link with a copy.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return EINVAL;
  }
  if (info.st_size > 0) {
    if (static_cast<uint64_t>(info.st_size) > kMaxFileBytes) {
      close(fd);
      return EFBIG;
    }
    bytes->reserve(static_cast<size_t>(info.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      return error;
    }
    if (n == 0) break;
    if (bytes->size() + static_cast<size_t>(n) > kMaxFileBytes) {
      close(fd);
      return EFBIG;
    }
    bytes->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return 0;
}

std::string HomeOf(uint32_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) ==
             ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') return found->pw_dir;
  if (uid == geteuid()) {
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
  }
  return std::string();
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

HiveStoreC::FileT HiveStoreC::File(size_t folder, std::string name) {
  FileT file;
  file.folder = folder;
  file.name = std::move(name);
  return file;
}

HiveStoreC::HiveStoreC(const MachineI& machine, std::unique_ptr<MachineI> owned)
    : machine_(machine), ownedMachine_(std::move(owned)) {
  is64Bit_ = MachineIs64Bit(machine_);
  // The ANSI code page "REGEDIT4" files are written in: the machine folder
  // may name it; otherwise the process's setting, UTF-8 when unset.
  std::optional<std::string> page = machine_.Ini().Get("locale", "ansi_code_page");
  const char* setting = getenv("WY_ANSI_CODEPAGE");
  if (page) {
    ansiPage_ = *page;
  } else if (setting != nullptr) {
    ansiPage_ = setting;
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
    for (const RegValueT& value : key->Values()) {
      if (!value.hardware) return true;
    }
    return false;
  };
  for (AnsweredT& answer : answered_) {
    RegKeyT* key = answer.key;
    std::vector<RegValueT> wanted;
    if (!provided(key)) {
      if (answer.mirrorOf != nullptr && provided(answer.mirrorOf)) {
        for (const RegValueT& value : answer.mirrorOf->Values()) {
          RegValueT copy = value;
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
    for (const RegValueT& value : key->Values()) {
      if (!value.hardware) continue;
      same = same && shown < wanted.size() && wanted[shown].type == value.type &&
             wanted[shown].data == value.data && wanted[shown].name == value.name;
      ++shown;
    }
    if (same && shown == wanted.size()) continue;
    key->RemoveValuesIf([](const RegValueT& v) { return v.hardware; });
    Unshadow(key);
    for (RegValueT& value : wanted) {
      if (key->FindValue(value.name) < 0) key->AddValue(std::move(value));
    }
  }
}

// ---------------------------------------------------------------------------
// Other accounts' hives

HiveStoreC::AsFolderAccountC::AsFolderAccountC(const FolderT& folder) {
  if (folder.sid.empty() || geteuid() != 0) return;
  // The file-system identity is the calling thread's own, so nothing else
  // of the process acts as the account meanwhile.
  previousGid_ = static_cast<uint32_t>(setfsgid(folder.gid));
  previousUid_ = static_cast<uint32_t>(setfsuid(folder.uid));
  switched_ = true;
  ok_ = static_cast<uint32_t>(setfsuid(static_cast<uid_t>(-1))) == folder.uid &&
        static_cast<uint32_t>(setfsgid(static_cast<gid_t>(-1))) == folder.gid;
}

HiveStoreC::AsFolderAccountC::~AsFolderAccountC() {
  if (!switched_) return;
  setfsuid(previousUid_);
  setfsgid(previousGid_);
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
  const std::string home = machine_.IsFixture()
                               ? machine_.Folder() + "/home/" + std::to_string(*uid)
                               : HomeOf(*uid);
  struct stat info {};
  if (home.empty() || stat(home.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != *uid) {
    return;
  }
  FolderT folder = Folder({home + kUserFolderBelowHome, 0700, 0600});
  folder.sid = std::u16string(sid);
  folder.uid = *uid;
  folder.gid = static_cast<uint32_t>(info.st_gid);
  folders_.push_back(std::move(folder));
  const size_t index = folders_.size() - 1;
  if (writing_) LockFolder(index, false);
  AsFolderAccountC as(folders_[index]);
  if (as.Ok()) RefreshFolder(index);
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

bool HiveStoreC::FolderDamaged(size_t folder) const {
  for (const FileT& file : files_) {
    if (file.folder == folder && file.present && !file.error.empty()) return true;
  }
  return false;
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

bool HiveStoreC::StatRegularFile(const std::string& path, StampT* stamp) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  stamp->device = static_cast<uint64_t>(info.st_dev);
  stamp->inode = static_cast<uint64_t>(info.st_ino);
  stamp->size = static_cast<int64_t>(info.st_size);
  stamp->modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  stamp->changed = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return true;
}

void HiveStoreC::Refresh() {
  if (!initialised_) Initialise();
  for (size_t i = 0; i < folders_.size(); ++i) {
    AsFolderAccountC as(folders_[i]);
    if (as.Ok()) RefreshFolder(i);
  }
  LayerHardware();
  if (packages_.read && packages_.layered != fileChanges_) LayerPackages();
}

void HiveStoreC::RefreshFolder(size_t index) {
  FolderT& folder = folders_[index];
  struct stat info {};
  const int found = stat(folder.path.c_str(), &info) == 0 ? 0 : errno;
  bool exists = found == 0 && S_ISDIR(info.st_mode);
  // A folder this account may not enter or list reads as empty, but it is
  // not missing: UnreadableMachineHives names it.
  folder.denied = found == EACCES || found == EPERM;
  if (!exists) {
    for (size_t id = 0; id < files_.size(); ++id) {
      FileT& file = files_[id];
      if (file.folder != index) continue;
      if (file.loaded) UnloadFile(static_cast<int32_t>(id));
      file.present = false;
      file.stamp = StampT();
      file.error.clear();
    }
    return;
  }
  // The folder is listed every time: its own times are too coarse to tell
  // whether a file appeared since the last look.
  std::vector<std::string> names;
  DIR* dir = opendir(folder.path.c_str());
  if (dir != nullptr) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.empty() || name.front() == '.' || !EndsWithReg(name)) continue;
      names.push_back(std::move(name));
    }
    closedir(dir);
  } else {
    folder.denied = errno == EACCES || errno == EPERM;
  }
  // Files are read in name order, which decides between two files that
  // give the same value.
  std::sort(names.begin(), names.end());
  for (FileT& file : files_) {
    if (file.folder == index) file.present = false;
  }
  for (const std::string& name : names) {
    int32_t id = -1;
    for (size_t k = 0; k < files_.size(); ++k) {
      if (files_[k].folder == index && files_[k].name == name) id = static_cast<int32_t>(k);
    }
    if (id < 0) {
      files_.push_back(File(index, name));
      id = static_cast<int32_t>(files_.size() - 1);
    }
    files_[id].present = true;
  }
  for (size_t id = 0; id < files_.size(); ++id) {
    FileT& file = files_[id];
    if (file.folder != index) continue;
    StampT fileStamp;
    // Only regular files: a pipe, device or link named *.reg is never
    // opened.
    bool fileExists = file.present && StatRegularFile(FilePath(file), &fileStamp);
    struct stat link {};
    if (!fileExists && file.present && lstat(FilePath(file).c_str(), &link) == 0 &&
        S_ISLNK(link.st_mode)) {
      // Reported like a damaged file, so no save replaces the link either.
      if (file.loaded) UnloadFile(static_cast<int32_t>(id));
      file.stamp = StampT();
      file.error = FilePath(file) + ": a symbolic link, not followed";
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
    if (fileStamp == file.stamp) continue;
    file.stamp = fileStamp;
    LoadFile(static_cast<int32_t>(id));
  }
}

void HiveStoreC::LoadFile(int32_t id) {
  // A file that stops reading or parsing keeps what was last read from it
  // (as Windows keeps a loaded hive), while its folder refuses writes.
  std::string path = FilePath(files_[id]);
  std::string bytes;
  int error = ReadFileBytes(path, &bytes);
  files_[id].denied = error == EACCES || error == EPERM;
  if (error != 0) {
    files_[id].error = path + ": cannot be read: " + std::strerror(error);
    return;
  }
  std::string storage;
  std::string_view text;
  RegParsedHiveT hive;
  RegParseErrorT parseError;
  RegFileEncodingT encoding = RegFileEncodingT::kUtf8;
  if (!RegDecodeFile(bytes, ansiPage_, &storage, &text, &encoding, &parseError) ||
      !ParseRegText(text, &hive, &parseError, ansiPage_)) {
    files_[id].error = path + ":" + std::to_string(parseError.line) + ": " + parseError.message;
    return;
  }
  std::string applyError;
  if (!ApplyFile(id, hive, &applyError)) {
    files_[id].error = path + ":" + applyError;
    return;
  }
  ++fileChanges_;
  files_[id].loaded = true;
  files_[id].encoding = encoding;
  files_[id].error.clear();
}

void HiveStoreC::UnloadFile(int32_t id) {
  RemoveContribution(&root_, id);
  Prune(&root_);
  files_[id].loaded = false;
  ++fileChanges_;
}

struct HiveStoreC::RootMapT {
  RegKeyT* base = nullptr;
  std::vector<std::u16string> prefix;
};

bool HiveStoreC::ApplyFile(int32_t id, RegParsedHiveT& hive, std::string* error) {
  // Every path must name a known root and stay within the depth limit
  // before anything of the old content is taken away. A file of another
  // account's folder speaks for that account (its HKEY_CURRENT_USER is
  // that account's hive) and may hold nothing but that hive.
  const std::u16string& onlyHive = folders_[files_[id].folder].sid;
  const std::u16string currentUser =
      !onlyHive.empty() ? onlyHive : RegUtf16(machine_.SidOfUid(machine_.EffectiveUid()));
  auto rootOf = [this, &currentUser](std::string_view first, RootMapT* map) {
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
  };
  auto split = [](std::string_view path, std::vector<std::string_view>* parts) {
    parts->clear();
    size_t pos = 0;
    while (pos <= path.size()) {
      size_t end = path.find('\\', pos);
      if (end == std::string_view::npos) end = path.size();
      if (end > pos) parts->push_back(path.substr(pos, end - pos));
      pos = end + 1;
    }
  };
  std::vector<std::string_view> parts;
  RootMapT map;
  for (const RegParsedKeyT& key : hive.keys) {
    split(key.path, &parts);
    if (parts.empty() || !rootOf(parts[0], &map)) {
      *error = std::to_string(key.line) + ": unknown root key \"" +
               std::string(parts.empty() ? std::string_view() : parts[0]) + "\"";
      return false;
    }
    if (parts.size() + map.prefix.size() > kMaxDepth) {
      *error = std::to_string(key.line) + ": key path deeper than 512 keys";
      return false;
    }
    if (!onlyHive.empty()) {
      const bool inHive =
          map.base == hku_ && (!map.prefix.empty() ||
                               (parts.size() >= 2 && RegNamesEqual(RegUtf16(parts[1]), onlyHive)));
      if (!inHive) {
        *error = std::to_string(key.line) + ": a key outside the hive of " + RegUtf8(onlyHive);
        return false;
      }
    }
  }

  RemoveContribution(&root_, id);

  // Consecutive key lines of an export share most of their path: the walk
  // starts from the deepest key the previous line reached.
  std::vector<std::string_view> lastParts;
  std::vector<RegKeyT*> lastChain;  // lastChain[i] is the key of lastParts[0..i]
  std::u16string name;
  for (const RegParsedKeyT& record : hive.keys) {
    split(record.path, &parts);
    size_t same = 0;
    while (same < parts.size() && same < lastParts.size() && parts[same] == lastParts[same]) {
      ++same;
    }
    RegKeyT* key = nullptr;
    if (same == 0) {
      rootOf(parts[0], &map);
      key = map.base;
      for (const std::u16string& part : map.prefix) {
        RegKeyT* kid = key->FindKid(part);
        key = kid != nullptr ? kid : key->AddKid(part);
      }
      lastChain.assign(1, key);
      same = 1;
    } else {
      key = lastChain[same - 1];
      lastChain.resize(same);
    }
    bool missing = false;
    for (size_t i = same; i < parts.size(); ++i) {
      name.clear();
      RegAppendUtf16(parts[i], &name);
      RegKeyT* kid = key->FindKid(name);
      if (kid == nullptr) {
        if (record.remove) {
          missing = true;
          break;
        }
        kid = key->AddKid(name);
      }
      key = kid;
      lastChain.push_back(key);
    }
    if (missing) {
      lastParts.clear();
      lastChain.clear();
      continue;
    }
    lastParts = parts;
    if (record.remove) {
      RemoveContribution(key, id);
      continue;
    }
    if (key->owner == kNoFile) key->owner = id;
    for (size_t v = record.firstValue; v < record.firstValue + record.valueCount; ++v) {
      RegParsedValueT& parsed = hive.values[v];
      if (parsed.remove) {
        RemoveFileValue(key, parsed.name, id);
        continue;
      }
      RegValueT value;
      value.name = std::move(parsed.name);
      value.data = std::move(parsed.data);
      value.type = parsed.type;
      AddFileValue(key, std::move(value), id);
    }
  }
  Prune(&root_);
  return true;
}

void HiveStoreC::AddFileValue(RegKeyT* key, RegValueT value, int32_t id) {
  value.file = id;
  value.hardware = false;
  value.order = nextOrder_++;
  int64_t index = key->FindValue(value.name);
  if (index < 0) {
    key->AddValue(std::move(value));
    return;
  }
  RegValueT& seen = key->ValueAt(static_cast<size_t>(index));
  if (!seen.hardware && seen.file == id) {
    // A later line of the same file wins, as an import would have it; the
    // name keeps the spelling it was created with.
    seen.type = value.type;
    seen.data = std::move(value.data);
    return;
  }
  std::vector<RegValueT>& shadowed = key->Shadowed();
  for (RegValueT& hidden : shadowed) {
    if (hidden.file == id && RegNamesEqual(hidden.name, value.name)) {
      hidden.type = value.type;
      hidden.data = std::move(value.data);
      return;
    }
  }
  shadowed.push_back(std::move(value));
}

void HiveStoreC::RemoveFileValue(RegKeyT* key, std::u16string_view name, int32_t id) {
  int64_t index = key->FindValue(name);
  if (index >= 0) {
    const RegValueT& seen = key->ValueAt(static_cast<size_t>(index));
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
                                  return v.file == id && RegNamesEqual(v.name, name);
                                }),
                 shadowed.end());
}

void HiveStoreC::Unshadow(RegKeyT* key) {
  if (!key->HasShadowed()) return;
  std::vector<RegValueT>& shadowed = key->Shadowed();
  for (size_t i = 0; i < shadowed.size();) {
    if (key->FindValue(shadowed[i].name) < 0) {
      RegValueT value = std::move(shadowed[i]);
      shadowed.erase(shadowed.begin() + static_cast<std::ptrdiff_t>(i));
      key->AddValue(std::move(value));
    } else {
      ++i;
    }
  }
}

void HiveStoreC::RemoveContribution(RegKeyT* key, int32_t id) {
  if (key->owner == id) key->owner = kNoFile;
  bool removed = false;
  for (const RegValueT& value : key->Values()) {
    if (!value.hardware && value.file == id) {
      removed = true;
      break;
    }
  }
  if (removed) {
    key->RemoveValuesIf([id](const RegValueT& v) { return !v.hardware && v.file == id; });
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
  for (RegKeyT* kid : empty) Bury(key->TakeKid(kid));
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
