// Loading, re-reading, changing and saving the hive files of one machine.
#include "os/registry/HiveStoreC.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "os/errors/Win32Error.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/registry/RegHardware.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryI.h"

namespace {

constexpr const char* kLiveMachineFolder = "/var/lib/tessvale/registry";
constexpr const char* kUserFolderBelowHome = "/.local/share/tessvale/registry";
constexpr const char* kLockName = ".lock";
// Windows' limit on the depth of keys; it also bounds the recursion over
// the tree that a hostile file could otherwise drive arbitrarily deep.
constexpr size_t kMaxDepth = 512;
constexpr size_t kMaxFileBytes = size_t{2} << 30;

std::vector<std::u16string_view> SplitPath(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find(u'\\', pos);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool EndsWithReg(const std::string& name) {
  return name.size() > 4 && EqualsAsciiNoCase(std::string_view(name).substr(name.size() - 4), ".reg");
}

int ReadFileBytes(const std::string& path, std::string* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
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

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Makes the folder (mode 0700) and its missing parents (0755).
int MakeFolder(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::string parent = path.substr(0, slash);
    if (stat(parent.c_str(), &info) != 0) {
      int error = MakeFolder(parent);
      if (error != 0) return error;
      chmod(parent.c_str(), 0755);
    }
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// Where the hive of an account lives on the live machine.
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

// A safe file-name form of a hive name: letters, digits, "-", "_" and "."
// stay, anything else becomes "_", so no key name can reach outside the
// folder or hide a file.
std::string FileNamePart(std::u16string_view name) {
  std::string part;
  for (char16_t c : name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.';
    part.push_back(keep ? static_cast<char>(c) : '_');
  }
  if (part.empty() || part.front() == '.') part.insert(0, "_");
  return part;
}

}  // namespace

bool RegIsRedirectedClassKey(std::u16string_view name) {
  static const std::u16string_view kRedirected[] = {u"CLSID", u"DirectShow", u"Interface",
                                                    u"Media Type", u"MediaFoundation"};
  for (std::u16string_view key : kRedirected) {
    if (RegNamesEqual(key, name)) return true;
  }
  return false;
}

bool RegIsSharedSoftwareKey(const std::vector<std::u16string_view>& below) {
  // 64-bit Windows' list of keys under SOFTWARE that both views share.
  static const std::u16string_view kShared[] = {
      u"Clients",
      u"Policies",
      u"RegisteredApplications",
      u"Microsoft\\COM3",
      u"Microsoft\\Cryptography\\Calais\\Current",
      u"Microsoft\\Cryptography\\Calais\\Readers",
      u"Microsoft\\Cryptography\\Services",
      u"Microsoft\\CTF\\SystemShared",
      u"Microsoft\\CTF\\TIP",
      u"Microsoft\\DFS",
      u"Microsoft\\Driver Signing",
      u"Microsoft\\EnterpriseCertificates",
      u"Microsoft\\EventSystem",
      u"Microsoft\\MSMQ",
      u"Microsoft\\Non-Driver Signing",
      u"Microsoft\\Notepad\\DefaultFonts",
      u"Microsoft\\OLE",
      u"Microsoft\\RAS",
      u"Microsoft\\RPC",
      u"Microsoft\\SOFTWARE\\Microsoft\\Shared Tools\\MSInfo",
      u"Microsoft\\SystemCertificates",
      u"Microsoft\\TermServLicensing",
      u"Microsoft\\Transaction Server",
      u"Microsoft\\Windows\\CurrentVersion\\App Paths",
      u"Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cursors\\Schemes",
      u"Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers",
      u"Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons",
      u"Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap",
      u"Microsoft\\Windows\\CurrentVersion\\Group Policy",
      u"Microsoft\\Windows\\CurrentVersion\\Policies",
      u"Microsoft\\Windows\\CurrentVersion\\PreviewHandlers",
      u"Microsoft\\Windows\\CurrentVersion\\Setup",
      u"Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations",
      u"Microsoft\\Windows NT\\CurrentVersion\\Console",
      u"Microsoft\\Windows NT\\CurrentVersion\\FontDpi",
      u"Microsoft\\Windows NT\\CurrentVersion\\FontLink",
      u"Microsoft\\Windows NT\\CurrentVersion\\FontMapper",
      u"Microsoft\\Windows NT\\CurrentVersion\\Fonts",
      u"Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
      u"Microsoft\\Windows NT\\CurrentVersion\\Gre_Initialize",
      u"Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options",
      u"Microsoft\\Windows NT\\CurrentVersion\\LanguagePack",
      u"Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
      u"Microsoft\\Windows NT\\CurrentVersion\\Perflib",
      u"Microsoft\\Windows NT\\CurrentVersion\\Ports",
      u"Microsoft\\Windows NT\\CurrentVersion\\Print",
      u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
      u"Microsoft\\Windows NT\\CurrentVersion\\Time Zones",
  };
  for (std::u16string_view entry : kShared) {
    std::vector<std::u16string_view> parts = SplitPath(entry);
    if (parts.size() > below.size()) continue;
    bool match = true;
    for (size_t i = 0; i < parts.size() && match; ++i) match = RegNamesEqual(parts[i], below[i]);
    if (match) return true;
  }
  return false;
}

HiveStoreC::FolderT HiveStoreC::Folder(std::string path) {
  FolderT folder;
  folder.path = std::move(path);
  return folder;
}

HiveStoreC::FileT HiveStoreC::File(size_t folder, std::string name) {
  FileT file;
  file.folder = folder;
  file.name = std::move(name);
  return file;
}

HiveStoreC::HiveStoreC(const MachineI& machine, std::unique_ptr<MachineI> owned)
    : machine_(machine), ownedMachine_(std::move(owned)) {
  if (machine_.IsFixture()) {
    std::string arch = machine_.Ini().Get("machine", "architecture").value_or("");
    static const char* const k32[] = {"x86", "i386", "i486", "i586", "i686", "arm", "armhf", "32"};
    for (const char* name : k32) {
      if (EqualsAsciiNoCase(arch, name)) is64Bit_ = false;
    }
    folders_.push_back(Folder(machine_.Folder() + "/registry"));
  } else {
    utsname names{};
    is64Bit_ = uname(&names) != 0 || std::strstr(names.machine, "64") != nullptr ||
               std::strcmp(names.machine, "s390x") == 0;
    folders_.push_back(Folder(kLiveMachineFolder));
    uint32_t uid = machine_.EffectiveUid();
    if (uid != 0) {
      std::string home = HomeOf(uid);
      if (!home.empty()) {
        folders_.push_back(Folder(home + kUserFolderBelowHome));
        userFolder_ = 1;
        hasUserFolder_ = true;
        userFolderSid_ = RegUtf16(machine_.SidOfUid(uid));
      }
    }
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
}

RegKeyT* HiveStoreC::Pin(std::u16string_view path) {
  RegKeyT* key = &root_;
  for (std::u16string_view part : SplitPath(path)) {
    RegKeyT* kid = key->FindKid(part);
    if (kid == nullptr) kid = key->AddKid(std::u16string(part));
    kid->pinned = true;
    key = kid;
  }
  return key;
}

void HiveStoreC::AddHardware() {
  for (HardwareKeyT& hardware : ReadHardwareKeys(machine_, is64Bit_)) {
    RegKeyT* key = Pin(hardware.path);
    key->readOnly = true;
    for (RegValueT& value : hardware.values) {
      if (key->FindValue(value.name) < 0) key->AddValue(std::move(value));
    }
  }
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

namespace {

bool StatStamp(const std::string& path, uint64_t* device, uint64_t* inode, int64_t* size,
               int64_t* modified, int64_t* changed, bool* isDir) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  *device = static_cast<uint64_t>(info.st_dev);
  *inode = static_cast<uint64_t>(info.st_ino);
  *size = static_cast<int64_t>(info.st_size);
  *modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  *changed = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  *isDir = S_ISDIR(info.st_mode);
  return true;
}

}  // namespace

void HiveStoreC::Refresh() {
  if (!initialised_) Initialise();
  for (size_t i = 0; i < folders_.size(); ++i) RefreshFolder(i);
}

void HiveStoreC::RefreshFolder(size_t index) {
  FolderT& folder = folders_[index];
  struct stat info {};
  bool exists = stat(folder.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
    bool fileIsDir = false;
    bool fileExists = file.present &&
                      StatStamp(FilePath(file), &fileStamp.device, &fileStamp.inode,
                                &fileStamp.size, &fileStamp.modified, &fileStamp.changed,
                                &fileIsDir) &&
                      !fileIsDir;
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
  FileT& file = files_[id];
  std::string path = FilePath(file);
  std::string bytes;
  int error = ReadFileBytes(path, &bytes);
  if (error != 0) {
    if (file.loaded) UnloadFile(id);
    files_[id].error = path + ": cannot be read: " + std::strerror(error);
    return;
  }
  std::string storage;
  std::string_view text = RegFileText(bytes, &storage);
  RegParsedHiveT hive;
  RegParseErrorT parseError;
  std::string applyError;
  if (!ParseRegText(text, &hive, &parseError)) {
    if (files_[id].loaded) UnloadFile(id);
    files_[id].error = path + ":" + std::to_string(parseError.line) + ": " + parseError.message;
    return;
  }
  if (!ApplyFile(id, hive, &applyError)) {
    if (files_[id].loaded) UnloadFile(id);
    files_[id].error = path + ":" + applyError;
    return;
  }
  files_[id].loaded = true;
  files_[id].error.clear();
}

void HiveStoreC::UnloadFile(int32_t id) {
  RemoveContribution(&root_, id);
  Prune(&root_);
  files_[id].loaded = false;
}

struct HiveStoreC::RootMapT {
  RegKeyT* base = nullptr;
  std::vector<std::u16string> prefix;
};

bool HiveStoreC::ApplyFile(int32_t id, RegParsedHiveT& hive, std::string* error) {
  // Every path must name a known root and stay within the depth limit
  // before anything of the old content is taken away.
  auto rootOf = [this](std::string_view first, RootMapT* map) {
    map->prefix.clear();
    if (EqualsAsciiNoCase(first, "HKEY_LOCAL_MACHINE") || EqualsAsciiNoCase(first, "HKLM")) {
      map->base = hklm_;
    } else if (EqualsAsciiNoCase(first, "HKEY_USERS") || EqualsAsciiNoCase(first, "HKU")) {
      map->base = hku_;
    } else if (EqualsAsciiNoCase(first, "HKEY_CURRENT_USER") || EqualsAsciiNoCase(first, "HKCU")) {
      map->base = hku_;
      map->prefix.push_back(RegUtf16(machine_.SidOfUid(machine_.EffectiveUid())));
    } else if (EqualsAsciiNoCase(first, "HKEY_CLASSES_ROOT") || EqualsAsciiNoCase(first, "HKCR")) {
      map->base = hklm_;
      map->prefix = {u"SOFTWARE", u"Classes"};
    } else if (EqualsAsciiNoCase(first, "HKEY_CURRENT_CONFIG") ||
               EqualsAsciiNoCase(first, "HKCC")) {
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
  return !key->pinned && key->owner == kNoFile && key->KidCount() == 0 &&
         key->Values().empty() && !key->HasShadowed();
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

// ---------------------------------------------------------------------------
// Writing

void HiveStoreC::BeginWrite() {
  writeFailed_ = false;
  dirty_.clear();
  try {
    if (!initialised_) Initialise();
    for (FolderT& folder : folders_) {
      folder.writable = false;
      if (MakeFolder(folder.path) != 0) continue;
      std::string lockPath = folder.path + "/" + kLockName;
      int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) continue;
      folder.lockFd = fd;
      int rc;
      do {
        rc = flock(fd, LOCK_EX);
      } while (rc != 0 && errno == EINTR);
      folder.writable = rc == 0;
    }
    Refresh();
  } catch (...) {
    writeFailed_ = true;
  }
}

int32_t HiveStoreC::EndWrite(int32_t status) {
  if (writeFailed_ && status == ERROR_SUCCESS) status = ERROR_NOT_ENOUGH_MEMORY;
  try {
    if (status == ERROR_SUCCESS) {
      for (int32_t id : dirty_) {
        const FileT& file = files_[id];
        if (!folders_[file.folder].writable) {
          status = ERROR_ACCESS_DENIED;
          break;
        }
        if (FolderDamaged(file.folder)) {
          status = ERROR_BADKEY;
          break;
        }
      }
    }
    if (status == ERROR_SUCCESS) {
      for (int32_t id : dirty_) {
        status = SaveFile(id);
        if (status != ERROR_SUCCESS) break;
      }
    }
  } catch (...) {
    status = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (status != ERROR_SUCCESS && !dirty_.empty()) {
    // Take the change back: the files on disk are the truth.
    try {
      for (int32_t id : dirty_) {
        files_[id].stamp = StampT();
        UnloadFile(id);
      }
      Refresh();
    } catch (...) {
    }
  }
  dirty_.clear();
  for (FolderT& folder : folders_) {
    if (folder.lockFd >= 0) {
      flock(folder.lockFd, LOCK_UN);
      close(folder.lockFd);
      folder.lockFd = -1;
    }
    folder.writable = false;
  }
  return status;
}

int32_t HiveStoreC::FileNamed(size_t folder, const std::string& name) {
  for (size_t id = 0; id < files_.size(); ++id) {
    if (files_[id].folder == folder && EqualsAsciiNoCase(files_[id].name, name)) {
      return static_cast<int32_t>(id);
    }
  }
  files_.push_back(File(folder, name));
  return static_cast<int32_t>(files_.size() - 1);
}

int32_t HiveStoreC::TargetFile(RegKeyT* key) {
  for (RegKeyT* k = key; k != nullptr; k = k->Parent()) {
    if (k->owner != kNoFile) return k->owner;
  }
  // The root's own file: the key below the tree's root names the root,
  // and below HKEY_USERS the next one names the hive.
  std::vector<RegKeyT*> chain;
  for (RegKeyT* k = key; k != nullptr && k->Parent() != nullptr; k = k->Parent()) {
    chain.push_back(k);
  }
  std::reverse(chain.begin(), chain.end());
  if (!chain.empty() && chain[0] == hku_ && chain.size() >= 2) {
    const std::u16string& hive = chain[1]->Name();
    size_t folder = 0;
    if (hasUserFolder_ && RegNamesEqual(hive, userFolderSid_)) folder = userFolder_;
    return FileNamed(folder, "HKU-" + FileNamePart(hive) + ".reg");
  }
  if (!chain.empty() && chain[0] == hku_) return FileNamed(0, "HKU.reg");
  return FileNamed(0, "HKLM.reg");
}

int32_t HiveStoreC::CreatePath(RegKeyT* parent, const std::vector<std::u16string_view>& path,
                               RegKeyT** key, bool* created) {
  size_t depth = 0;
  for (RegKeyT* k = parent; k != nullptr && k->Parent() != nullptr; k = k->Parent()) ++depth;
  if (depth + path.size() > kMaxDepth) return ERROR_INVALID_PARAMETER;
  for (std::u16string_view part : path) {
    // A name the file format cannot hold would make the saved hive
    // unreadable; Windows' limit on a key name is 255 units.
    if (part.size() > 255 || part.find_first_of(u"\r\n") != std::u16string_view::npos) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  RegKeyT* at = parent;
  size_t i = 0;
  for (; i < path.size(); ++i) {
    RegKeyT* kid = at->FindKid(path[i]);
    if (kid == nullptr) break;
    at = kid;
  }
  *created = i < path.size();
  if (!*created) {
    *key = at;
    return ERROR_SUCCESS;
  }
  if (at == &empty_ || at == &root_) return ERROR_ACCESS_DENIED;
  int32_t file = TargetFile(at);
  for (; i < path.size(); ++i) {
    at = at->AddKid(std::u16string(path[i]));
    at->owner = file;
  }
  dirty_.insert(file);
  *key = at;
  return ERROR_SUCCESS;
}

int32_t HiveStoreC::SetValue(RegKeyT* key, std::u16string_view name, uint32_t type,
                             std::string data) {
  if (key->readOnly || key == &root_) return ERROR_ACCESS_DENIED;
  if (name.size() > 16383 || name.find_first_of(u"\r\n") != std::u16string_view::npos) {
    return ERROR_INVALID_PARAMETER;
  }
  int64_t index = key->FindValue(name);
  if (index >= 0) {
    RegValueT& value = key->ValueAt(static_cast<size_t>(index));
    if (value.type == type && value.data == data) return ERROR_SUCCESS;
    value.type = type;
    value.data = std::move(data);
    dirty_.insert(value.file);
    return ERROR_SUCCESS;
  }
  int32_t file = TargetFile(key);
  if (key->owner == kNoFile) key->owner = file;
  RegValueT value;
  value.name = std::u16string(name);
  value.type = type;
  value.data = std::move(data);
  value.file = file;
  value.order = nextOrder_++;
  key->AddValue(std::move(value));
  dirty_.insert(file);
  return ERROR_SUCCESS;
}

int32_t HiveStoreC::DeleteValue(RegKeyT* key, std::u16string_view name) {
  int64_t index = key->FindValue(name);
  if (index < 0) return ERROR_FILE_NOT_FOUND;
  if (key->readOnly) return ERROR_ACCESS_DENIED;
  int32_t file = key->ValueAt(static_cast<size_t>(index)).file;
  key->RemoveValueAt(static_cast<size_t>(index));
  // A value another file also gives stays deleted: that file loses it too.
  if (key->HasShadowed()) {
    std::vector<RegValueT>& shadowed = key->Shadowed();
    for (auto it = shadowed.begin(); it != shadowed.end();) {
      if (RegNamesEqual(it->name, name)) {
        dirty_.insert(it->file);
        it = shadowed.erase(it);
      } else {
        ++it;
      }
    }
  }
  dirty_.insert(file);
  return ERROR_SUCCESS;
}

bool HiveStoreC::HasFixedKey(RegKeyT* key) const {
  if (key->pinned || key->readOnly) return true;
  for (const auto& kid : key->Kids()) {
    if (HasFixedKey(kid.get())) return true;
  }
  return false;
}

void HiveStoreC::MarkFiles(RegKeyT* key, bool deep) {
  if (key->owner != kNoFile) dirty_.insert(key->owner);
  for (const RegValueT& value : key->Values()) {
    if (value.file != kNoFile) dirty_.insert(value.file);
  }
  if (key->HasShadowed()) {
    for (const RegValueT& value : key->Shadowed()) dirty_.insert(value.file);
  }
  if (!deep) return;
  for (const auto& kid : key->Kids()) MarkFiles(kid.get(), true);
}

int32_t HiveStoreC::DeleteKey(RegKeyT* key, bool keepKey) {
  if (key == &root_ || key == &empty_) return ERROR_ACCESS_DENIED;
  if (keepKey) {
    if (key->readOnly) return ERROR_ACCESS_DENIED;
    for (const auto& kid : key->Kids()) {
      if (HasFixedKey(kid.get())) return ERROR_ACCESS_DENIED;
    }
    MarkFiles(key, true);
    key->ClearValues();
    for (auto& kid : key->TakeAllKids()) Bury(std::move(kid));
    return ERROR_SUCCESS;
  }
  if (HasFixedKey(key)) return ERROR_ACCESS_DENIED;
  MarkFiles(key, true);
  RegKeyT* parent = key->Parent();
  Bury(parent->TakeKid(key));
  return ERROR_SUCCESS;
}

void HiveStoreC::EmitKeys(RegKeyT* key, int32_t id, std::string* path, std::string* out) {
  bool mine = key->owner == id;
  for (const RegValueT& value : key->Values()) mine = mine || value.file == id;
  if (key->HasShadowed()) {
    for (const RegValueT& value : key->Shadowed()) mine = mine || value.file == id;
  }
  if (mine) {
    RegAppendKeyLine(*path, out);
    if (!key->HasShadowed()) {
      for (const RegValueT& value : key->Values()) {
        if (value.file == id) RegAppendValueLines(value.name, value.type, value.data, out);
      }
    } else {
      // Values hidden behind another of the same name go back to where
      // the file had them.
      std::vector<const RegValueT*> listed;
      for (const RegValueT& value : key->Values()) {
        if (value.file == id) listed.push_back(&value);
      }
      for (const RegValueT& value : key->Shadowed()) {
        if (value.file == id) listed.push_back(&value);
      }
      std::stable_sort(listed.begin(), listed.end(),
                       [](const RegValueT* a, const RegValueT* b) { return a->order < b->order; });
      for (const RegValueT* value : listed) {
        RegAppendValueLines(value->name, value->type, value->data, out);
      }
    }
    out->append("\r\n");
  }
  size_t length = path->size();
  for (const auto& kid : key->SortedKids()) {
    if (length > 0) path->push_back('\\');
    RegAppendUtf8(kid->Name(), path);
    EmitKeys(kid.get(), id, path, out);
    path->resize(length);
  }
}

int32_t HiveStoreC::SaveFile(int32_t id) {
  FileT& file = files_[id];
  const FolderT& folder = folders_[file.folder];
  std::string text;
  text.reserve(file.stamp.size > 0 ? static_cast<size_t>(file.stamp.size) + 4096 : 4096);
  text.append(kRegFileHeader);
  text.append("\r\n");
  std::string path;
  EmitKeys(&root_, id, &path, &text);

  std::string target = FilePath(file);
  std::string temporary = folder.path + "/." + file.name + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return static_cast<int32_t>(Win32FromErrno(errno));
  int error = 0;
  if (fchmod(fd, 0600) != 0 || !WriteAll(fd, text)) error = errno;
  // Each version of a file gets a modification time later than the one it
  // replaces, to the nanosecond: with the file system's coarse clock two
  // saves in one tick could otherwise reuse an inode number, size and time,
  // and another process would miss the second one.
  if (error == 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t stampNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    struct stat old {};
    if (stat(target.c_str(), &old) == 0) {
      int64_t oldNs = static_cast<int64_t>(old.st_mtim.tv_sec) * 1000000000 + old.st_mtim.tv_nsec;
      if (stampNs <= oldNs) stampNs = oldNs + 1;
    }
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(stampNs / 1000000000);
    times[0].tv_nsec = static_cast<long>(stampNs % 1000000000);
    times[1] = times[0];
    if (futimens(fd, times) != 0) error = errno;
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return static_cast<int32_t>(Win32FromErrno(error));
  }
  int dirFd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  StampT stamp;
  bool isDir = false;
  if (StatStamp(target, &stamp.device, &stamp.inode, &stamp.size, &stamp.modified, &stamp.changed,
                &isDir)) {
    file.stamp = stamp;
  }
  file.present = true;
  file.loaded = true;
  file.error.clear();
  return ERROR_SUCCESS;
}
