// What the layer's own dialogs (the message box, the folder browser)
// share (internal to the os library): their top-level window in the
// middle of the owner's (else of the screen), the owner disabled while
// they run and given its focus back afterwards, and their modal loop.
#pragma once

#include <cstdint>
#include <functional>

#include "os/window/WindowTypes.h"

namespace window_internal {

class OwnDialogC {
 public:
  // The timer the window gets a second after it is shown when nobody can
  // answer (no display shows windows to a user).
  static constexpr uintptr_t kNoUserTimer = 1;

  // Registers className with proc once per process and makes the window
  // (hidden) for a client area of the size; its GWL_USERDATA is data.
  OwnDialogC(const char* className, WNDPROC proc, const char* caption, int32_t clientWidth,
             int32_t clientHeight, HWND owner, void* data);
  // Destroys the window, enables the owner again and gives the focus back.
  ~OwnDialogC();
  OwnDialogC(const OwnDialogC&) = delete;
  OwnDialogC& operator=(const OwnDialogC&) = delete;

  HWND Window() const { return window_; }
  // Disables the owner, shows the window with the focus on first and runs
  // the thread's messages until *done; a key message for the window or one
  // of its controls goes to handleKey first, which returns true when it is
  // finished. False when a quit message or a failed wait ended the loop (a
  // quit is posted again for the loop outside).
  bool Run(HWND first, const bool* done, const std::function<bool(const MSG&)>& handleKey);
  // Arms the no-user timer of every dialog running now (the display that
  // showed them is gone).
  static void NobodyAnswers();

 private:
  HWND window_ = nullptr;
  HWND owner_ = nullptr;  // the owner's top-level window
  HWND previousFocus_ = nullptr;
  bool disabledOwner_ = false;
};

}  // namespace window_internal
