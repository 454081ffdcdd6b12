// Where the security analysis finds code to load, and whether it may load
// it. A plug-in or analysis library runs with the program's rights, so it
// is loaded only from a folder of the agent's: it, every folder on the way
// down to it and the file itself belong to root or the running account,
// are writable by neither their group nor others, and none is a link.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/StringC.h"
#include "os/status/IgnoreStatus.h"
#include "platform/FileNameC.h"

// The Linux path of an agent file name (drive letters and "\" mapped);
// false when it has none.
bool SecurityLinuxPath(const FileNameC& name, std::string* path);

// Null when the file at path lies below the folder base (both Linux paths)
// and may be loaded, else why not (for the log).
const char* WhyNotLoadable(const std::string& base, const std::string& path);

struct OsLibraryT;
// Loads the library at path (after WhyNotLoadable) for the rest of the
// process: its handle is kept and never freed. Null when it does not load.
OsLibraryT* LoadForProcess(const std::string& path);

// "<QXMRInstallDir>/SecurityAnalysis" (expanded option); empty when the
// option is empty.
StringC SecurityInstallFolder();

// Logs on the agent's log (category, level 0) a message of the status
// table with its arguments.
template <typename... Args>
void LogSecurity(char category, uint32_t code, Args... args);

#include "foundation/log/log_LogManagerI.h"
#include "os/status/StatusCodes.h"

template <typename... Args>
void LogSecurity(char category, uint32_t code, Args... args) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(log->Log(category, 0, code, StatusDefaultText(code), args...),
                 "a log line that cannot be written has nowhere else to go");
  }
}
