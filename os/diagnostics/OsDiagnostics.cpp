// The process's sink for the os library's messages.
#include "os/diagnostics/OsDiagnostics.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<OsDiagnosticSinkT> gSink{nullptr};

}  // namespace

OsDiagnosticSinkT SetOsDiagnosticSink(OsDiagnosticSinkT sink) { return gSink.exchange(sink); }

void OsDiagnostic(OsDiagnosticE kind, std::string_view text) {
  OsDiagnosticSinkT sink = gSink.load();
  if (sink != nullptr) {
    sink(kind, text);
    return;
  }
  if (kind == OsDiagnosticE::kWarning) {
    std::fprintf(stderr, "warning: %.*s\n", static_cast<int>(text.size()), text.data());
  }
}
