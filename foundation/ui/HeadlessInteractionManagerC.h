// HeadlessInteractionManagerC: what the program uses where the graphical
// interaction manager would be, while it has no windows to show. It
// answers as the graphical manager's callers expect (manager type 0x101,
// a tray icon interaction for every caller that sets tips) and treats every
// call as the quiet manager does: messages and questions are written to the
// log and questions get their default answers, so a call flagged for the
// user still leaves its trace in the log.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_TrayIconInteractionI.h"
#include "foundation/ui/ngq_InteractionManagerC.h"

class HeadlessInteractionManagerC : public ngq_InteractionManagerC {
 public:
  HeadlessInteractionManagerC() : ngq_InteractionManagerC(nullptr) {}

  // The quiet manager's interactions, and a tray icon of its own that keeps
  // its listener and accepts every call.
  ngi_InteractionI* GetInteraction(int32_t kind) override;
  // 0x101.
  int32_t GetManagerType() override;

 private:
  ngi_TrayIconInteractionI trayIcon_;
};
