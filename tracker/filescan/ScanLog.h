// The file scan's log lines (category 'G', level 0) and its trace lines
// (trace variable "Tracker/Software").
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"

template <typename... Args>
void ScanLogInfo(uint32_t code, Args... args) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), args...),
                 "a log line that cannot be written has nowhere else to go");
  }
}

// One trace line with the text as its argument.
void ScanTrace(const char* format, const StringC& text);
