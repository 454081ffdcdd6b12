// The process's sink for the os library's messages.
#include "os/diagnostics/OsDiagnostics.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<OsDiagnosticSinkT> gSink{nullptr};
// The capture of this thread, when one lives.
thread_local OsDiagnosticCaptureC* tCapture = nullptr;

}  // namespace

OsDiagnosticSinkT SetOsDiagnosticSink(OsDiagnosticSinkT sink) { return gSink.exchange(sink); }

OsDiagnosticCaptureC::OsDiagnosticCaptureC() : previous_(tCapture) { tCapture = this; }

OsDiagnosticCaptureC::~OsDiagnosticCaptureC() { tCapture = previous_; }

void OsDiagnostic(OsDiagnosticE kind, std::string_view text) {
  if (tCapture != nullptr) {
    tCapture->kept_.emplace_back(kind, std::string(text));
    return;
  }
  OsDiagnosticSinkT sink = gSink.load();
  if (sink != nullptr) {
    sink(kind, text);
    return;
  }
  if (kind != OsDiagnosticE::kTrace) {
    std::fprintf(stderr, "%s: %.*s\n", kind == OsDiagnosticE::kError ? "error" : "warning",
                 static_cast<int>(text.size()), text.data());
  }
}
