// The one place where the interaction framework calls the log manager:
// each line of a log interaction becomes one entry of category 'U' (user
// interaction), level 0, code 0xE0050001, whose text is the line itself.
#include "foundation/log/log_LogManagerI.h"
#include "foundation/ui/ngi_InteractionTexts.h"
#include "foundation/ui/ngi_LogInteractionI.h"
#include "os/status/IgnoreStatus.h"

void ngi_WriteLogLineToLogManager(const char* text) {
  log_LogManagerI* manager = log_GetLogManager();
  if (manager == nullptr || text == nullptr) return;
  IgnoreStatus(manager->Log('U', 0, kNgiCodeLogLine, kNgiTextLogLine, text),
               "a log line that cannot be written has nowhere else to go");  // always 0
}
