// The folders where a run of the process's account keeps its own files on
// the live machine: the same folder at every run, below a folder no other
// account can make entries in, so nobody can take its name first.
//
// - Root's temporary folder (its log among its files) is
//   /var/lib/tessvale/temp (0700), below the agent's live root, which only
//   root can write in, on a file system that outlives a boot. Its locks
//   are os/locks' business (/run/tessvale).
// - Any other account's temporary and state folders are
//   $XDG_RUNTIME_DIR/tessvale when that runtime folder is the account's own
//   and private (0700). Otherwise the temporary folder is tessvale in the
//   account's cache folder ($XDG_CACHE_HOME, else ~/.cache) and the state
//   folder (its locks) tessvale in its state folder ($XDG_STATE_HOME, else
//   ~/.local/state).
// - The account's home is $HOME where that names a folder of the account,
//   else its entry in the password database: a run that inherited another
//   account's HOME (sudo -E, su -m) never takes that account's folders for
//   its own.
//
// Each folder on the way there (the home, .cache, .local, .local/state, the
// live root) must be the account's and closed to other accounts' writes;
// the missing ones are made (0700; the live root 0755). The tessvale folder
// itself is made 0700 and refused when it is a link, another account's or
// open to others (os/paths/PrivateDirectory.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

enum class AccountFolderE {
  kTemp,   // temporary files and the log
  kState,  // what lasts between runs of the account: its named locks
};

// The account database's entry of uid: its name, its group and its home
// (empty unless the entry names an absolute one). False when uid has no
// entry.
struct AccountEntryT {
  std::string name;
  gid_t gid = 0;
  std::string home;
};
bool LookUpAccount(uid_t uid, AccountEntryT* entry);

// True when path is a folder owned by the effective uid, itself no link.
bool IsOwnFolder(const std::string& path);

// The home of the process's account: $HOME where it names a folder owned
// by the effective uid that is itself no link, else the password
// database's home for that uid; empty when there is neither.
std::string OwnHomeFolder();

// True when HOME and each of XDG_CONFIG_HOME, XDG_CACHE_HOME and
// XDG_DATA_HOME is unset or names a folder owned by the effective uid: a
// library that reads settings of the home and writes caches below it may
// then be left to take them from the environment.
bool HomeSettingsAreOwn();

// The account's live folder of the kind, made when missing (root has one,
// its temporary folder, for both kinds). Returns 0 with *folder set.
// Otherwise the Win32 error, and *problem says why: when the folder itself
// is refused (or root's live root is not closed to other accounts),
// *folder names it and *problem says what is wrong ("is a symbolic
// link"); when an account other than root has no place for one at all (no
// usable home, a folder on the way of another account or open to others),
// *folder is empty and *problem is a whole sentence that names the folder
// at fault and what to set.
uint32_t LiveAccountFolder(AccountFolderE kind, std::string* folder, std::string* problem);
