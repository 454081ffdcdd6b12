// Warnings of the run on its standard error.
#include "tracker/TrkStandardError.h"

#include <string>

#include "common/errors/ErrCatalog.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/process/StandardError.h"
#include "os/process/StartupGate.h"
#include "os/status/StatusCodes.h"

void trk_SayOnStandardError(uint32_t code, const ArgListC& args) {
  StringC text;
  int32_t severity = 0;
  FormatErrorMessage(&text, &severity, code, StatusDefaultText(code), args);
  const std::string words = text.ToStdString();
  const bool error = words.rfind("ERROR: ", 0) == 0;
  // A value in the text (a file name) cannot start a line of its own.
  SayOnStandardError(error ? StderrLevelE::kError : StderrLevelE::kWarning,
                     "wytrack: " + EscapedForOneLine(words));
}
