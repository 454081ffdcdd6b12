// The os library's messages in the program's log and debug trace.
#include "foundation/log/OsDiagnosticLog.h"

#include <string>

#include "foundation/log/log_LogManagerI.h"
#include "foundation/trace/DebugTrace.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"

// Turns each message of the os library into a trace line and, unless its kind is kTrace, also into
// a log entry with a prefix; without a log manager only the trace line remains.
void LogOsDiagnostic(OsDiagnosticE kind, std::string_view text) {
  // A string_view need not end in NUL, which "%s" relies on.
  const std::string line(text);
  if (kind == OsDiagnosticE::kTrace) {
    TracePrintf("%s\n", line.c_str());
    return;
  }
  const std::string shown = (kind == OsDiagnosticE::kError ? "ERROR: " : "WARNING: ") + line;
  TracePrintf("%s\n", shown.c_str());
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, kLogMsgText, StatusDefaultText(kLogMsgText), shown.c_str()),
                 "a log line that cannot be written has nowhere else to go");
  }
}
