// The process's tracer. Until the trace configuration file is read by the
// full controller, every variable resolves to one shared cell whose level
// is 0, so trace points cost one read and print nothing.
#pragma once

#include "common/TracerI.h"

class TracerC : public TracerI, public TraceControllerI, public TracerV1I {
 public:
  TracerC() = default;
  virtual ~TracerC() = default;

  int32_t Initialize(const char* programName, const char* configFile,
                     const char* extraText) override;
  void* Reserved1() override { return nullptr; }
  TraceDefaultConsumerI* GetDefaultConsumer() override { return nullptr; }
  void Reserved2() override {}
  uint32_t GetLevel(const char* name, uint32_t** cache) override;
  bool Print(const char* name, uint32_t** cache, const char* format,
             const ArgListC& args) override;
  bool PrintV(const char* name, uint32_t** cache, const char* format, va_list args) override;
  bool Enter(const char* name, uint32_t** cache) override;
  void Leave() override {}
  bool AddToCounter(const char* name, TraceValuesT** cache, long delta) override;
  bool SubtractFromCounter(const char* name, TraceValuesT** cache, long delta) override;
  bool StartTimer(const char* name, TraceValuesT** cache) override;
  void StopTimer(const char* name, TraceValuesT** cache) override;
  bool QueryCounter(const char* name, TraceValuesT** cache, long* count, int64_t* total,
                    int64_t* frequency) override;

  int32_t AddConsumer(TraceConsumerI* consumer, int32_t reserved, int32_t level) override;
  int32_t RemoveConsumer(TraceConsumerI* consumer) override;
  int32_t SetConsumerLevel(TraceConsumerI* consumer, int32_t level) override;
  int32_t EnableVariable(TraceConsumerI* consumer, const char* name) override;
  int32_t DisableVariable(TraceConsumerI* consumer, const char* name) override;
  int32_t ResetVariable(TraceConsumerI* consumer, const char* name) override;
  int32_t FindVariable(const char* name, TraceValuesT** values) override;
  int32_t SetVariableAttributes(const char* name, const TraceValuesT* values) override;
  int32_t GetChildCount(const char* name, int32_t* count) override;
  int32_t GetChild(const char* name, int32_t index, const char** childName) override;
  int32_t GetTime(int64_t* now) override;
  int32_t GetTimeFrequency(int64_t* ticksPerSecond) override;
  int32_t GetProgramName(const char** name) override;
  int32_t GetProcessId(int32_t* id) override;
  int32_t GetExtraText(const char** text) override;

  // The tracer's creation lock and its section lock, set free at start-up.
  static void ResetLocks();
  // Made on the first call under the creation lock; never destroyed.
  static TracerC* Instance();
};
