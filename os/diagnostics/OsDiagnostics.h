// Messages of the os library for the program's trace and log.
//
// The os library sits below the trace and the log manager, so it hands its
// few messages (a damaged package database, a stand-in library that would
// not load) to a sink the program installs at start-up. Without a sink,
// warnings go to the standard error and trace lines are dropped.
#pragma once

#include <string_view>

enum class OsDiagnosticE {
  kTrace,    // for the debug trace: what was skipped and why
  kWarning,  // for the log: the user loses data until something is fixed
};

// text is valid only during the call.
using OsDiagnosticSinkT = void (*)(OsDiagnosticE kind, std::string_view text);

// Installs the sink for the whole process (null: back to the default) and
// returns the one it replaces.
OsDiagnosticSinkT SetOsDiagnosticSink(OsDiagnosticSinkT sink);
// Hands one message, without a line end, to the sink.
void OsDiagnostic(OsDiagnosticE kind, std::string_view text);
