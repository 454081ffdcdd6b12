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
  void OpenTrayMenu(void* window, uint32_t defaultItem, uint32_t greyedItem) override;
  void CloseTrayMenu() override;

 private:
  // The menu last opened (it may have closed itself since).
  HWND menu_ = nullptr;
};

// The window class of the tray menu.
inline constexpr char kNgwTrayMenuClass[] = "WyTrayMenu";

// Opens the menu "&Show" (TrkTrackerGUIC::kMenuShow) and "&Hide"
// (kMenuHide) at the cursor, in the work area of the monitor there (its
// bottom left corner at the cursor where it has room above it, else its
// top left corner; moved in where it would reach past the work area), and
// returns its window at once: the thread's own message loop, whichever
// runs, serves it. It takes the capture and the focus: the arrows move
// between the items that are not greyed (at first the default one), Enter,
// a click or an item's underlined letter chooses, and the menu then closes
// and posts WM_COMMAND (the command in the low word of wParam, lParam 0)
// to owner; Escape, a press outside the menu and WM_CANCELMODE close it
// unchosen. Null when it could not be made.
HWND ngw_OpenTrayMenu(HWND owner, uint32_t defaultItem, uint32_t greyedItem);
