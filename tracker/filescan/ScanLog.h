// The file scan's log lines (category 'G', level 0) and its trace lines
// (trace variable "Tracker/Software").
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/StatusCodes.h"

template <typename... Args>
void ScanLogInfo(uint32_t code, Args... args) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    (void)log->Log('G', 0, code, StatusDefaultText(code), args...);
  }
}

// One trace line with the text as its argument.
void ScanTrace(const char* format, const StringC& text);
