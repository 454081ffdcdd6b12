// Changing the tree and saving hive files: the write half of HiveStoreC.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <thread>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/paths/PassedOverMounts.h"
#include "os/paths/PrivateDirectory.h"
#include "os/process/ProcessStop.h"
#include "os/registry/HiveStoreC.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryI.h"
#include "os/status/IgnoreStatus.h"
#include "os/text/AsciiCase.h"

namespace {

constexpr const char* kLockName = ".lock";
// How long a write waits for the lock of another account's folder: its
// own runs hold it for a save, but how long is the account's to decide.
constexpr std::chrono::seconds kAccountLockWait{5};

// Takes the lock of another account's folder: waited for (with wait) up
// to kAccountLockWait and while the process is not told to stop. True
// when taken; *waitedOut when the wait ran out.
bool TakeAccountLock(int fd, bool wait, bool* waitedOut) {
  *waitedOut = false;
  const auto until = std::chrono::steady_clock::now() + kAccountLockWait;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!wait || ProcessStopRequested()) return false;
    if (std::chrono::steady_clock::now() >= until) {
      *waitedOut = true;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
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

// The result of a save that failed: a refusal stays a refusal, a lack of
// memory stays one, anything else (a full disk, an I/O error) is the
// registry's write fault.
int32_t SaveError(int errnoValue) {
  if (errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS) {
    return ERROR_ACCESS_DENIED;
  }
  if (errnoValue == ENOMEM) return ERROR_NOT_ENOUGH_MEMORY;
  return ERROR_WRITE_FAULT;
}

// Makes the folder (mode) and its missing parents (0755).
int MakeFolder(const std::string& path, mode_t mode) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    // A folder an earlier version made 0700 opens to every account once
    // its owner writes (and an open user folder closes).
    if (info.st_uid == geteuid() && (info.st_mode & 07777) != mode) chmod(path.c_str(), mode);
    return 0;
  }
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::string parent = path.substr(0, slash);
    if (stat(parent.c_str(), &info) != 0) {
      int error = MakeFolder(parent, 0755);
      if (error != 0) return error;
      chmod(parent.c_str(), 0755);
    }
  }
  if (mkdir(path.c_str(), 0700) != 0) return errno == EEXIST ? 0 : errno;
  // Set after making it: the umask may have cut bits others need.
  chmod(path.c_str(), mode);
  return 0;
}

// Where the hive of an account lives on the live machine.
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

void HiveStoreC::OpenLiveRoot() {
  // Only root's runs make or change it: it is root's folder.
  if (liveRoot_.empty() || machine_.EffectiveUid() != 0) return;
  struct stat info {};
  if (lstat(liveRoot_.c_str(), &info) != 0) {
    // Made alone: nothing above it is the agent's to make.
    if (errno == ENOENT && mkdir(liveRoot_.c_str(), 0700) == 0) {
      IgnoreStatus(chmod(liveRoot_.c_str(), 0755),
                   "only other accounts' reads depend on it; this account's work goes on");
    }
    return;
  }
  // Earlier versions made it 0700, which kept every other account from the
  // machine's hives below it. Only that folder, and only root's own.
  if (S_ISDIR(info.st_mode) && info.st_uid == 0 && (info.st_mode & 07777) == 0700) {
    IgnoreStatus(chmod(liveRoot_.c_str(), 0755),
                 "only other accounts' reads depend on it; this account's work goes on");
  }
}

