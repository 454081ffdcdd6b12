// log_LoggerC: the base of the log manager's loggers (the log file and the
// logger libraries), and log_LogInstanceC, which pairs a logger with the
// level filter its entries must pass.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "foundation/log/TraceC.h"
#include "foundation/text/KVXStringC.h"

class log_LogEntryC;

class log_LoggerC {
 public:
  explicit log_LoggerC(const KVXStringC& name) : name_(name) {}
  log_LoggerC(const log_LoggerC&) = delete;
  log_LoggerC& operator=(const log_LoggerC&) = delete;

  virtual ~log_LoggerC() = default;
  // Writes one entry; failures are not reported.
  virtual void Write(const log_LogEntryC& entry) = 0;
  // True when the logger can write.
  virtual bool IsReady() = 0;
  // The level specification the logger wants its filter built from; the
  // base keeps the one it is given.
  virtual StringC TranslateLevel(const StringC& specification);

  const KVXStringC& GetName() const { return name_; }

 private:
  KVXStringC name_;
};

class log_LogInstanceC {
 public:
  // Takes the logger (owned; may be null) and builds the filter from the
  // specification as the logger translates it.
  log_LogInstanceC(log_LoggerC* logger, const StringC& specification);
  log_LogInstanceC(const log_LogInstanceC&) = delete;
  log_LogInstanceC& operator=(const log_LogInstanceC&) = delete;
  // Deletes the logger and the filter.
  virtual ~log_LogInstanceC();

  // Whether bit (level) of the mask of the entry's category is set; false
  // outside 'A'..'z' and 0..31.
  bool Accepts(const log_LogEntryC& entry) const;
  void Write(const log_LogEntryC& entry);

  log_LoggerC* GetLogger() const { return logger_; }
  // The logger's name; empty without a logger.
  const KVXStringC& GetName() const;
  const TraceC* GetFilter() const { return filter_; }

 private:
  log_LoggerC* logger_;
  TraceC* filter_;
  KVXStringC emptyName_;
};
