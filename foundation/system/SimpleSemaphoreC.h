// Named cross-process locks: the program's single-instance lock and the
// package cache's lock.
//
// A lock is a named mutex or a named semaphore of the account (os/locks:
// flock'd files in the account's own lock folder, root's machine-wide);
// the factory picks the kind from the counts. The name goes into the
// global namespace ("Global\" before it) where the system has one; here
// every namespace is the one folder.
// Nothing exists in the system until the first Lock or TryLock, and a lock
// is held exactly while its handle is set.
//
// Lock waits as long as another holder keeps the lock, and keeps the
// thread's windows alive meanwhile: it runs the thread's message loop
// (os/msgqueue), so window procedures of the same thread may run inside
// Lock. A holder that ends, however it ends, releases the lock; the next
// waiter gets it. Nothing else is waited for: a lock whose folder or file
// cannot be made or opened (a read-only or full file system, no
// permission, something refused in its place) fails at once, posting the
// kind's error, and the os layer says which folder or file and why.
//
// The locks serialise processes and threads alike. A mutex is recursive
// for its owning thread across objects of the same name: Lock on a second
// object succeeds at once (TryLock does not), as on Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/text/StringC.h"

class LockDirectoryC;
class LockFileSetC;

class SimpleSemaphoreC {
 public:
  // A new lock owned by the caller: a mutex for the counts (0, 1), else a
  // semaphore with those counts (admitting maximumCount holders at once);
  // null when memory runs out. directory is where its files live; null
  // means the machine's lock folder (Platform().LockDirectory()). It is
  // borrowed and must outlive the lock.
  static SimpleSemaphoreC* Create(const StringC& name, int32_t initialCount, int32_t maximumCount,
                                  LockDirectoryC* directory = nullptr);

  virtual ~SimpleSemaphoreC();
  // True when the lock is held on return; waits as long as another holder
  // keeps it. False at once when its folder or file cannot be had; the
  // last error then says why (ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT,
  // ERROR_DISK_FULL, ERROR_INVALID_HANDLE, ...).
  virtual bool Lock() = 0;
  // Releases a held lock; true in every case.
  virtual bool Unlock() = 0;
  // True when the lock could be taken without waiting.
  virtual bool TryLock();

  const StringC& GetName() const { return name_; }
  // The file of the lock in the lock folder, as its last Lock or TryLock
  // met it (empty before, or when no file could be opened): for messages.
  const std::string& GetPath() const { return path_; }
  int32_t GetInitialCount() const { return initialCount_; }
  int32_t GetMaximumCount() const { return maximumCount_; }

  // Returns 0 and sets *flag when the system has a global namespace for
  // named objects (an NT-family system of version 5 or later); 0x80004003
  // for a null flag.
  [[nodiscard]] static int32_t SupportsGlobalNamespace(bool* flag);

  // Waits for the object behind handle, pumping the thread's messages,
  // until it is held: returns kWaitObject0 then, or kWaitFailed (the last
  // error tells why) when the wait itself fails. No overall time-out.
  [[nodiscard]] static uint32_t WaitHandlePumping(LockFileSetC* handle);

  // Test seams. The pause before a new attempt when a wait for another
  // holder could not start (800 to 1199 ms); null restores the real
  // sleep. Returns the previous.
  using RetrySleepT = void (*)(uint32_t milliseconds);
  static RetrySleepT SetRetrySleep(RetrySleepT sleep);
  // The longest a wait sleeps before it looks at the lock again when no
  // release was seen (100 ms); returns the previous value.
  static uint32_t SetPollInterval(uint32_t milliseconds);

 protected:
  SimpleSemaphoreC(const StringC& name, int32_t initialCount, int32_t maximumCount,
                   LockDirectoryC* directory);
  SimpleSemaphoreC(const SimpleSemaphoreC&) = delete;
  SimpleSemaphoreC& operator=(const SimpleSemaphoreC&) = delete;

  // The shared steps of both kinds' Acquire.
  bool AcquireObject(bool isMutex, bool wait, std::unique_ptr<LockFileSetC>* handle);
  // Releases a held handle; true.
  static bool ReleaseObject(std::unique_ptr<LockFileSetC>* handle);

  StringC name_;
  int32_t initialCount_;
  int32_t maximumCount_;
  LockDirectoryC* directory_;
  std::string path_;
};

// A named semaphore.
class MSWSimpleSemaphoreC : public SimpleSemaphoreC {
 public:
  MSWSimpleSemaphoreC(const StringC& name, int32_t initialCount, int32_t maximumCount,
                      LockDirectoryC* directory = nullptr);
  ~MSWSimpleSemaphoreC() override;
  bool Lock() override { return Acquire(true); }
  bool Unlock() override;
  bool TryLock() override { return Acquire(false); }
  bool Acquire(bool wait);

 private:
  std::unique_ptr<LockFileSetC> handle_;
};

// A named mutex (counts 0 and 1).
class MSWSimpleMutexC : public SimpleSemaphoreC {
 public:
  explicit MSWSimpleMutexC(const StringC& name, LockDirectoryC* directory = nullptr);
  ~MSWSimpleMutexC() override;
  bool Lock() override { return Acquire(true); }
  bool Unlock() override;
  bool TryLock() override { return Acquire(false); }
  bool Acquire(bool wait);

 private:
  std::unique_ptr<LockFileSetC> handle_;
};
