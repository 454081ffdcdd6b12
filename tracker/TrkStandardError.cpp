// Warnings of the run on its standard error.
#include "tracker/TrkStandardError.h"

#include <string>

#include "common/errors/ErrCatalog.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/process/StandardError.h"
#include "os/process/StartupGate.h"
#include "os/status/StatusCodes.h"

namespace {

void Say(uint32_t code, const ArgListC& args, bool once) {
  StringC text;
  int32_t severity = 0;
  FormatErrorMessage(&text, &severity, code, StatusDefaultText(code), args);
  const std::string words = text.ToStdString();
  const StderrLevelE level =
      words.rfind("ERROR: ", 0) == 0 ? StderrLevelE::kError : StderrLevelE::kWarning;
  // A value in the text (a file name) cannot start a line of its own.
  const std::string line = "wytrack: " + EscapedForOneLine(words);
  if (once) {
    (void)SayOnceOnStandardError(level, line);
  } else {
    SayOnStandardError(level, line);
  }
}

}  // namespace

void trk_SayOnStandardError(uint32_t code, const ArgListC& args) { Say(code, args, false); }

void trk_SayOnceOnStandardError(uint32_t code, const ArgListC& args) { Say(code, args, true); }
