// The notification area of the desktop (Shell_NotifyIconA): icons that a
// window owns, each with a tip, whose mouse input the shell posts to the
// owner as the icon's callback message (wParam the icon's identifier,
// lParam the mouse message). The display backend keeps the icons
// (WindowBackendI::NotifyIcon); the headless one records them.
#pragma once

#include <cstdint>

#include "os/window/WindowTypes.h"

constexpr uint32_t NIM_ADD = 0;
constexpr uint32_t NIM_MODIFY = 1;
constexpr uint32_t NIM_DELETE = 2;

constexpr uint32_t NIF_MESSAGE = 0x01;
constexpr uint32_t NIF_ICON = 0x02;
constexpr uint32_t NIF_TIP = 0x04;

// The notification the display posts to an icon's owner, as the icon's
// callback message (wParam the identifier, lParam this), when the
// notification area that showed the icon went away (its tray ended or let
// the icon go). The icon stays the owner's: it shows again when the owner
// adds it at the next "TaskbarCreated".
constexpr uint32_t NIN_TRAYGONE = 0x04FF;

// The tip's room, its NUL included.
constexpr size_t kNotifyTipSize = 128;

struct NOTIFYICONDATAA {
  uint32_t cbSize = 0;
  HWND hWnd = nullptr;
  uint32_t uID = 0;
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  HICON hIcon = nullptr;
  char szTip[kNotifyTipSize] = {};
};

// Adds, changes or deletes the icon (hWnd, uID). Adding an icon that
// exists, changing or deleting one that does not, an owner that is no
// window, or a display without a notification area: 0 (with the last
// error set for the owner). The tip is taken up to its NUL, at most
// kNotifyTipSize - 1 characters.
BOOL Shell_NotifyIconA(uint32_t message, const NOTIFYICONDATAA* data);
