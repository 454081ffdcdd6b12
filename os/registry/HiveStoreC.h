// The hives of one machine: the .reg files of its registry folders, read
// into one tree of keys and written back when the tree changes.
//
// Folders. A machine folder (WY_MACHINE) keeps every hive in
// <machine>/registry/ (folder 0700; new files 0644, a user's own hive
// "HKU-<sid>.reg" 0600). The live machine keeps the
// machine's hives in /var/lib/tessvale/registry/, readable by every account
// and written only by root (folder 0755, files 0644), as Windows has them;
// LocalSystem's own hive (S-1-5-18, uid 0) in its subfolder LocalSystem/,
// and any other account's in ~/.local/share/tessvale/registry/ of that
// account (both folder 0700, files 0600). A folder that does not exist is an
// empty registry; it is made by the first write that needs it (missing
// parents 0755). A machine folder whose machine.ini says
// [registry] layout = live is laid out like the live machine instead: the
// machine's hives in <machine>/registry/ (0755, files 0644), LocalSystem's
// in its LocalSystem/ subfolder and any other account's below its home
// <machine>/home/<uid>/ (.local/share/tessvale/registry/, 0700, files 0600).
//
// Other accounts' hives. With these live-shaped folders, LocalSystem (uid
// 0) reaches the hive HKEY_USERS\<sid> of another account of the machine
// in that account's own folder below its home, as Windows loads a user's
// hive from the user's profile: the folder is read when an operation first
// reaches the hive, and only then: what the account changes in it later
// waits for the next run (the store's life), so its bound below holds for
// the run, however often the account touches its files. A new key or
// value of the hive goes to the account's "HKU-<sid>.reg" there (0600 in
// 0700), never to the machine's folder that every account reads.
// Everything in that folder is read,
// made and written with the account's own file-system identity (its user,
// its group and its supplementary groups, none of root's), and only keys
// of that account's hive are taken from it (a file that lists any other
// key is damaged). The folder is not reached through a link in its place,
// and what the account put there is read up to a bound: its *.reg files
// in name order, 64 of them and 128 MiB together at most (of a folder of
// more names, only the first 65 are kept). A file past the bound (the
// first past the count standing for any after it), one that is not a
// plain file, and the folder when it is a link or cannot be read are left
// out, each named in one warning of the os diagnostics, and no write
// reaches the folder meanwhile. Only a write that changes that hive takes
// the lock of that folder: it waits at most 5 seconds for it, as the
// account may hold it as long as it likes, and not at all once such a wait
// ran out until the lock is taken again; and it replaces only a file that
// is as the run read it (a file the account changed, removed or made since
// is left alone, the folder's later writes too, named in one warning).
// Either way that folder is not written (ERROR_ACCESS_DENIED) and every
// other folder is. An account without a home folder of its own has no
// hive to write: ERROR_ACCESS_DENIED, as has another account's hive for
// any account but LocalSystem.
//
// Stopping. A hive file is given up part-way when the process is told to
// stop (SIGINT, SIGTERM): nothing of it is taken, its folder refuses
// writes, and the store does not read it again, whatever comes after (the
// process is ending). The wait for the lock of another account's folder
// ends the same way.
//
// Files. Every file named *.reg in a folder is read (names starting with "."
// are the store's own temporary and lock files). A file holds any number of
// keys under their full paths, so a real export ("reg export HKLM\SOFTWARE
// x.reg") drops in as it is. HKEY_CURRENT_USER paths in a file mean the
// hive of the account acting when the file is read, HKEY_CLASSES_ROOT paths
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes, HKEY_CURRENT_CONFIG paths
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Hardware Profiles\Current;
// saved files name only HKEY_LOCAL_MACHINE and HKEY_USERS. A key listed in
// several files is one key; its values keep the file they came from, and
// when two files give the same value the one read first (files are read in
// name order) is seen, the other kept for its file. Deletion lines
// ([-key], "name"=-) take back what the same file said before them.
//
// Writes. A new or changed key or value goes to the file that lists the key
// or its nearest listed parent, else to the root's own file: "HKLM.reg" for
// HKEY_LOCAL_MACHINE, "HKU-<name>.reg" for HKEY_USERS\<name>. What is
// written below HKEY_LOCAL_MACHINE goes to "HKLM.reg" of the machine's
// folder always, never to another file of that folder (one an
// administrator wrote, such as a site's settings): a value another file
// gives is written there as a new value, and HKLM.reg's value of a name is
// the one seen, whatever the other files give and whenever they are
// written again (theirs stays in them, hidden). Every write
// takes an flock on the ".lock" file of each folder but other accounts'
// (see above), re-reads the files that another process changed (their
// device, inode, size and times differ), applies the change, saves each
// changed file whole and unlocks; so processes writing one hive never lose
// each other's keys. Reads re-read changed files of those folders without
// the lock (a rename replaces a file whole); a
// folder is listed again only when its own status changed (or changed so
// lately that its time may not show the next change), while every file
// listed is looked at each time. A save
// writes the text to a temporary file in the folder as it is produced
// (never whole in memory), syncs it and renames it over the file; the new
// file keeps the mode of the one it replaces (and its owner, when root
// saves), and a new file gets its folder's file mode (a user's own hive
// "HKU-<sid>.reg" 0600).
//
// Damage. A file that does not parse is not read at all (one that was read
// before keeps what was read then): its name and line go to
// LastLoadError() and DamagedHives(), and no write touches its folder until
// it is fixed (ERROR_BADKEY; the first refusal is a warning of the os
// diagnostics), so it is never overwritten.
//
// Hardware keys (os/registry/RegHardware.h) are read-only keys whose values
// the machine answers as a layer under the hives: a key that no file lists
// or gives a value shows the machine's answers; a key a file provides (a
// captured Windows machine's hive) shows that file's values alone, never
// padded with answers the capture did not have. The 32-bit copy of the
// version key, when no file provides it, shows what the native key shows,
// as Windows keeps both copies describing the one installation.
//
// Installed software (os/pkgdb/InstalledPackages.h) is answered the same
// way below HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall of
// the native view, on the live machine and on a machine folder whose
// machine.ini names a package source: one read-only sub-key a package,
// read when an operation first reaches that key (Reach) and read again
// when a source changed. A sub-key a file provides shows the file's values
// alone; values, and sub-keys below an answered key, cannot be written.
// The 32-bit view's Uninstall key is there and empty, so no package is
// listed twice.
//
// Not thread-safe: RegistryC serialises every call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/pkgdb/InstalledPackages.h"
#include "os/registry/HiveFilesC.h"
#include "os/registry/HiveSaveGroupC.h"
#include "os/registry/RegFileFormat.h"
#include "os/registry/RegTree.h"

