// The tracer faces handed out by getTracer and getTraceController. Code
// names a trace variable ("Communication/Condition") at each trace point;
// a message is written only when that variable is switched on. The order of
// the virtual operations is shared by every deliverable.
#pragma once

#include <cstdarg>
#include <cstdint>

class ArgListC;
class TraceConsumerI;
class TraceDefaultConsumerI;

// The part of a trace variable that callers may hold a pointer to.
struct TraceValuesT {
  uint32_t enable;        // bit i: consumer i receives this variable's messages
  uint32_t enabledMask;   // consumers switched on explicitly
  uint32_t explicitMask;  // consumers set explicitly, on or off
  int16_t level;          // 0 to 9
  int32_t counter;
  int64_t timerTotal;
  int64_t timerStart;
};

class TracerI {
 public:
  virtual int32_t Initialize(const char* programName, const char* configFile,
                             const char* extraText) = 0;
  virtual void* Reserved1() = 0;
  virtual TraceDefaultConsumerI* GetDefaultConsumer() = 0;
  virtual void Reserved2() = 0;
  // The variable's enable word; *cache receives the address of its cell.
  virtual uint32_t GetLevel(const char* name, uint32_t** cache) = 0;
  virtual bool Print(const char* name, uint32_t** cache, const char* format,
                     const ArgListC& args) = 0;
  virtual bool Enter(const char* name, uint32_t** cache) = 0;
  virtual void Leave() = 0;
  virtual bool AddToCounter(const char* name, TraceValuesT** cache, long delta) = 0;
  virtual bool SubtractFromCounter(const char* name, TraceValuesT** cache, long delta) = 0;
  virtual bool StartTimer(const char* name, TraceValuesT** cache) = 0;
  virtual void StopTimer(const char* name, TraceValuesT** cache) = 0;
  virtual bool QueryCounter(const char* name, TraceValuesT** cache, long* count, int64_t* total,
                            int64_t* frequency) = 0;

 protected:
  ~TracerI() = default;
};

// The older face: the same first twelve operations, with PrintV taking C
// variable arguments.
class TracerV1I {
 public:
  virtual int32_t Initialize(const char* programName, const char* configFile,
                             const char* extraText) = 0;
  virtual void* Reserved1() = 0;
  virtual TraceDefaultConsumerI* GetDefaultConsumer() = 0;
  virtual void Reserved2() = 0;
  virtual uint32_t GetLevel(const char* name, uint32_t** cache) = 0;
  virtual bool PrintV(const char* name, uint32_t** cache, const char* format, va_list args) = 0;
  virtual bool Enter(const char* name, uint32_t** cache) = 0;
  virtual void Leave() = 0;
  virtual bool AddToCounter(const char* name, TraceValuesT** cache, long delta) = 0;
  virtual bool SubtractFromCounter(const char* name, TraceValuesT** cache, long delta) = 0;
  virtual bool StartTimer(const char* name, TraceValuesT** cache) = 0;
  virtual void StopTimer(const char* name, TraceValuesT** cache) = 0;

 protected:
  ~TracerV1I() = default;
};

class TraceControllerI {
 public:
  virtual int32_t AddConsumer(TraceConsumerI* consumer, int32_t reserved, int32_t level) = 0;
  virtual int32_t RemoveConsumer(TraceConsumerI* consumer) = 0;
  virtual int32_t SetConsumerLevel(TraceConsumerI* consumer, int32_t level) = 0;
  virtual int32_t EnableVariable(TraceConsumerI* consumer, const char* name) = 0;
  virtual int32_t DisableVariable(TraceConsumerI* consumer, const char* name) = 0;
  virtual int32_t ResetVariable(TraceConsumerI* consumer, const char* name) = 0;
  virtual int32_t FindVariable(const char* name, TraceValuesT** values) = 0;
  virtual int32_t SetVariableAttributes(const char* name, const TraceValuesT* values) = 0;
  virtual int32_t GetChildCount(const char* name, int32_t* count) = 0;
  virtual int32_t GetChild(const char* name, int32_t index, const char** childName) = 0;
  virtual int32_t GetTime(int64_t* now) = 0;
  virtual int32_t GetTimeFrequency(int64_t* ticksPerSecond) = 0;
  virtual int32_t GetProgramName(const char** name) = 0;
  virtual int32_t GetProcessId(int32_t* id) = 0;
  virtual int32_t GetExtraText(const char** text) = 0;

 protected:
  ~TraceControllerI() = default;
};
