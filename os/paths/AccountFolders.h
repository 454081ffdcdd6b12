// The folders where a run of the process's account keeps its own files on
// the live machine: the same folder at every run, below a folder no other
// account can make entries in, so nobody can take its name first.
//
// - Root's temporary folder (its log among its files) is
//   /var/lib/tessvale/temp (0700), below the agent's live root, on a file
//   system that outlives a boot. The live root and every folder on the way
//   to it must be root's and closed to other accounts' writes; where they
//   are not, or the live root cannot be made (a read-only /var/lib), root
//   has no temporary folder. Its locks are os/locks' business
//   (/run/tessvale).
// - Any other account's temporary folder is $XDG_RUNTIME_DIR/tessvale when
//   that runtime folder is the account's own and private (0700), else
//   tessvale in its cache folder ($XDG_CACHE_HOME, else ~/.cache). Its
//   state folder (its locks and run-name mark) is .local/state/tessvale
//   in its home in the password database, whatever the session, $HOME
//   and $XDG_STATE_HOME say (a desktop session sets XDG_STATE_HOME, cron
//   does not; a script, a service or sudo -u may set HOME to another
//   folder of the account): every run of one account meets there. Only
//   where the database names no home of the account's own (none, one
//   that is missing, another account's or open to others) does the home
//   below take its place.
// - The account's home is $HOME where that names a folder of the account,
//   else its entry in the password database: a run that inherited another
//   account's HOME (sudo -E, su -m) never takes that account's folders for
//   its own. An XDG folder is taken by the same rule, and must be closed
//   to other accounts' writes too: one that is not is passed over for the
//   home's default, with one warning (os/diagnostics).
//
// - Its own data (its hive, its application data) are in
//   ~/.local/share/tessvale, which no setting moves.
//
// Each folder on the way there (the home, .cache, .local, .local/state,
// .local/share, the live root) must be the account's and closed to other
// accounts' writes; a
// folder its group may write in is closed where that group has no other
// member (a user-private group), as the accounts' group database says. The
// missing ones are made (0700; the live root 0755). The tessvale folder
// itself is made 0700 and refused when it is a link, another account's or
// open to others (os/paths/PrivateDirectory.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

class MachineI;

enum class AccountFolderE {
  kTemp,   // temporary files and the log
  kState,  // what lasts between runs of the account: its named locks
  // Its own data: its registry hive and application data
  // (~/.local/share/tessvale; root's are below the live root).
  kData,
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
// its temporary folder, for every kind); accounts is the machine whose
// account and group databases decide who else may write a folder.
// Returns 0 with *folder set. Otherwise the Win32 error, and *problem says
// why: when the folder itself is refused, *folder names it and *problem
// says what is wrong ("is a symbolic link"); when the account has no place
// for one at all (no usable home, a folder on the way of another account
// or open to others; root's live root not its own or not to be made),
// *folder is empty and *problem is a whole sentence that names the folder
// at fault and what to do.
uint32_t LiveAccountFolder(const MachineI& accounts, AccountFolderE kind, std::string* folder,
                           std::string* problem);
