// The folder that holds the files of the named mutexes and semaphores.
//
// The live machine uses /run/lock/tessvale, shared by every account: a
// folder of mode 1777 (like /tmp) made on first use, in which each account
// can make lock files and nobody can remove another's. A machine folder
// uses <folder>/run/lock/tessvale, or the folder its machine.ini names in
// [folders] lock, so tests never touch the real /run/lock.
//
// When that folder cannot be used (/run/lock missing or read-only, or a
// folder there that others could tamper with) locks fall back to a
// private folder of the account (mode 0700, below its temporary folder),
// and the object records why, for its caller to trace: locks then still serialise the account's own
// processes, never through a loose path in a shared /tmp.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class MachineI;

// Why the machine's lock folder was not used.
struct LockFallbackT {
  std::string wanted;         // the machine's folder
  uint32_t error = 0;         // the Win32 error that ruled it out
  std::string privateFolder;  // the account's folder, empty when unknown
  uint32_t privateError = 0;  // 0 when the private folder is in use
};

class LockDirectoryC {
 public:
  // The machine's lock folder; the machine must outlive this object.
  explicit LockDirectoryC(const MachineI& machine);
  // Exactly folder (made with mode 1777 when missing), without fallback.
  explicit LockDirectoryC(std::string folder);

  // The folder to use, made when missing. Returns 0, or the Win32 error
  // that makes it unusable (ERROR_PATH_NOT_FOUND when a parent is missing
  // or not a folder, ERROR_ACCESS_DENIED when it cannot be written).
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

  const MachineI* machine_ = nullptr;
  std::string wanted_;
  std::mutex mutex_;
  bool resolved_ = false;
  uint32_t error_ = 0;
  std::string folder_;
  bool fallback_ = false;
  std::optional<LockFallbackT> note_;
};

// Makes folder a shared lock folder or checks the one there. Returns 0, or
// the Win32 error: ERROR_PATH_NOT_FOUND when the parent is missing or the
// name is not a folder, ERROR_ACCESS_DENIED when it is a link, cannot be
// written, or others may write in it without the sticky bit.
uint32_t EnsureSharedLockDirectory(const std::string& folder);
