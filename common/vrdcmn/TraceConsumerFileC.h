// The trace-file consumer: the one consumer of the process's tracer. It
// writes trace lines, counter lines and timer lines to a file named by a
// pattern, reads the trace configuration file, and switches on the
// variables its rules name as they are registered.
//
// The file name pattern is a Windows-shaped name with escapes ("%p" process
// id, "%t" time, "%d" date, "%u" attempt number, "%_" an underscore from the
// second attempt on), handed to the path mapper after expansion. The file
// is opened when the first line is written. It is created 0600 and never
// through a symbolic link; in a folder that others may write to (such as
// /tmp) an existing file is only appended to when it is a plain file of
// ours with a single link.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/containers/ArrayM.h"
#include "common/trace/TracerI.h"

class PathMapperC;

// An expanded name is at most this many bytes, terminator included; a
// longer expansion is refused.
constexpr size_t kTraceFileNameBufferSize = 256;

// Expands pattern for attempt number attempt (0 to 99) into buffer (size
// bytes). *unique becomes true when the pattern holds "%u". False, with
// buffer holding "", when the expansion does not fit.
bool ExpandTraceFileName(const char* pattern, int32_t attempt, uint32_t processId,
                         const std::tm& localTime, char* buffer, size_t size, bool* unique);

class TraceConsumerFileC : public TraceDefaultConsumerI {
 public:
  static constexpr const char* kDefaultPattern = "/tmp/%p%t.trc";
  static constexpr int32_t kNameAttempts = 100;

  // controller: the controller the consumer is added to (for the clock,
  // variable lookups and the rules' switching); mapper: the path mapper
  // for file names, Platform().PathMapper() when null. Both must outlive it.
  explicit TraceConsumerFileC(TraceControllerI* controller, const PathMapperC* mapper = nullptr);
  // Closes the trace file.
  virtual ~TraceConsumerFileC();
  TraceConsumerFileC(const TraceConsumerFileC&) = delete;
  TraceConsumerFileC& operator=(const TraceConsumerFileC&) = delete;

  // Opens the trace file first when needed; a file that cannot be opened
  // is returned as 0xE0000000 | errno.
  int32_t WriteMessage(const char* name, int32_t indentation, const char* format,
                       ArgListC args) override;
  void NotifyCounter(const char* name, int32_t indentation) override;
  // Switches the variable on when one of its name's components equals a
  // rule.
  void VariableRegistered(const char* name) override;

  int32_t SetOption(const char* key, const char* value) override;
  int32_t SetTimestamp(bool on) override;
  int32_t SetTimeDeltas(bool on) override;
  int32_t SetTraceTimers(bool on) override;
  int32_t SetTraceCounters(bool on) override;
  // Closes an open trace file; the next line opens one under the new
  // pattern (the default pattern for null).
  int32_t SetFileName(const char* pattern) override;
  int32_t SetFlushFrequency(int32_t lines) override;
  int32_t SetMaxIndent(int32_t indent) override;
  int32_t SetMaxDetail(int32_t detail) override;

  // Applies the lines of a trace configuration file. Returns 0, or
  // 0xE0000000 | errno when it cannot be opened (nothing changes then),
  // which is posted only when report is set. Unknown option keys in the
  // file are without effect and never posted.
  int32_t ReadConfiguration(const char* path, bool report = true);
  // Applies one line (at most 255 bytes) of a trace configuration file.
  void ApplyConfigurationLine(const char* line);
  // "max_detail" as set; it becomes the consumer's level once the
  // configuration has been read.
  int32_t GetMaxDetail() const;

 private:
  int32_t OpenTraceFile();
  int32_t WriteFormatted(const char* name, int32_t indentation, const char* format,
                         const ArgListC& args);
  void AppendPrefix(std::string* line, const char* name);
  void SwitchOn(const char* entry);
  // SetOption without posting.
  int32_t ApplyOption(const char* key, const char* value);
  void CloseStream();

  TraceControllerI* controller_;
  const PathMapperC* mapper_;
  FILE* stream_ = nullptr;
  std::string pattern_ = kDefaultPattern;
  bool timeOfDay_ = false;
  bool timestamp_ = false;
  bool timeDeltas_ = false;
  bool traceCounters_ = false;
  bool traceTimers_ = false;
  bool showClass_ = false;
  int64_t firstTime_ = 0;
  int64_t previousTime_ = 0;
  int64_t frequency_ = 0;  // 0 until the first prefixed line
  int32_t flushFrequency_ = 1;
  int32_t linesSinceFlush_ = 0;
  int32_t maxIndent_ = 16;
  int32_t maxDetail_ = 9;
  bool showProcess_ = false;
  bool showThreads_ = false;
  // The patterns of the "*" lines, in file order.
  ArrayM<std::string> rules_;
};