void HiveStoreC::RefuseFoldersNotOwn() {
  if (liveRoot_.empty()) return;
  const uint32_t uid = machine_.EffectiveUid();
  if (uid != 0) {
    // The account's own hive, below its home: every folder from the home
    // down must be its own, or another member of a group that may write
    // one of them could put its own hive (and the settings it holds) in
    // the account's way, or take the account's writes.
    if (!hasUserFolder_) return;
    FolderT& folder = folders_[userFolder_];
    const std::string& path = folder.path;
    const size_t below = std::string_view(kUserFolderBelowHome).size();
    if (path.size() <= below ||
        path.compare(path.size() - below, below, kUserFolderBelowHome) != 0) {
      return;
    }
    const std::string home = path.substr(0, path.size() - below);
    // A home that is not there yet (a machine folder's) holds nothing
    // anyone put there: the account's first write makes it.
    struct stat info {};
    if (lstat(home.c_str(), &info) != 0 && errno == ENOENT) return;
    folder.wayRefused = WhyNotClosedWay(machine_, uid, home, path);
    if (folder.wayRefused.empty()) return;
    OsDiagnostic(OsDiagnosticE::kRefused,
                 "The registry folder '" + path +
                     "' of this account is refused: " + folder.wayRefused +
                     ". This run reads no hive of its own there and writes none until every "
                     "folder from its home down is its own and closed to other accounts' writes");
    return;
  }
  // Every folder from the file system's root (a machine folder's own, in a
  // machine folder) down to the hives: another account that may change
  // any of them may put its own hives (and the settings they hold) in
  // root's way.
  const std::string top = machine_.IsFixture() ? machine_.Folder() : std::string("/");
  const PassedOverMountsC mounts = PassedOverMountsC::ForRun(machine_);
  for (FolderT& folder : folders_) {
    if (!folder.sid.empty()) continue;
    folder.wayRefused = WhyNotClosedWay(machine_, 0, top, folder.path, &mounts);
    if (folder.wayRefused.empty()) continue;
    OsDiagnostic(OsDiagnosticE::kRefused,
                 "The machine registry folder '" + folder.path +
                     "' is refused: " + folder.wayRefused +
                     ". This run reads no machine hive there and writes none until it is "
                     "root's and closed to other accounts' writes");
  }
}

void HiveStoreC::BeginWrite() {
  saves_.BeginWrite();
  // Held saves keep the folders locked and read since their first write.
  if (saves_.Holding()) return;
  try {
    if (!initialised_) Initialise();
    // Another account's folder is locked (and made) only when a change
    // goes there (MayChange): a write with nothing for it leaves its lock
    // alone, which the account may hold as long as it likes.
    for (size_t i = 0; i < folders_.size(); ++i) {
      if (folders_[i].sid.empty()) LockFolder(i, true);
    }
    Refresh();
    saves_.StartHolding();
  } catch (...) {
    saves_.Fail();
  }
}

