// StreamRegistryC: the process's table of event streams and its one event
// loop. Poll collects the sockets the streams want to wait on and waits,
// through the thread's message queue, for any of them or for a window
// message; then it hands the socket events to the streams. poll(2) has no
// limit on descriptors, so every stream that asks is waited for.
//
// Single-threaded by design: the thread that polls owns every stream.
#pragma once

#include <cstdint>

#include "os/process/ProcessStop.h"

class EventStreamC;
class NetIfC;

// Called through its first virtual operation: after the socket layer has
// started (initialise hook) or first in the last Terminate.
class StreamRegistryHookI {
 public:
  virtual ~StreamRegistryHookI() = default;
  virtual void Run() = 0;
};

class StreamRegistryC {
 public:
  // What Initialise waits before it restarts the socket layer within a
  // second of a Poll or Terminate, as the Windows socket layer needs.
  static constexpr int32_t kRestartDelayMs = 1000;

  StreamRegistryC() = delete;

  // Stores the poll interval (0: wait without limit) and, on the first call
  // of a pairing, takes netIf (null: a default one the registry owns) and
  // starts the socket layer. False when the socket layer does not start;
  // Terminate is owed all the same.
  static bool Initialise(int32_t pollIntervalMs, NetIfC* netIf);
  // The last one unregisters every stream (without deleting it), drops the
  // network interface and stops the socket layer.
  static void Terminate();
  // Frees the stream list and the poll lists, which otherwise stay
  // allocated for the next pairing; only between pairings (no stream
  // registered, no Poll running), as when the module that holds the
  // registry unloads.
  static void ReleaseTables();

  static void Add(EventStreamC* stream);
  static void Remove(EventStreamC* stream);
  static void AddActive();
  static void RemoveActive();

  // One round of the loop; true when any stream reported activity.
  static bool Poll();

  static void NotifyDeletePending(EventStreamC* stream);
  static void Clean();

  static int32_t GetTimeout();
  static uint32_t GetPollTime();
  static uint32_t Now();

  static void SetInitialiseHook(StreamRegistryHookI* hook) { initHook_ = hook; }
  static void SetTerminateHook(StreamRegistryHookI* hook) { termHook_ = hook; }
  // The delay of kRestartDelayMs; a user that re-initialises on every
  // attempt sets 0.
  static void SetRestartDelay(int32_t ms) { restartDelayMs_ = ms; }

  static uint32_t StreamCount() { return count_; }
  static int32_t ActiveCount() { return activeCount_; }
  static int32_t InitialiseCount() { return initCount_; }
  static int32_t PollDepth() { return depth_; }
  static NetIfC* NetIf() { return netIf_; }

  // The process-wide stop flag: every wait of the network stack that turns
  // the loop ends when it is set (a user pressed Cancel, the program ends),
  // and when the process was told to stop (a signal) or its user cancelled
  // the run.
  static void SetStopFlag(bool stop) { stop_ = stop; }
  static bool StopFlag() { return stop_ || ProcessWaitsEnd() || PastWaitsEnd(); }

  // A bound on every wait for a while, whatever the network's time-out
  // says: while an object lives, the stop flag reads as set once seconds
  // have passed (a short last question after a cancel, see the upload's
  // delivery rules). Bounds nest; the nearest holds.
  class WaitBoundC {
   public:
    explicit WaitBoundC(int32_t seconds);
    ~WaitBoundC();
    WaitBoundC(const WaitBoundC&) = delete;
    WaitBoundC& operator=(const WaitBoundC&) = delete;

   private:
    int64_t previous_;
  };
  // The poll interval given to Initialise (milliseconds, 0 = no limit).
  static int32_t PollInterval() { return pollIntervalMs_; }

 private:
  struct PollListT;
  static PollListT* ListForDepth(int32_t depth);

  // Whether the bound of the innermost WaitBoundC has passed.
  static bool PastWaitsEnd();

  static int64_t waitsEndMs_;  // steady milliseconds; 0: no bound
  static EventStreamC** streams_;
  static uint32_t count_;
  static int32_t capacity_;
  static int32_t activeCount_;
  static PollListT* lists_;  // one poll list per nesting depth
  static int32_t listCount_;
  static uint32_t rotatingStart_;
  static int32_t initCount_;
  static int32_t depth_;
  static uint32_t changes_;
  static uint32_t changesAtStart_;
  static EventStreamC* pending_;
  static NetIfC* netIf_;
  static bool ownsNetIf_;
  static int32_t pollIntervalMs_;
  static bool activity_;
  static uint32_t pollTime_;
  static StreamRegistryHookI* initHook_;
  static StreamRegistryHookI* termHook_;
  static int32_t restartDelayMs_;
  static bool stop_;
};

// The calling thread's last socket error as a status code: a positive
// error e is 0x80070000 | (e & 0xFFFF); 0 and negative values pass.
int32_t GetSocketErrorCode();
