// The folder that holds the files of the named mutexes and semaphores.
//
// Each account keeps its locks in a folder only it can write, so no other
// account can hold, squat or plant a lock of its runs, and none can stop
// them by taking a folder's name first:
// - root's are in /run/tessvale (made with mode 0755; files 0600), used
//   only while /run is root's and closed to other accounts' writes; a
//   machine folder uses <folder>/run/tessvale, or the folder its
//   machine.ini names in [folders] lock (the same check on the folder that
//   holds it), so tests never touch the real /run;
// - any other account's are in "locks" below its own state folder
//   (.local/state/tessvale in its home in the password database,
//   whatever its session, HOME and XDG settings say:
//   os/paths/AccountFolders.h; a machine folder's temp), mode 0700. An
//   account without a home of its own has none: that is refused with a
//   message that says what to set.
// A root run and a run of another account therefore never exclude each
// other; each account's own runs do, a desktop session's and a cron job's
// alike.
//
// The folder found there must be a folder (not a link) of the account.
// Anything else is refused, with an error message naming the path and
// what is wrong, and never used. A folder of the account that others may
// write in (as an earlier version made it, 1777) is closed to them before
// use; the files in it are checked one by one (LockFileSetC).
//
// A folder that cannot be made or written for a reason of its file system
// (read-only, full, no permission) is said (os/diagnostics) with the
// system's reason: "The lock folder '...' cannot be written: Read-only
// file system". No lock can be taken there, and none is waited for; root's
// machine-wide folder gives way to its private one first.
//
// When root's folder cannot be made, or its parent is not closed to other
// accounts, or it is refused (another account's folder, a link; one that
// holds what is not root's plain file, left while it was open), root's
// locks are in "locks" below its private temporary folder
// (/var/lib/tessvale/temp; a machine folder's temp), the same folder at
// every run, and the object records why, for its caller to trace; a
// refusal is also said (os/diagnostics). A folder of an earlier version at
// another place (/run/lock/tessvale) is left alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class MachineI;

// Why the machine's lock folder was not used.
struct LockFallbackT {
  std::string wanted;         // the machine's folder
  uint32_t error = 0;         // the Win32 error that ruled it out
  std::string why;            // what ruled it out, when more than the error says
  std::string privateFolder;  // the account's folder, empty when unknown
  uint32_t privateError = 0;  // 0 when the private folder is in use
};

class LockDirectoryC {
 public:
  // The lock folder of the process's account on machine; the machine must
  // outlive this object.
  explicit LockDirectoryC(const MachineI& machine);
  // Exactly folder (made when missing), checked as above, without fallback.
  explicit LockDirectoryC(std::string folder);

  // The folder to use, made when missing. Returns 0, or the Win32 error
  // that makes it unusable: ERROR_PATH_NOT_FOUND (3) when a parent is
  // missing or not a folder, ERROR_ACCESS_DENIED (5) when the account may
  // not make or write it, ERROR_INVALID_HANDLE (6) when it is refused (a
  // link, not a folder, another account's; no folder at all for an
  // account without a home of its own), the file system's error as a
  // Win32 error otherwise (ERROR_WRITE_PROTECT (19) on a read-only file
  // system, ERROR_DISK_FULL (112)). An error message names the folder and
  // says why; it is resolved, and said, once until Reset.
  uint32_t Resolve(std::string* folder);
  // Forgets the resolved folder (it vanished); the next Resolve looks again.
  void Reset();
  // True when the machine's folder was unusable and the private one is used.
  bool IsFallback();
  // The reason of a fallback (or of a failure of both folders), once: the
  // first call after the folder was resolved that way returns it, later
  // calls nothing, so the caller traces it once.
  std::optional<LockFallbackT> TakeFallbackNote();

 private:
  uint32_t ResolveLocked();
  // The account's private folder: "locks" below its state folder (root's
  // and a machine folder's: its temporary folder). *folder is empty when
  // the account has no place for one; *problem and *failure as
  // EnsureLockDirectory sets them.
  uint32_t PrivateFolder(std::string* folder, std::string* problem, std::string* failure) const;

  const MachineI* machine_ = nullptr;
  std::string wanted_;
  std::mutex mutex_;
  bool resolved_ = false;
  uint32_t error_ = 0;
  std::string folder_;
  bool fallback_ = false;
  std::optional<LockFallbackT> note_;
};

// The mode of a lock folder that is not below a private folder: 0755 for
// root's (its locks are machine-wide and anyone may look), 0700 for any
// other account's.
mode_t LockFolderMode();

// Makes folder a lock folder of the process's account with mode, or checks
// the one there. Returns 0, or the Win32 error: ERROR_PATH_NOT_FOUND when
// the parent is missing or not a folder, ERROR_ACCESS_DENIED when the
// account may not make or write it, ERROR_INVALID_HANDLE when what is
// there is refused (*problem then says why, for a message that names the
// path), the file system's error otherwise (a read-only file system, no
// room). For every error but a refusal, *failure (when given) says what
// failed and the system's reason: "cannot be written: Read-only file
// system". A folder of the account that group or others may write in is
// given mode.
uint32_t EnsureLockDirectory(const std::string& folder, mode_t mode, std::string* problem,
                             std::string* failure = nullptr);
