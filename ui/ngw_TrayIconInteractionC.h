// ngw_TrayIconInteractionC: the graphical tray icon interaction. Its icons
// live in the desktop's notification area, all owned by one hidden window
// ("SystemTrayIcon", of class "STATIC"); the mouse input of an icon comes
// to that window as kTrayCallbackMessage and goes to the one listener
// function.
//
// The interface's operations keep their shared order; here they mean:
// ReservedFirst (identifier) whether the identifier is free, ReservedSecond
// (identifier) removing that icon, RemoveIcon removing every icon.
// Results are 0 on success and kTrayFailed when the shell refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/ui/ngi_TrayIconInteractionI.h"
#include "os/window/WindowTypes.h"

// Writes to tip (size bytes, NUL ended) the ANSI bytes of text's first
// characters letters, or of as many of them as fit in size - 1 bytes: a
// tip is cut between two letters, never inside one.
void ngw_CopyTip(const StringC& text, size_t characters, char* tip, size_t size);

// The listener: called with the notification window, the icon's
// identifier and the mouse message.
using ngw_TrayListenerT = void (*)(HWND window, WPARAM identifier, LPARAM mouseMessage);

class ngw_TrayIconInteractionC : public ngi_TrayIconInteractionI {
 public:
  static constexpr uint32_t kTrayCallbackMessage = 0x15D7;
  static constexpr int32_t kTrayFailed = static_cast<int32_t>(0x80004005u);
  // The longest tip the shell shows.
  static constexpr size_t kTipLength = 63;

  ngw_TrayIconInteractionC();
  ~ngw_TrayIconInteractionC() override;

  // A null listener leaves the window alone; the base keeps it either way.
  [[nodiscard]] int32_t SetListener(uintptr_t listener) override;
  // The icon is loaded from the program's own module under its name.
  int32_t AddIcon(const StringC& icon, const StringC& text, int32_t identifier) override;
  int32_t ReservedFirst(int32_t identifier) override { return IsIdentifierFree(identifier); }
  int32_t ReservedSecond(int32_t identifier) override { return RemoveIconOf(identifier); }
  int32_t RemoveIcon() override { return RemoveAllIcons(); }
  int32_t SetTip(const StringC& text, int32_t identifier) override;

  // 1 when no icon of this object has the identifier, else 0.
  int32_t IsIdentifierFree(int32_t identifier) const;
  // Deletes the icon from the shell; the identifier leaves the list even
  // when the shell refuses (then kTrayFailed).
  int32_t RemoveIconOf(int32_t identifier);
  int32_t RemoveAllIcons();

  HWND GetWindow() const { return window_; }
  const std::vector<int32_t>& Identifiers() const { return identifiers_; }

 private:
  std::vector<int32_t> identifiers_;  // in order of adding
  HWND window_ = nullptr;
  // The window's own procedure while the tray's stands in for it: it gets
  // the window back to free what it keeps.
  LONG_PTR ownProc_ = 0;
};