void HiveStoreC::LockFolder(size_t index, bool make) {
  FolderT& folder = folders_[index];
  folder.writable = false;
  // A lock file left open by an earlier try of this write.
  if (folder.lockFd >= 0) {
    close(folder.lockFd);
    folder.lockFd = -1;
  }
  if (!folder.wayRefused.empty()) return;
  std::optional<AsFolderAccountC> as(std::in_place, folder);
  if (!as->Ok()) return;
  // An account folder root reaches as the account is written only where
  // it is, never through a link in its place.
  const bool account = !folder.sid.empty();
  struct stat info {};
  const bool present =
      (account ? lstat(folder.path.c_str(), &info) : stat(folder.path.c_str(), &info)) == 0;
  // Another account's folder (the machine's hives, root's, in a run of
  // any other account) is only read here: its writers take its lock, and
  // this run neither makes it nor tries to lock it.
  if (present && geteuid() != 0 && info.st_uid != geteuid()) return;
  if (present && account && !S_ISDIR(info.st_mode)) return;
  if (make) {
    if (MakeFolder(folder.path, folder.folderMode) != 0) return;
  } else if (!present || !S_ISDIR(info.st_mode)) {
    return;
  }
  std::string lockPath = folder.path + "/" + kLockName;
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  folder.lockFd = fd;
  if (!account) {
    int rc;
    do {
      rc = flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    folder.writable = rc == 0;
    return;
  }
  // The account holds its own lock as long as it likes: waited for a
  // while, and not again once such a wait ran out, until it is taken.
  bool waitedOut = false;
  folder.writable = TakeAccountLock(fd, !folder.lockWaitedOut, &waitedOut);
  if (waitedOut || folder.writable) folder.lockWaitedOut = waitedOut;
  // Told as root, once each time the account holds the lock too long.
  as.reset();
  if (waitedOut) {
    OsDiagnostic(OsDiagnosticE::kWarning,
                 "The registry folder of " + RegUtf8(folder.sid) + " is not written: its lock " +
                     lockPath + " stayed held by another process for " +
                     std::to_string(kAccountLockWait.count()) +
                     " seconds. Writes to its hive are refused until it is let go");
  }
}

bool HiveStoreC::AsRead(const FileT& file) const {
  struct stat info {};
  if (lstat(FilePath(file).c_str(), &info) != 0) return !file.loaded && errno == ENOENT;
  return file.loaded && S_ISREG(info.st_mode) && StampOf(info) == file.stamp;
}

int32_t HiveStoreC::MayChange(int32_t id) {
  if (id == kNoFile) return ERROR_SUCCESS;
  const size_t index = files_[id].folder;
  FolderT& folder = folders_[index];
  if (folder.sid.empty()) return ERROR_SUCCESS;
  // A hive there that did not read stays so until the next run: refused
  // without a wait for the lock.
  if (files_.FolderDamaged(index)) {
    WarnOfRefusedWrite(index);
    return ERROR_BADKEY;
  }
  if (folder.changedSinceRead) return ERROR_ACCESS_DENIED;
  if (!folder.writable) LockFolder(index, true);
  if (!folder.writable) return ERROR_ACCESS_DENIED;
  // Read once, without the lock: what the account saved since would be
  // lost under root's save, so the folder is left to it until the next
  // run.
  bool asRead = false;
  {
    AsFolderAccountC as(folder);
    asRead = as.Ok() && AsRead(files_[id]);
  }
  if (asRead) return ERROR_SUCCESS;
  folder.changedSinceRead = true;
  OsDiagnostic(OsDiagnosticE::kWarning,
               "The registry folder of " + RegUtf8(folder.sid) +
                   " is not written: " + FilePath(files_[id]) +
                   " changed after this run read it. Writes to its hive are refused until the "
                   "next run");
  return ERROR_ACCESS_DENIED;
}

void HiveStoreC::WarnOfRefusedWrite(size_t folder) {
  if (!saves_.FirstRefusal()) return;
  std::string damaged;
  for (const FileT& file : files_) {
    if (file.folder == folder && file.present && !file.error.empty()) {
      damaged = file.error;
      break;
    }
  }
  OsDiagnostic(OsDiagnosticE::kWarning,
               "A registry write was refused: the folder " + folders_[folder].path +
                   " holds a hive that was not read (" + damaged +
                   "); its later writes are refused too, until the hive is mended");
}

int32_t HiveStoreC::EndWrite(int32_t status) {
  if (saves_.Failed() && status == ERROR_SUCCESS) status = ERROR_NOT_ENOUGH_MEMORY;
  const std::set<int32_t>& changed = saves_.Changed();
  try {
    if (status == ERROR_SUCCESS) {
      for (int32_t id : changed) {
        const FileT& file = files_[id];
        if (!folders_[file.folder].writable) {
          status = ERROR_ACCESS_DENIED;
          break;
        }
        if (files_.FolderDamaged(file.folder)) {
          WarnOfRefusedWrite(file.folder);
          status = ERROR_BADKEY;
          break;
        }
      }
    }
    if (status == ERROR_SUCCESS && saves_.Holding()) {
      saves_.KeepChanged();
    } else if (status == ERROR_SUCCESS) {
      for (int32_t id : changed) {
        AsFolderAccountC as(folders_[files_[id].folder]);
        status = as.Ok() ? SaveFile(id) : ERROR_ACCESS_DENIED;
        if (status != ERROR_SUCCESS) break;
      }
    }
  } catch (...) {
    status = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (status != ERROR_SUCCESS && !changed.empty()) {
    // A held change of a file this write also changed goes back with it:
    // the held saves then end in this failure.
    saves_.DropChanged(status);
    TakeBack(changed);
  }
  saves_.ForgetChanged();
  if (!saves_.Holding()) Unlock();
  return status;
}

int32_t HiveStoreC::SavePending() {
  std::set<int32_t>& pending = saves_.Pending();
  if (!saves_.Holding() || pending.empty()) return ERROR_SUCCESS;
  int32_t status = ERROR_SUCCESS;
  try {
    for (int32_t id : pending) {
      AsFolderAccountC as(folders_[files_[id].folder]);
      status = as.Ok() ? SaveFile(id) : ERROR_ACCESS_DENIED;
      if (status != ERROR_SUCCESS) break;
    }
  } catch (...) {
    status = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (status != ERROR_SUCCESS) TakeBack(pending);
  pending.clear();
  return status;
}

int32_t HiveStoreC::ReleaseSaves() {
  if (!saves_.Release()) return ERROR_SUCCESS;
  int32_t status = SavePending();
  const int32_t held = saves_.Finish();
  if (status == ERROR_SUCCESS) status = held;
  Unlock();
  return status;
}

void HiveStoreC::TakeBack(const std::set<int32_t>& ids) {
  // The files on disk are the truth.
  try {
    for (int32_t id : ids) {
      FileT& file = files_[id];
      UnloadFile(id);
      file.stamp = StampT();
      // Another account's folder is read once a run: such a file is left
      // out until the next run, and its folder refuses writes.
      if (!folders_[file.folder].sid.empty() && file.present) {
        file.error = FilePath(file) + ": left out: a change to it was not saved";
      }
    }
    Refresh();
  } catch (...) {
  }
}

void HiveStoreC::Unlock() {
  for (FolderT& folder : folders_) {
    if (folder.lockFd >= 0) {
      flock(folder.lockFd, LOCK_UN);
      close(folder.lockFd);
      folder.lockFd = -1;
    }
    folder.writable = false;
  }
  saves_.EndWrite();
}

int32_t HiveStoreC::FileNamed(size_t folder, const std::string& name) {
  for (size_t id = 0; id < files_.Count(); ++id) {
    if (files_[id].folder == folder && EqualsIgnoringAsciiCase(files_[id].name, name)) {
      return static_cast<int32_t>(id);
    }
  }
  return files_.Add(folder, name);
}

bool HiveStoreC::UnderLocalMachine(const RegKeyT* key) const {
  for (const RegKeyT* k = key; k != nullptr; k = k->Parent()) {
    if (k == hklm_) return true;
  }
  return false;
}

bool HiveStoreC::IsMachineOwnFile(int32_t id) const {
  return id >= 0 && static_cast<size_t>(id) < files_.Count() && files_[id].folder == 0 &&
         EqualsIgnoringAsciiCase(files_[id].name, kMachineOwnFile);
}

int32_t HiveStoreC::TargetFile(RegKeyT* key) {
  // What the store writes of the machine goes to its own file, never to a
  // file of the folder an administrator wrote.
  if (UnderLocalMachine(key)) return FileNamed(0, kMachineOwnFile);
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
  if (!chain.empty() && chain[0] == hku_ && chain.size() >= 2) return HiveFile(chain[1]->Name());
  if (!chain.empty() && chain[0] == hku_) return FileNamed(0, "HKU.reg");
  return FileNamed(0, kMachineOwnFile);
}

int32_t HiveStoreC::HiveFile(std::u16string_view hive) {
  size_t folder = 0;
  if (hasUserFolder_ && RegNamesEqual(hive, userFolderSid_)) {
    folder = userFolder_;
  } else if (IsOtherAccountsHive(hive)) {
    // Beside the account's own hive, never in the folder every account
    // reads; nowhere when the account has no folder of its own.
    const int32_t account = AccountFolder(hive);
    if (account < 0) return kNoFile;
    folder = static_cast<size_t>(account);
  }
  return FileNamed(folder, "HKU-" + FileNamePart(hive) + ".reg");
}

int32_t HiveStoreC::CreatePath(RegKeyT* parent, const std::vector<std::u16string_view>& path,
                               RegKeyT** key, bool* created) {
  size_t depth = 0;
  for (RegKeyT* k = parent; k != nullptr && k->Parent() != nullptr; k = k->Parent()) ++depth;
  if (depth + path.size() > kMaxDepth) return ERROR_INVALID_PARAMETER;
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
  if (at == &empty_ || at == &root_ || IsPackageKey(at)) return ERROR_ACCESS_DENIED;
  for (size_t k = i; k < path.size(); ++k) {
    // A name the file format cannot hold would make the saved hive
    // unreadable; Windows' limit on a key name is 255 units.
    if (path[k].size() > 255 || path[k].find_first_of(u"\r\n") != std::u16string_view::npos) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  // A hive made below HKEY_USERS goes to that hive's file.
  const bool newHive =
      at == hku_ && (RegNamesEqual(path[i], actingSid_) || IsOtherAccountsHive(path[i]));
  int32_t file = newHive ? HiveFile(path[i]) : TargetFile(at);
  if (file == kNoFile) return ERROR_ACCESS_DENIED;
  const int32_t may = MayChange(file);
  if (may != ERROR_SUCCESS) return may;
  for (; i < path.size(); ++i) {
    at = at->AddKid(std::u16string(path[i]));
    at->owner = file;
  }
  saves_.Touch(file);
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
  if (index >= 0 && UnderLocalMachine(key) &&
      !IsMachineOwnFile(key->ValueAt(static_cast<size_t>(index)).file)) {
    // A value of the machine another file gives: the machine's own file
    // takes the new one, which is seen from then on; the other file keeps
    // its own, hidden behind it, whatever is written there later.
    const int32_t file = FileNamed(0, kMachineOwnFile);
    const int32_t may = MayChange(file);
    if (may != ERROR_SUCCESS) return may;
    key->Shadowed().push_back(key->CopyValue(static_cast<size_t>(index)));
    key->RemoveValueAt(static_cast<size_t>(index));
    key->AddValue(name, type, data, file, false, key->NextOrder());
    saves_.Touch(file);
    return ERROR_SUCCESS;
  }
  if (index >= 0) {
    const RegValueViewT value = key->ValueAt(static_cast<size_t>(index));
    if (value.Type() == type && value.Data() == data) return ERROR_SUCCESS;
    const int32_t file = value.file;
    const int32_t may = MayChange(file);
    if (may != ERROR_SUCCESS) return may;
    key->SetValueData(static_cast<size_t>(index), type, data);
    saves_.Touch(file);
    return ERROR_SUCCESS;
  }
  int32_t file = TargetFile(key);
  if (file == kNoFile) return ERROR_ACCESS_DENIED;
  const int32_t may = MayChange(file);
  if (may != ERROR_SUCCESS) return may;
  if (key->owner == kNoFile) key->owner = file;
  key->AddValue(name, type, data, file, false, key->NextOrder());
  saves_.Touch(file);
  return ERROR_SUCCESS;
}

int32_t HiveStoreC::DeleteValue(RegKeyT* key, std::u16string_view name) {
  if (key->readOnly) return ERROR_ACCESS_DENIED;
  int64_t index = key->FindValue(name);
  if (index < 0) return ERROR_FILE_NOT_FOUND;
  // A value another file also gives stays deleted: that file loses it too.
  std::set<int32_t> files{key->ValueAt(static_cast<size_t>(index)).file};
  if (key->HasShadowed()) {
    for (const RegValueT& value : key->Shadowed()) {
      if (RegNamesEqual(value.Name(), name)) files.insert(value.file);
    }
  }
  for (int32_t file : files) {
    const int32_t may = MayChange(file);
    if (may != ERROR_SUCCESS) return may;
  }
  key->RemoveValueAt(static_cast<size_t>(index));
  if (key->HasShadowed()) {
    std::vector<RegValueT>& shadowed = key->Shadowed();
    shadowed.erase(
        std::remove_if(shadowed.begin(), shadowed.end(),
                       [&](const RegValueT& v) { return RegNamesEqual(v.Name(), name); }),
        shadowed.end());
  }
  for (int32_t file : files) saves_.Touch(file);
  return ERROR_SUCCESS;
}

bool HiveStoreC::HasFixedKey(RegKeyT* key) const {
  if (key->pinned || key->readOnly) return true;
  for (const auto& kid : key->Kids()) {
    if (HasFixedKey(kid.get())) return true;
  }
  return false;
}

void HiveStoreC::FilesOf(RegKeyT* key, bool deep, std::set<int32_t>* ids) const {
  if (key->owner != kNoFile) ids->insert(key->owner);
  for (const RegValueViewT value : key->Values()) {
    if (value.file != kNoFile) ids->insert(value.file);
  }
  if (key->HasShadowed()) {
    for (const RegValueT& value : key->Shadowed()) ids->insert(value.file);
  }
  if (!deep) return;
  for (const auto& kid : key->Kids()) FilesOf(kid.get(), true, ids);
}

int32_t HiveStoreC::DeleteKey(RegKeyT* key, bool keepKey) {
  if (key == &root_ || key == &empty_) return ERROR_ACCESS_DENIED;
  if (keepKey) {
    if (key->readOnly) return ERROR_ACCESS_DENIED;
    for (const auto& kid : key->Kids()) {
      if (HasFixedKey(kid.get())) return ERROR_ACCESS_DENIED;
    }
  } else if (HasFixedKey(key)) {
    return ERROR_ACCESS_DENIED;
  }
  std::set<int32_t> files;
  FilesOf(key, true, &files);
  for (int32_t file : files) {
    const int32_t may = MayChange(file);
    if (may != ERROR_SUCCESS) return may;
  }
  for (int32_t file : files) saves_.Touch(file);
  if (keepKey) {
    key->ClearValues();
    for (auto& kid : key->TakeAllKids()) Bury(std::move(kid));
    return ERROR_SUCCESS;
  }
  RegKeyT* parent = key->Parent();
  Bury(parent->TakeKid(key));
  return ERROR_SUCCESS;
}

// The text of one hive file on its way to its temporary file: lines
// gather as UTF-8 and go out, in the file's encoding, whenever more than
// kWriteBufferBytes have gathered, so a save never holds the whole text.
class HiveStoreC::FileWriterC {
 public:
  // A file that came in UTF-8 stays UTF-8; any other goes out as UTF-16LE
  // with its byte-order mark (RegEncodeFile).
  FileWriterC(int fd, RegFileEncodingT encoding)
      : fd_(fd), wide_(encoding != RegFileEncodingT::kUtf8) {
    text_.reserve(kWriteBufferBytes + 4096);
    if (wide_) Write(std::string_view("\xFF\xFE", 2));
  }

  std::string* Text() { return &text_; }
  // Sends what has gathered once the buffer is full; call between lines.
  void Spill() {
    if (text_.size() >= kWriteBufferBytes) Send();
  }
  // Sends the rest; 0, or the errno of the first write that failed.
  int Finish() {
    Send();
    return error_;
  }

 private:
  static constexpr size_t kWriteBufferBytes = size_t{64} << 10;

  void Send() {
    if (wide_) {
      encoded_.clear();
      RegAppendUtf16Bytes(text_, &encoded_);
      Write(encoded_);
    } else {
      Write(text_);
    }
    text_.clear();
  }
  void Write(std::string_view data) {
    if (error_ == 0 && !WriteAll(fd_, data)) error_ = errno != 0 ? errno : EIO;
  }

  int fd_;
  bool wide_;
  std::string text_;
  std::string encoded_;
  int error_ = 0;
};

void HiveStoreC::EmitKeys(RegKeyT* key, int32_t id, std::string* path, FileWriterC* writer) {
  bool mine = key->owner == id;
  for (const RegValueViewT value : key->Values()) mine = mine || value.file == id;
  if (key->HasShadowed()) {
    for (const RegValueT& value : key->Shadowed()) mine = mine || value.file == id;
  }
  if (mine) {
    std::string* out = writer->Text();
    RegAppendKeyLine(*path, out);
    if (!key->HasShadowed()) {
      for (const RegValueViewT value : key->Values()) {
        if (value.file != id) continue;
        RegAppendValueLines(value.Name(), value.Type(), value.Data(), out);
        writer->Spill();
      }
    } else {
      // Values hidden behind another of the same name go back to where
      // the file had them.
      std::vector<RegValueT> listed;
      for (size_t i = 0; i < key->ValueCount(); ++i) {
        if (key->ValueAt(i).file == id) listed.push_back(key->CopyValue(i));
      }
      for (const RegValueT& value : key->Shadowed()) {
        if (value.file == id) listed.push_back(value);
      }
      std::stable_sort(listed.begin(), listed.end(),
                       [](const RegValueT& a, const RegValueT& b) { return a.order < b.order; });
      for (const RegValueT& value : listed) {
        RegAppendValueLines(value.Name(), value.Type(), value.Data(), out);
        writer->Spill();
      }
    }
    out->append("\r\n");
    writer->Spill();
  }
  size_t length = path->size();
  for (const auto& kid : key->SortedKids()) {
    if (length > 0) path->push_back('\\');
    RegAppendUtf8(kid->Name(), path);
    EmitKeys(kid.get(), id, path, writer);
    path->resize(length);
  }
}

int32_t HiveStoreC::SaveFile(int32_t id) {
  FileT& file = files_[id];
  const FolderT& folder = folders_[file.folder];
  std::string target = FilePath(file);
  std::string temporary = folder.path + "/." + file.name + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return SaveError(errno);
  int error = 0;
  // The replaced file keeps its mode, and its owner when root saves it, so
  // a hive an administrator opened or closed stays so. A new file gets the
  // folder's mode; a user's own hive ("HKU-<sid>") is the user's alone.
  mode_t mode = static_cast<mode_t>(folder.fileMode);
  if (file.name.size() > 4 && StartsWithIgnoringAsciiCase(file.name, "HKU-")) mode = 0600;
  struct stat replaced {};
  if (lstat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
    mode = replaced.st_mode & 0777;
    if (geteuid() == 0 && fchown(fd, replaced.st_uid, replaced.st_gid) != 0) error = errno;
  }
  if (error == 0 && fchmod(fd, mode) != 0) error = errno;
  if (error == 0) {
    try {
      FileWriterC writer(fd, file.encoding);
      writer.Text()->append(kRegFileHeader);
      writer.Text()->append("\r\n");
      std::string path;
      EmitKeys(&root_, id, &path, &writer);
      error = writer.Finish();
    } catch (...) {
      error = ENOMEM;
    }
  }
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
    return SaveError(error);
  }
  int dirFd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  StampT stamp;
  if (StatRegularFile(target, &stamp)) file.stamp = stamp;
  file.present = true;
  file.loaded = true;
  file.stopped = false;
  file.error.clear();
  return ERROR_SUCCESS;
}
