// The one place where the interaction framework calls the log manager:
// each line of a log interaction becomes one entry of category 'U' (user
// interaction), level 0, code 0xE0050001, whose text is the line itself.
#include <string>

#include "foundation/log/log_LogManagerI.h"
#include "foundation/ui/ngi_InteractionTexts.h"
#include "foundation/ui/ngi_LogInteractionI.h"
#include "os/status/IgnoreStatus.h"

void ngi_WriteLogLineToLogManager(const char* text) {
  log_LogManagerI* manager = log_GetLogManager();
  if (manager == nullptr || text == nullptr) return;
  // The line is a value of the entry, so its line breaks are shown escaped;
  // those that only end it (a dialog's text ends with one) are the entry's
  // own end and are left out.
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  IgnoreStatus(manager->Log('U', 0, kNgiCodeLogLine, kNgiTextLogLine, line.c_str()),
               "a log line that cannot be written has nowhere else to go");  // always 0
}