class MachineI;

class HiveStoreC {
 public:
  // A folder of hives and the modes its folder and files get.
  struct HiveFolderT {
    std::string path;
    uint32_t folderMode = 0700;
    uint32_t fileMode = 0600;
  };
  // The live machine's folders for an account: the machine's hives below
  // machineFolder first, then the account's own folder (LocalSystem/ below
  // machineFolder for uid 0; below home otherwise, none without a home).
  static std::vector<HiveFolderT> LiveFolders(const std::string& machineFolder, uint32_t uid,
                                              const std::string& home);

  // The machine must outlive the store unless the store owns it.
  explicit HiveStoreC(const MachineI& machine, std::unique_ptr<MachineI> owned = nullptr);
  // A store over live-shaped folders (LiveFolders) somewhere else, for the
  // account uid of machine.
  HiveStoreC(const MachineI& machine, std::vector<HiveFolderT> folders, uint32_t uid);
  ~HiveStoreC();
  HiveStoreC(const HiveStoreC&) = delete;
  HiveStoreC& operator=(const HiveStoreC&) = delete;

  const MachineI& Machine() const { return machine_; }
  // A 64-bit machine has the WOW6432Node view: the live machine when the
  // kernel's machine name has "64" in it (x86_64, aarch64, ...); a machine
  // folder unless its machine.ini says [machine] architecture = x86 (or
  // i386, i686, arm, 32).
  bool Is64Bit() const { return is64Bit_; }

  // Re-reads the files that changed on disk since the last look.
  void Refresh();

  RegKeyT* Root() { return &root_; }
  RegKeyT* LocalMachine() { return hklm_; }
  RegKeyT* Users() { return hku_; }
  // HKEY_USERS\<sid>, made (in memory) when missing, as Windows always has
  // the acting user's hive.
  RegKeyT* UserHive(std::u16string_view sid);
  // An empty read-only key for the roots that hold no keys here
  // (performance data, dynamic data).
  RegKeyT* EmptyKey() { return &empty_; }

