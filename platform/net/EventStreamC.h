// The event core of the network library.
//
// EventStreamC is the base of everything that waits for something (a
// socket, a host-name lookup, a protocol exchange); StreamWatcherC is the
// object that hears about a stream's events. Events are bits of a 32-bit
// mask (kStreamEvent*); bits the core does not name are free for derived
// streams. Events reach watchers synchronously, on the thread that polls
// the stream registry (StreamRegistryC).
#pragma once

#include <cstdint>

#include "common/text/ArgListC.h"

class EventStreamC;
class TraceVarRefC;

constexpr int32_t kStreamEventReadable = 0x2;
constexpr int32_t kStreamEventWritable = 0x4;
constexpr int32_t kStreamEventException = 0x8;
constexpr int32_t kStreamEventStatus = 0x10;  // value: the status code, 0 for success
constexpr int32_t kStreamEventDeleting = 0x80;
// A stream wanting one of these takes part in the socket wait.
constexpr int32_t kStreamSocketEvents = 0xE;

// SetParam code of the time-out switch.
constexpr int32_t kStreamParamTimeout = 15;

// What PollOrFd answers besides a socket.
constexpr int kPollNothing = -1;
constexpr int kPollAgain = -2;  // something happened: the loop must not block

class StreamWatcherC {
 public:
  virtual ~StreamWatcherC() = default;
  // An event of stream.
  virtual void Notify(EventStreamC* stream, int event, long value) = 0;
  // The events this watcher wants from stream.
  virtual int GetWatchMask(EventStreamC* stream) = 0;
};

class EventStreamC {
 public:
  // A new stream is active (it counts in the registry's active streams);
  // derived streams that should not count turn it off.
  explicit EventStreamC(StreamWatcherC* watcher);
  EventStreamC(const EventStreamC&) = delete;
  EventStreamC& operator=(const EventStreamC&) = delete;
  // Tells the watcher of the deletion (0x80, once) and turns the stream
  // inactive. It does not leave the registry's table: classes that added
  // themselves remove themselves.
  virtual ~EventStreamC();

  virtual int32_t GetError();
  // The watcher's mask for this stream; 0 without a watcher.
  virtual int GetEventMask();
  // The socket to wait on for mask, kPollNothing, or kPollAgain.
  virtual int PollOrFd(int mask);
  virtual int GetParamCount(int code);
  virtual const char* GetParam(int code, int index);
  // Code 15 switches the time-out on (value "True", any case; the time-out
  // restarts) or off (anything else, null included) and returns true; other
  // codes return false and change nothing.
  virtual bool SetParam(int code, const char* value);
  // Counts the stream in or out of the registry's active streams.
  virtual void SetActive(bool active);
  virtual void MarkReadable();
  virtual void MarkWritable();
  // Delivers an event the watcher wants; deletes the stream afterwards
  // when it was destroyed inside its own outermost notification.
  virtual void Notify(int event, long value);
  // Stops pending work.
  virtual void Cancel();

  // Cancels, forgets the watcher and deletes the stream: after the
  // outermost Poll when a Poll runs, after its notification when inside
  // one, else at once.
  void Destroy();
  // Tells the watcher of the deletion once, when it wants 0x80.
  void NotifyDeleting();
  // Stores code and tells the watcher (0x10) when it wants that.
  void SetError(int32_t code);
  void RestartTimeout();
  // True when the time-out is on, and more than the network interface's
  // time-out has passed between its start and the latest Poll.
  bool TimedOut();

  StreamWatcherC* Watcher() const { return watcher_; }
  void SetWatcher(StreamWatcherC* watcher) { watcher_ = watcher; }
  bool IsActive() const { return active_; }
  bool IsTimeoutOn() const { return timeoutOn_; }

 protected:
  StreamWatcherC* watcher_;
  int32_t error_ = 0;
  bool inNotify_ = false;
  bool deletePending_ = false;
  bool deletingTold_ = false;
  bool active_ = false;
  bool timeoutOn_ = false;

 private:
  friend class StreamRegistryC;
  EventStreamC* nextPending_ = nullptr;
  uint32_t timeoutStart_ = 0;
};

// Writes a trace line of the network library: only when var and the
// library's own variable ("Communication/Network/Library") are both on.
void NetLibTrace(const TraceVarRefC& var, const char* format, ArgListC args);
