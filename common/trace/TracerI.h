// The tracer faces handed out by getTracer and getTraceController, and the
// consumers that receive its messages. Code names a trace variable
// ("Communication/Condition") at each trace point; a message is written
// only when that variable is switched on. The order of the virtual
// operations is shared by every deliverable and only ever appended to.
//
// A trace statement keeps a cache slot (null until the first call); the
// tracer stores in it the address of the variable's TraceValuesT, whose
// first field is the enable word, so later calls read the word directly.
// Variables are never removed, so the address stays valid for the life of
// the tracer.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "common/text/ArgListC.h"

class TraceConsumerI;
class TraceDefaultConsumerI;

// The part of a trace variable that callers may hold a pointer to.
struct TraceValuesT {
  uint32_t enable;        // bit i: consumer i receives this variable's messages
  uint32_t enabledMask;   // consumers for which it was switched on explicitly
  uint32_t explicitMask;  // consumers for which it was set explicitly, on or off
  int16_t level;          // 0 to 9
  int32_t counter;        // kept by AddToCounter
  int64_t timerTotal;     // accumulated timer time in clock ticks
  int64_t timerStart;     // clock reading of the running timer; 0 when none runs
};

class TracerI {
 public:
  // Keeps the program name and the extra text (when not null), stores the
  // process id and, when configFile is not null, has the default consumer
  // read that configuration file. Returns 0; a missing file is ignored.
  [[nodiscard]] virtual int32_t Initialize(const char* programName, const char* configFile,
                                           const char* extraText) = 0;
  virtual void* Reserved1() = 0;  // no caller; answers null
  virtual TraceDefaultConsumerI* GetDefaultConsumer() = 0;
  virtual void Reserved2() = 0;  // no caller; does nothing
  // The variable's enable word (0 when off or when it cannot be
  // registered); an empty cache receives the address of its values.
  virtual uint32_t GetLevel(const char* name, int** cache) = 0;
  // False when cache is null or the variable is off; otherwise the message
  // goes to every consumer the variable is on for, and the result is true.
  virtual bool Print(const char* name, int** cache, const char* format, ArgListC args) = 0;
  // True, with the indentation one deeper, when the variable is on.
  virtual bool Enter(const char* name, int** cache) = 0;
  // One level shallower, unconditionally (after an Enter that returned true).
  virtual void Leave() = 0;
  virtual bool AddToCounter(const char* name, TraceValuesT** cache, long delta) = 0;
  virtual bool SubtractFromCounter(const char* name, TraceValuesT** cache, long delta) = 0;
  virtual bool StartTimer(const char* name, TraceValuesT** cache) = 0;
  // Nothing unless the cache was filled by StartTimer and a timer runs.
  virtual void StopTimer(const char* name, TraceValuesT** cache) = 0;
  // Each non-null output receives the counter, the timer total and the
  // clock's ticks per second.
  virtual bool QueryCounter(const char* name, TraceValuesT** cache, long* count, int64_t* total,
                            int64_t* frequency) = 0;

 protected:
  ~TracerI() = default;
};

// The older face: the first twelve operations of TracerI in the same order,
// with PrintV taking C variable arguments (typed by the format, read as
// "system-8" text) in place of Print.
class TracerV1I {
 public:
  [[nodiscard]] virtual int32_t Initialize(const char* programName, const char* configFile,
                                           const char* extraText) = 0;
  virtual void* Reserved1() = 0;
  virtual TraceDefaultConsumerI* GetDefaultConsumer() = 0;
  virtual void Reserved2() = 0;
  virtual uint32_t GetLevel(const char* name, int** cache) = 0;
  virtual bool PrintV(const char* name, int** cache, const char* format, va_list args) = 0;
  virtual bool Enter(const char* name, int** cache) = 0;
  virtual void Leave() = 0;
  virtual bool AddToCounter(const char* name, TraceValuesT** cache, long delta) = 0;
  virtual bool SubtractFromCounter(const char* name, TraceValuesT** cache, long delta) = 0;
  virtual bool StartTimer(const char* name, TraceValuesT** cache) = 0;
  virtual void StopTimer(const char* name, TraceValuesT** cache) = 0;