  // Writes: BeginWrite locks the folders and re-reads them; the change is
  // made through the calls below; EndWrite saves what changed and unlocks,
  // returning the first failure (the change is taken back then, by reading
  // the files again). Neither throws; every BeginWrite needs its EndWrite.
  void BeginWrite();
  int32_t EndWrite(int32_t status);

  // Saves held together: between HoldSaves and its ReleaseSaves (they
  // nest) the writes keep the folders locked from the first of them on and
  // their changed files are saved once, by SavePending or the outermost
  // ReleaseSaves, which unlocks. A write that fails still takes back its
  // own change at once. ReleaseSaves returns the first failure of the
  // saves held (their changes are taken back then), else 0.
  void HoldSaves() { saves_.Hold(); }
  int32_t ReleaseSaves();
  // Saves what the held writes changed so far (FlushKey); 0 when nothing
  // is held.
  int32_t SavePending();

  // Creates the missing keys of path below parent (each a new key of the
  // file the nearest listed key belongs to). *created tells whether the last
  // key is new.
  int32_t CreatePath(RegKeyT* parent, const std::vector<std::u16string_view>& path, RegKeyT** key,
                     bool* created);
  int32_t SetValue(RegKeyT* key, std::u16string_view name, uint32_t type, std::string data);
  int32_t DeleteValue(RegKeyT* key, std::u16string_view name);
  // Removes key with everything below it; with keepKey, only what is below
  // it and its values. ERROR_ACCESS_DENIED (and nothing removed) when the
  // subtree holds a key of the machine's skeleton or hardware.
  int32_t DeleteKey(RegKeyT* key, bool keepKey);

  // A key an open handle refers to; Release frees a deleted key when its
  // last handle goes.
  void Retain(RegKeyT* key) { ++key->handles; }
  void Release(RegKeyT* key);

  // "<file>:<line>: <what>" of every file that failed to load, one a line;
  // empty when all loaded.
  std::string LastLoadError() const;

  // The path of the file numbered id (a value's or key's file); empty for
  // kNoFile.
  std::string FilePathOf(int32_t id) const;

  // The folders the store reads, machine folder first.
  std::vector<std::string> Folders() const;

  // An operation is about to walk path (every name from the tree's root,
  // after the view's redirection): when it reaches the key of installed
  // software, the packages are read the first time and read again when a
  // source changed; when it reaches another account's hive, that account's
  // folder is read the first time.
  void Reach(const std::vector<std::u16string_view>& path);
  // Starts the first read of the packages on threads of their own, for a
  // caller that will reach their key soon; nothing when they were read
  // already or the machine has no package source.
  void ReadPackagesAhead();
  // True for a key whose values are answered from the package databases.
  bool IsPackageKey(const RegKeyT* key) const;
  // The machine's hive files (or their folder) that exist but this account
  // may not read, as of the last look: the account sees none of their
  // values. Empty when every machine hive was read.
  std::vector<std::string> UnreadableMachineHives() const;
  // "<file>:<line>: <what>" of each hive that exists and could be opened
  // but did not read whole, as of the last look: the registry lacks its
  // keys (or its changes) and refuses writes to its folder.
  std::vector<std::string> DamagedHives() const;

