// Where a program sends the os library's messages (os/diagnostics): its
// warnings into the log, its trace lines into the debug trace.
#pragma once

#include <string_view>

#include "os/diagnostics/OsDiagnostics.h"

// The sink a program installs with SetOsDiagnosticSink at start-up. Only a
// program does: a library that may be unloaded (the upload library)
// never installs a sink of its own code.
void LogOsDiagnostic(OsDiagnosticE kind, std::string_view text);
