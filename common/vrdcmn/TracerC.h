// The process's tracer: the faces through which code traces (TracerI and
// the older TracerV1I) on the trace controller, with the trace-file
// consumer as its default consumer.
//
// One tracer exists per process, made on the first getTracer or
// getTraceController and never destroyed. Right after it is made, start-up
// looks for the trace configuration file beside the program ("wytrack" has
// "wytrack.trace") and reads it; without that file every variable stays
// off and no trace file is ever created. Tests build tracers of their own
// and name the program path themselves.
#pragma once

#include <string>

#include "common/trace/TracerI.h"
#include "common/vrdcmn/TraceConsumerFileC.h"
#include "common/vrdcmn/TraceControllerC.h"

class PathMapperC;

class TracerC : public TracerI, public TraceControllerC, public TracerV1I {
 public:
  // The default consumer is made and added with level 9. mapper: the path
  // mapper for trace file names (Platform().PathMapper() when null).
  TracerC();
  explicit TracerC(const OSVersionC& version, const PathMapperC* mapper = nullptr);
  // Deletes the default consumer (the process's tracer is never destroyed).
  ~TracerC() override;

  int32_t Initialize(const char* programName, const char* configFile,
                     const char* extraText) override;
  void* Reserved1() override { return nullptr; }
  TraceDefaultConsumerI* GetDefaultConsumer() override { return defaultConsumer_; }
  void Reserved2() override {}
  uint32_t GetLevel(const char* name, int** cache) override;
  bool Print(const char* name, int** cache, const char* format, ArgListC args) override;
  bool PrintV(const char* name, int** cache, const char* format, va_list args) override;
  bool Enter(const char* name, int** cache) override;
  void Leave() override;
  bool AddToCounter(const char* name, TraceValuesT** cache, long delta) override;
  bool SubtractFromCounter(const char* name, TraceValuesT** cache, long delta) override;
  bool StartTimer(const char* name, TraceValuesT** cache) override;
  void StopTimer(const char* name, TraceValuesT** cache) override;
  bool QueryCounter(const char* name, TraceValuesT** cache, long* count, int64_t* total,
                    int64_t* frequency) override;

  TraceConsumerFileC* DefaultConsumer() const { return defaultConsumer_; }
  int32_t Indentation() const;

  // Start-up: finds the program's path (programPath, or the process's
  // executable when null), keeps the program name and reads the trace
  // configuration file beside it. A missing file or a bad line posts
  // nothing.
  void StartTracing(const char* programPath = nullptr);
  // The program name (the base name without ".exe") and the configuration
  // file (the path with ".exe" replaced by, or else followed by, ".trace").
  static void TraceFileNames(const std::string& programPath, std::string* programName,
                             std::string* configFile);

  // The creation lock and the trace lock, set free at library start-up.
  static void ResetLocks();
  // The process's tracer, made and started on the first call; null only
  // when memory runs out.
  static TracerC* Instance();

 private:
  TraceValuesT* ResolveValues(const char* name, TraceValuesT** cache);

  int32_t indentation_ = 0;  // shared by all threads, changed without the lock
  TraceConsumerFileC* defaultConsumer_;
};