 private:
  using StampT = HiveFilesC::StampT;
  using FileT = HiveFilesC::FileT;
  struct FolderT {
    std::string path;
    uint32_t folderMode = 0700;
    uint32_t fileMode = 0600;
    int lockFd = -1;
    bool writable = false;  // locked for the current write
    bool denied = false;    // exists, but this account may not enter or list it
    // The folder's own status when it was last listed, and whether that
    // listing still stands while the status is unchanged.
    StampT listed;
    bool listingHolds = false;
    // Another account's folder: the one hive it may hold, and the account
    // whose file-system identity (user, group, supplementary groups)
    // reaches it.
    std::u16string sid;
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::vector<uint32_t> groups;
    // Another account's folder that is not read as a whole, and why ("a
    // symbolic link, not followed"); empty when it is read. told: the
    // reason last named in a warning.
    std::string refused;
    std::string told;
    // Another account's folder whose lock that account held past the
    // wait: later writes do not wait for it again until it is taken.
    bool lockWaitedOut = false;
    // Another account's folder read already: it is not read again.
    bool read = false;
    // Another account's folder with a file that is no longer as it was
    // read: no write reaches it.
    bool changedSinceRead = false;
    // A folder this run neither reads nor writes (nor looks at), and why:
    // it, or a folder on the way to it, is not the account's (root's, for
    // the machine's folders in a run as root) or can be written by
    // another account ("'/var/lib/tessvale/registry' belongs to uid 1000,
    // not to root"), or, in a run as root, lies below another account's
    // FUSE mount. The way is judged from the file system's root for the
    // machine's folders, from the home for an account's own. Empty when
    // the folder is the account's own.
    std::string wayRefused;
  };
  // While it lives, this thread's file accesses are those of an account
  // folder's account: its user, group and supplementary groups (nothing
  // changes for any other folder, or in a process that is not root). Only
  // the calling thread's credentials change, and the destructor puts them
  // back, on every way out of the scope.
  class AsFolderAccountC {
   public:
    explicit AsFolderAccountC(const FolderT& folder);
    ~AsFolderAccountC();
    AsFolderAccountC(const AsFolderAccountC&) = delete;
    AsFolderAccountC& operator=(const AsFolderAccountC&) = delete;
    // False when the identity could not be taken: leave the folder alone.
    bool Ok() const { return ok_; }

   private:
    bool switched_ = false;
    bool ok_ = true;
    uint32_t previousUid_ = 0;
    uint32_t previousGid_ = 0;
    bool groupsSwitched_ = false;
    std::vector<gid_t> previousGroups_;
  };
  struct RootMapT;

  // An account's own folder of hives, below its home.
  static constexpr const char* kUserFolderBelowHome = "/.local/share/tessvale/registry";
  // Windows' limit on the depth of keys; it also bounds the recursion over
  // the tree that a hostile file could otherwise drive arbitrarily deep.
  static constexpr size_t kMaxDepth = 512;

  static FolderT Folder(HiveFolderT folder);
  static StampT StampOf(const struct stat& info);
  static bool StatRegularFile(const std::string& path, StampT* stamp);

  void UseFolders(std::vector<HiveFolderT> folders, uint32_t uid);
  void Initialise();
  void OpenLiveRoot();
  // Marks each folder of the run's own that is not its own (wayRefused)
  // and says so once: in a run as root, the machine's folders; in any
  // other account's, its own folder below its home.
  void RefuseFoldersNotOwn();
  void AddHardware();
  void LayerHardware();
  void InitialisePackages();
  void AnswerPackages();
  void LayerPackages();
  void DropPackageKey(RegKeyT* key);
  RegKeyT* Pin(std::u16string_view path);
  void RefreshFolder(size_t folder);
  // Lists the folder's hive files, marking which of them are present;
  // false when it cannot be listed.
  bool ListFolder(size_t folder);
  // The bytes each present file of another account's folder may be read
  // up to (by file index; 0: the file is left out, *why says why), the
  // folder's bound shared out in name order.
  std::vector<uint64_t> AccountFileBudgets(size_t folder, std::vector<std::string>* why);
  // Names in one warning each what of another account's folder is left
  // out and was not named yet.
  void TellLeftOut(size_t folder);
  // Reads the file, up to maxBytes.
  void LoadFile(int32_t id, uint64_t maxBytes);
  // Reads the open file fd once, up to maxBytes: its keys and values go
  // into the tree as they are read with apply, or are only checked
  // without. False with *failure ("<file>:<line>: <what>") when the file
  // does not read whole.
  bool ReadFile(int fd, int32_t id, bool apply, uint64_t maxBytes, std::string* failure,
                RegFileEncodingT* encoding);
  void UnloadFile(int32_t id);
  class FileApplierC;
  // The key a file's path starts from ("HKEY_LOCAL_MACHINE", "HKCU", ...);
  // false for a name that is no root.
  bool RootOf(std::string_view first, const std::u16string& currentUser, RootMapT* map) const;
  void RemoveContribution(RegKeyT* key, int32_t id);
  void AddFileValue(RegKeyT* key, std::u16string_view name, uint32_t type, std::string_view data,
                    int32_t id);
  void RemoveFileValue(RegKeyT* key, std::u16string_view name, int32_t id);
  void Unshadow(RegKeyT* key);
  bool Prune(RegKeyT* key);
  void Bury(std::unique_ptr<RegKeyT> key);
  int32_t TargetFile(RegKeyT* key);
  // The machine's own hive file in the machine's folder: what the store
  // writes below HKEY_LOCAL_MACHINE goes there.
  static constexpr const char* kMachineOwnFile = "HKLM.reg";
  bool UnderLocalMachine(const RegKeyT* key) const;
  bool IsMachineOwnFile(int32_t id) const;
  // The file of the hive HKEY_USERS\<hive>; kNoFile when it has none here.
  int32_t HiveFile(std::u16string_view hive);
  // Makes (when make) and locks a folder for the current write.
  void LockFolder(size_t index, bool make);
  // A change of the current write is about to reach file (kNoFile: a
  // value of no file): ERROR_SUCCESS when it may. Another account's folder
  // is locked for it then (made when missing), and refuses it where the
  // lock is not taken, a hive there did not read or the file is no longer
  // as it was read.
  int32_t MayChange(int32_t id);
  // Whether another account's file is on disk as the run read it (or
  // still missing, when it read none).
  bool AsRead(const FileT& file) const;
  // Reads the folder of another account's hive the first time an operation
  // reaches it.
  void OpenAccountHive(std::u16string_view sid);
  // The index of the open folder of that account's hive; -1 when none.
  int32_t AccountFolder(std::u16string_view sid) const;
  // A hive of HKEY_USERS that is another account's.
  bool IsOtherAccountsHive(std::u16string_view name) const;
  int32_t FileNamed(size_t folder, const std::string& name);
  // The files key's own contributions (with deep, its sub-keys' too) come
  // from.
  void FilesOf(RegKeyT* key, bool deep, std::set<int32_t>* ids) const;
  bool HasFixedKey(RegKeyT* key) const;
  class FileWriterC;
  int32_t SaveFile(int32_t id);
  void TakeBack(const std::set<int32_t>& ids);
  void Unlock();
  void EmitKeys(RegKeyT* key, int32_t id, std::string* path, FileWriterC* writer);
  std::string FilePath(const FileT& file) const;
  // Logs, once in the store's life, the first write refused for damage.
  void WarnOfRefusedWrite(size_t folder);