 protected:
  ~TracerV1I() = default;
};

// The controller of the process's tracer: its variables and consumers.
// Every operation returns 0 or a failure status of the tracer's set
// (0xE015xxxx).
class TraceControllerI {
 public:
  // 0xE0150002 when all 32 consumer entries are taken.
  [[nodiscard]] virtual int32_t AddConsumer(TraceConsumerI* consumer, int32_t reserved,
                                            int32_t level) = 0;
  // 0xE0150003 (here and below) when the consumer is not registered.
  [[nodiscard]] virtual int32_t RemoveConsumer(TraceConsumerI* consumer) = 0;
  [[nodiscard]] virtual int32_t SetConsumerLevel(TraceConsumerI* consumer, int32_t level) = 0;
  [[nodiscard]] virtual int32_t EnableVariable(TraceConsumerI* consumer, const char* name) = 0;
  [[nodiscard]] virtual int32_t DisableVariable(TraceConsumerI* consumer, const char* name) = 0;
  // The variable inherits from its parent again.
  [[nodiscard]] virtual int32_t ResetVariable(TraceConsumerI* consumer, const char* name) = 0;
  [[nodiscard]] virtual int32_t FindVariable(const char* name, TraceValuesT** values) = 0;
  [[nodiscard]] virtual int32_t SetVariableAttributes(const char* name,
                                                      const TraceValuesT* values) = 0;
  [[nodiscard]] virtual int32_t GetChildCount(const char* name, int32_t* count) = 0;
  // 0xE0150004 for a null result pointer, an unknown name or a bad index.
  [[nodiscard]] virtual int32_t GetChild(const char* name, int32_t index,
                                         const char** childName) = 0;
  [[nodiscard]] virtual int32_t GetTime(int64_t* now) = 0;
  [[nodiscard]] virtual int32_t GetTimeFrequency(int64_t* ticksPerSecond) = 0;
  [[nodiscard]] virtual int32_t GetProgramName(const char** name) = 0;
  [[nodiscard]] virtual int32_t GetProcessId(int32_t* id) = 0;
  [[nodiscard]] virtual int32_t GetExtraText(const char** text) = 0;

 protected:
  ~TraceControllerI() = default;
};

// A receiver of trace messages. A failure status from WriteMessage makes
// the controller remove the consumer.
class TraceConsumerI {
 public:
  [[nodiscard]] virtual int32_t WriteMessage(const char* name, int32_t indentation,
                                             const char* format, ArgListC args) = 0;
  // A counter or timer of the variable changed.
  virtual void NotifyCounter(const char* name, int32_t indentation) = 0;
  // A new variable was registered (the name as the caller passed it).
  virtual void VariableRegistered(const char* name) = 0;

 protected:
  ~TraceConsumerI() = default;
};

// The consumer made with the tracer, with the options of the trace
// configuration file. Each setter stores its value and returns 0.
class TraceDefaultConsumerI : public TraceConsumerI {
 public:
  // 0xE0150006 for an unknown key.
  [[nodiscard]] virtual int32_t SetOption(const char* key, const char* value) = 0;
  [[nodiscard]] virtual int32_t SetTimestamp(bool on) = 0;
  [[nodiscard]] virtual int32_t SetTimeDeltas(bool on) = 0;
  [[nodiscard]] virtual int32_t SetTraceTimers(bool on) = 0;
  [[nodiscard]] virtual int32_t SetTraceCounters(bool on) = 0;
  [[nodiscard]] virtual int32_t SetFileName(const char* pattern) = 0;
  [[nodiscard]] virtual int32_t SetFlushFrequency(int32_t lines) = 0;
  [[nodiscard]] virtual int32_t SetMaxIndent(int32_t indent) = 0;
  [[nodiscard]] virtual int32_t SetMaxDetail(int32_t detail) = 0;

 protected:
  ~TraceDefaultConsumerI() = default;
};
