// The headless stand-in of the graphical interaction manager.
#include "foundation/ui/HeadlessInteractionManagerC.h"

ngi_InteractionI* HeadlessInteractionManagerC::GetInteraction(int32_t kind) {
  if (kind == kNgiTrayIcon) return &trayIcon_;
  return ngq_InteractionManagerC::GetInteraction(kind);
}

int32_t HeadlessInteractionManagerC::GetManagerType() { return kNgiManagerGraphical; }