  const MachineI& machine_;
  std::unique_ptr<MachineI> ownedMachine_;
  bool is64Bit_ = true;
  std::string ansiPage_;  // iconv name of the ANSI code page; empty for UTF-8
  bool initialised_ = false;
  std::vector<FolderT> folders_;
  // The folder above the machine's hives in the live layout (every account
  // passes through it to read them); empty in a plain machine folder.
  std::string liveRoot_;
  size_t userFolder_ = 0;  // index of the acting user's folder, when there is one
  bool hasUserFolder_ = false;
  std::u16string userFolderSid_;
  // Live-shaped folders: other accounts' hives live below their homes.
  bool accountHives_ = false;
  uint32_t actingUid_ = 0;
  std::u16string actingSid_;
  HiveFilesC files_;
  HiveSaveGroupC saves_;
  // The names of every value of the tree; it outlives the keys below.
  RegNamePoolC names_;
  RegKeyT root_{&names_};
  RegKeyT empty_{&names_};
  RegKeyT* hklm_ = nullptr;
  RegKeyT* hku_ = nullptr;
  std::unordered_map<RegKeyT*, std::unique_ptr<RegKeyT>> graveyard_;
  // The machine's answers for each hardware key, in the order they are
  // laid under the files (a key's 64-bit copy before its 32-bit mirror).
  struct AnsweredT {
    RegKeyT* key = nullptr;
    std::vector<RegValueT> values;
    RegKeyT* mirrorOf = nullptr;  // the native key a 32-bit copy follows
  };
  std::vector<AnsweredT> answered_;
  struct PackagesT {
    PackageSourcesT sources;
    RegKeyT* key = nullptr;  // the native Uninstall key, when there are sources
    bool read = false;
    PackageStampT stamp;
    std::string rpmFolder;
    std::vector<RegKeyT*> keys;  // the answered sub-keys
    // The answers of sub-keys a file provides, kept for when it stops.
    std::unordered_map<RegKeyT*, std::vector<RegValueT>> hidden;
    uint64_t layered = 0;  // files_.Changes() when the keys were last laid
    // The first read, when it was started ahead (ReadPackagesAhead).
    std::unique_ptr<PackageReadAheadC> ahead;
  };
  PackagesT packages_;
};
