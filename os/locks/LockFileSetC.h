// A named mutex or semaphore as flock(2) locks on files of the lock folder.
//
// A mutex is one file, a semaphore of N counts N slot files; holding the
// object means holding an exclusive flock on one of its files. The lock
// folder is the account's own (LockDirectoryC), and so must every file of
// an object be: opened read-only with O_NOFOLLOW and O_NONBLOCK (flock
// needs no write access, and a FIFO must not block the open), made with
// mode 0600 when missing and never removed. What stands under an object's
// file name and is not a plain file of the account (a link, a FIFO, a
// folder, another account's file) is refused with an error message naming
// the path, never used; a file of the account that others may open is
// closed to them first. The kernel drops a flock when the last descriptor
// of its open file goes, so a holder that dies releases the object (what
// Windows calls an abandoned mutex).
//
// flock locks belong to an open file, not to a thread, so two objects of
// one process exclude each other like two processes do. A mutex that this
// thread already holds through another object is taken again at once by
// TryAcquire, as a Windows mutex is recursive for its owning thread; the
// file stays locked until the last of those objects lets go.
//
// An object without a name (empty, or only "Global\" or "Local\") has no
// file: as on Windows it is the process's own, a new object each time it is
// opened, held by its opener at once and never met by anyone else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/locks/LockFileName.h"

class LockDirectoryC;

class LockFileSetC {
 public:
  static constexpr int32_t kMaxSlots = 64;

  // Opens the object's files in directory and takes a free slot when one
  // is free. name may carry the "Global\" or "Local\" prefix. Returns:
  // - 0: held; *out is the object;
  // - ERROR_ALREADY_EXISTS (183): open, but every slot is held (also by
  //   this thread through another object); *out is the object;
  // - ERROR_ACCESS_DENIED (5): no file could be opened for lack of rights;
  // - ERROR_INVALID_HANDLE (6): a file of the object, or the lock folder,
  //   is refused: a link, not a plain file (folder), or another account's
  //   (the name belongs to something else); an error message names it;
  // - ERROR_PATH_NOT_FOUND (3): the lock folder is missing;
  // - ERROR_INVALID_PARAMETER (87): slots outside 1 to kMaxSlots;
  // - another Win32 error from the file system (ERROR_WRITE_PROTECT on a
  //   read-only one, ERROR_DISK_FULL).
  // *out is null on every failure. Only ERROR_ALREADY_EXISTS is another
  // holder's doing; a folder or file that cannot be made, opened or used
  // is said in an error message that names it and the system's reason
  // ("The lock file '...' cannot be made: Read-only file system"), and no
  // wait ends it.
  static uint32_t Open(LockDirectoryC& directory, LockKindE kind, std::string_view name,
                       int32_t slots, std::unique_ptr<LockFileSetC>* out);

  // Releases the slot held.
  ~LockFileSetC();
  LockFileSetC(const LockFileSetC&) = delete;
  LockFileSetC& operator=(const LockFileSetC&) = delete;

  bool IsHeld() const { return held_ != nullptr || unnamed_; }
  // One attempt without waiting; true when held on return.
  bool TryAcquire();

  // A descriptor that turns readable when one of the object's files is
  // closed by someone (a holder letting go or dying), for a waiter to add
  // to its wait; TryAcquire tells whether it could take it. -1 when none
  // can be made (the waiter then tries at intervals). Ask for it before
  // the last TryAcquire that precedes the wait, so no release is missed.
  int WakeFd();
  // Reads the events WakeFd holds, before the next wait.
  void ClearWake();

  // The path of the object's first file (for messages).
  const std::string& Path() const { return paths_.front(); }

  // A locked file (internal; public for the process-wide table of them).
  struct HeldFileT;

 private:
  explicit LockFileSetC(LockKindE kind) : kind_(kind) {}
  // The mutex held by this thread through another object.
  bool TakeRecursive();
  // An exclusive lock on the first free slot file.
  bool LockFreeSlot();
  // Closes what only a waiter needs.
  void DropWaiting();

  LockKindE kind_;
  std::vector<int> fds_;  // open slot files not held; -1 once given up
  std::vector<std::string> paths_;
  std::shared_ptr<HeldFileT> held_;
  int inotify_ = -1;
  bool inotifyFailed_ = false;
  bool unnamed_ = false;  // no file: the process's own object
};
