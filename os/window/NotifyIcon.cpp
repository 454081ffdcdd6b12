// The notification area: Shell_NotifyIconA and the headless backend's
// record of the icons.
#include "os/window/NotifyIcon.h"

#include <algorithm>
#include <cstring>

#include "os/errors/Win32Error.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"

// Adds, changes and removes notification icons, each known by its owner window and id together.
// Shell_NotifyIconA checks the request, copies it into a TrayIconT and hands it to the current
// backend; the base backend's version forwards to the headless one, which keeps the list that
// ClickTrayIcon searches.
BOOL Shell_NotifyIconA(uint32_t message, const NOTIFYICONDATAA* data) {
  if (data == nullptr || message > NIM_DELETE) return 0;
  if (IsWindow(data->hWnd) == 0) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  TrayIconT icon;
  icon.owner = data->hWnd;
  icon.id = data->uID;
  icon.callbackMessage = data->uCallbackMessage;
  icon.icon = data->hIcon;
  // The length is bounded, so a tip that fills its array without a terminator is cut rather than
  // read past.
  icon.tip.assign(data->szTip, strnlen(data->szTip, kNotifyTipSize - 1));
  // An icon is shown to the user as a window is: a program whose windows
  // are all hidden (its progress only behind the icon) still needs the
  // desktop for it.
  if (message == NIM_ADD) EnsureDesktopDisplay();
  return CurrentWindowBackend().NotifyIcon(message, data->uFlags, icon) ? 1 : 0;
}

bool WindowBackendI::NotifyIcon(uint32_t message, uint32_t flags, const TrayIconT& icon) {
  return HeadlessBackend().NotifyIcon(message, flags, icon);
}

bool HeadlessBackendC::NotifyIcon(uint32_t message, uint32_t flags, const TrayIconT& icon) {
  auto it = std::find_if(trayIcons_.begin(), trayIcons_.end(), [&icon](const TrayIconT& held) {
    return held.owner == icon.owner && held.id == icon.id;
  });
  const bool held = it != trayIcons_.end();
  switch (message) {
    case NIM_ADD: {
      if (held) return false;
      // Only the identity is copied here; the other fields follow below if their flags are set.
      TrayIconT added;
      added.owner = icon.owner;
      added.id = icon.id;
      trayIcons_.push_back(added);
      // push_back may have moved the elements, so the iterator is taken afresh.
      it = trayIcons_.end() - 1;
      break;
    }
    case NIM_MODIFY:
      if (!held) return false;
      break;
    case NIM_DELETE:
      if (!held) return false;
      trayIcons_.erase(it);
      return true;
    default:
      return false;
  }
  if ((flags & NIF_MESSAGE) != 0) it->callbackMessage = icon.callbackMessage;
  if ((flags & NIF_ICON) != 0) it->icon = icon.icon;
  if ((flags & NIF_TIP) != 0) it->tip = icon.tip;
  return true;
}

void HeadlessBackendC::ClickTrayIcon(HWND owner, uint32_t id, uint32_t mouseMessage) {
  for (const TrayIconT& icon : trayIcons_) {
    // An icon without a callback message gets no click.
    if (icon.owner != owner || icon.id != id || icon.callbackMessage == 0) continue;
    (void)PostMessageA(owner, icon.callbackMessage, id, mouseMessage);
    return;
  }
}
