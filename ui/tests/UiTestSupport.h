// What the user-interface tests share: a process context with options, a
// fresh window layer, the GUI state on the built-in font, stub child
// windows with a preferred size, and a display that counts as shown to a
// user (so dialogs wait for their answer).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "ui/ngw_ActivityWinC.h"

namespace uitest {

using OptionsT = std::vector<std::pair<std::string, std::string>>;

// A child window of class "WyStubChild": filled with its colour, its
// window text drawn in the top-left corner, answering the main window's
// size question with its preferred size, recording the keys it gets.
struct StubT {
  HWND window = nullptr;
  COLORREF colour = 0;
  SIZE preferred;
  std::vector<WPARAM> keys;
};

// Registers the stub class once; a stub of the given size and colour,
// child of parent, not yet shown.
StubT* MakeStub(HWND parent, int32_t width, int32_t height, COLORREF colour, const char* text = "");
void DestroyStubs();

// The headless backend, but one whose windows count as shown to a user.
class UserDisplayC : public WindowBackendI {
 public:
  UserDisplayC() { previous_ = SetWindowBackend(this); }
  ~UserDisplayC() override { SetWindowBackend(previous_); }
  void WindowCreated(HWND window) override { HeadlessBackend().WindowCreated(window); }
  void WindowDestroyed(HWND window) override { HeadlessBackend().WindowDestroyed(window); }
  void WindowShown(HWND window, bool shown) override {
    HeadlessBackend().WindowShown(window, shown);
  }
  void WindowTitled(HWND window, const std::string& title) override {
    HeadlessBackend().WindowTitled(window, title);
  }
  void Present(HWND window, const CanvasT& canvas) override {
    HeadlessBackend().Present(window, canvas);
  }
  bool ShowsWindowsToUser() const override { return true; }

 private:
  WindowBackendI* previous_ = nullptr;
};

// Compares a window's canvas, as decoded pixels, with the golden picture
// tests/fixtures/ui/<name>.png; WY_UPDATE_GOLDEN=1 writes it anew. A
// mismatch fails the test and leaves the picture made beside the test's
// output.
void ExpectGoldenCanvas(HWND window, const std::string& name);

// Whether a top-level window's canvas as presented equals what a paint of
// its whole tree shows (which it then presents): the windows repaint only
// what changed, and that must look the same.
bool ShowsAsAWholePaint(HWND window);

// The activity picture stands still while it lives: its timer would keep
// the test clock from ever finding the queue idle.
class StillActivityC {
 public:
  StillActivityC() : previous_(ngw_ActivityWinC::SetFrameInterval(0)) {}
  ~StillActivityC() { ngw_ActivityWinC::SetFrameInterval(previous_); }
  StillActivityC(const StillActivityC&) = delete;
  StillActivityC& operator=(const StillActivityC&) = delete;

 private:
  uint32_t previous_;
};

// A process context over an environment of options, with the window
// layer's settings and faces as a fresh process has them.
class UiContextC {
 public:
  explicit UiContextC(const OptionsT& options = OptionsT()) {
    ResetSystemSettings();
    ResetFontFaces();
    for (const auto& [name, value] : options) envtest::Put(&environment_, name, value);
    context_ = std::make_unique<envtest::ScopedContextC>(&environment_);
  }
  ~UiContextC() { DestroyStubs(); }

 private:
  env_EnvironmentC environment_;
  std::unique_ptr<envtest::ScopedContextC> context_;
};

}  // namespace uitest
