// ngw_TrayShellC: the tracker's tray shell on the window layer: its icon in
// the desktop's notification area, the main window's procedure, and the
// tray menu, a popup window of the layer.
#pragma once

#include <cstdint>

#include "os/window/WindowTypes.h"
#include "tracker/track/TrkTrackerGUIC.h"

class ngw_TrayShellC : public TrkTrayShellI {
 public:
  bool NotifyIcon(bool add, void* window, uintptr_t id, uint32_t callbackMessage,
                  const StringC& tip) override;
  TrkWindowProcT ReplaceWindowProc(void* window, TrkWindowProcT procedure) override;
  intptr_t DefaultWindowProc(void* window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam) override;
  void SetForegroundWindow(void* window) override;
  uint32_t TrackTrayMenu(void* window, uint32_t defaultItem, uint32_t greyedItem) override;
};

// The window class of the tray menu.
inline constexpr char kNgwTrayMenuClass[] = "WyTrayMenu";

// Shows the menu "&Show" (TrkTrackerGUIC::kMenuShow) and "&Hide"
// (kMenuHide) at the cursor (its bottom left corner there, on the screen)
// and runs the thread's messages until the user
// chooses: the arrows move between the items that are not greyed (at first
// the default one), Enter or a click chooses, an item's underlined letter
// chooses it, Escape closes the menu (0).
uint32_t ngw_TrackTrayMenu(HWND owner, uint32_t defaultItem, uint32_t greyedItem);
