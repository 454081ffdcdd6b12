// NetIfC: what the network library asks of its user: the time-out of
// network operations, the rate limit, trace output and named settings. The
// registry makes a default one when its user gives none.
#pragma once

#include <cstdint>

#include "common/text/ArgListC.h"

class NetIfC {
 public:
  explicit NetIfC(int32_t value = 0) : value_(value) {}
  virtual ~NetIfC() = default;

  // The user's trace object; null here.
  virtual void* GetTrace();
  // Formats the line (a "system-8" format) and writes it to standard error.
  virtual void Trace(const char* format, ArgListC args);
  // The value of name in the section "Environment" of the application
  // preference file; null when absent.
  virtual const char* GetSetting(const char* name);
  // Seconds a network operation may take: 30 here.
  virtual int32_t GetTimeout();
  // Transfer rate limit: -1 (none) here.
  virtual int32_t GetMaxRate();

  int32_t Value() const { return value_; }

 private:
  int32_t value_;
};
