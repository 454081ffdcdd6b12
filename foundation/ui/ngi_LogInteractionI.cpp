// The log interaction and the one place where interaction lines leave for
// the log.
#include "foundation/ui/ngi_LogInteractionI.h"

#include <atomic>

namespace {

std::atomic<ngi_LogLineWriterT> g_writer{nullptr};

}  // namespace

ngi_LogInteractionI::~ngi_LogInteractionI() = default;

int32_t ngi_LogInteractionI::GetKind() const { return kNgiLog; }

void ngi_LogInteractionI::Write(const ngi_OutputStringI* text) {
  if (text == nullptr || !text->HasText()) return;
  ngi_WriteLogLine(text->GetText());
}

ngi_LogLineWriterT ngi_SetLogLineWriter(ngi_LogLineWriterT writer) {
  return g_writer.exchange(writer);
}

void ngi_WriteLogLine(const char* text) {
  if (text == nullptr) return;
  const ngi_LogLineWriterT writer = g_writer.load();
  if (writer != nullptr) {
    writer(text);
  } else {
    ngi_WriteLogLineToLogManager(text);
  }
}
