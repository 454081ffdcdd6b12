// Atomic word operations, thread identifiers and the spin locks that guard
// lazy creation and short sections in the common library.
//
// The spin locks hold the owner's thread identifier in one 32-bit word (0 is
// free). They wait by spinning on a multiprocessor and by one-millisecond
// sleeps otherwise, so they suit only short sections.
#pragma once

#include <cstdint>

// Stores value and returns the previous value of *word.
void* AtomicExchange(void** word, void* value);
// Locked add of +1 or -1; returns the new value.
int32_t AtomicIncrement(int32_t* word);
int32_t AtomicDecrement(int32_t* word);
// Stores value when *word equals expected; returns the previous value.
int32_t AtomicCompareExchange(int32_t* word, int32_t value, int32_t expected);
// A plain read of one aligned word.
void* AtomicLoad(void** word);

// Sleeps ms milliseconds; 0 sleeps one millisecond.
void SleepMilliseconds(unsigned ms);

// The calling thread's identifier (never 0).
uint32_t CurrentThreadId();

// Number of processors, read once when a spin lock first has to wait.
uint32_t SpinProcessorCount();
void ResetSpinProcessorCount();

class SpinLockC {
 public:
  SpinLockC() = default;
  SpinLockC(const SpinLockC&) = delete;
  SpinLockC& operator=(const SpinLockC&) = delete;

  void Lock() { LockAs(CurrentThreadId()); }
  // Waits until the word can be changed from 0 to owner. Not re-entrant.
  void LockAs(uint32_t owner);
  // Frees the lock when the calling thread owns it; otherwise changes nothing.
  void Unlock();
  uint32_t Owner() const;
  void SetFree();

 protected:
  uint32_t owner_ = 0;
};

class RecursiveSpinLockC {
 public:
  RecursiveSpinLockC() = default;
  RecursiveSpinLockC(const RecursiveSpinLockC&) = delete;
  RecursiveSpinLockC& operator=(const RecursiveSpinLockC&) = delete;

  void Lock();
  void Unlock();
  void SetFree();

 private:
  SpinLockC lock_;
  uint32_t count_ = 0;  // read and written by the owner only
};

// Scoped holder for either lock type.
template <typename LockT>
class LockGuardM {
 public:
  explicit LockGuardM(LockT& lock) : lock_(lock) { lock_.Lock(); }
  ~LockGuardM() { lock_.Unlock(); }
  LockGuardM(const LockGuardM&) = delete;
  LockGuardM& operator=(const LockGuardM&) = delete;

 private:
  LockT& lock_;
};
