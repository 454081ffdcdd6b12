// Messages of the os library for the program's trace and log.
//
// The os library sits below the trace and the log manager, so it hands its
// few messages (a damaged package database, a stand-in library that would
// not load) to a sink the program installs at start-up. Without a sink,
// warnings and errors go to the standard error and trace lines are dropped.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class OsDiagnosticE {
  kTrace,    // for the debug trace: what was skipped and why
  kWarning,  // for the log: the user loses data until something is fixed
  kError,    // for the log: what was asked is refused (a lock of another account)
  kRefused,  // for the log and the standard error: what another account put in the
             // way is passed over (a folder of root's given away), and the run goes on
};

// text is valid only during the call.
using OsDiagnosticSinkT = void (*)(OsDiagnosticE kind, std::string_view text);

// Installs the sink for the whole process (null: back to the default) and
// returns the one it replaces.
OsDiagnosticSinkT SetOsDiagnosticSink(OsDiagnosticSinkT sink);
// Hands one message, without a line end, to the sink.
void OsDiagnostic(OsDiagnosticE kind, std::string_view text);

// Keeps the messages its thread hands on while it lives, instead of giving
// them to the sink, so that work done ahead on a thread of its own tells
// its messages when its result is used, as if it were done then. One a
// thread at a time; made and destroyed on the thread whose messages it
// keeps.
class OsDiagnosticCaptureC {
 public:
  OsDiagnosticCaptureC();
  ~OsDiagnosticCaptureC();
  OsDiagnosticCaptureC(const OsDiagnosticCaptureC&) = delete;
  OsDiagnosticCaptureC& operator=(const OsDiagnosticCaptureC&) = delete;

  // The messages kept, in their order; taken out of the capture.
  std::vector<std::pair<OsDiagnosticE, std::string>> Take() { return std::move(kept_); }

 private:
  friend void OsDiagnostic(OsDiagnosticE kind, std::string_view text);
  std::vector<std::pair<OsDiagnosticE, std::string>> kept_;
  OsDiagnosticCaptureC* previous_;
};
