// ngw_ActivityWinC: the animated picture beside the heading (main window
// slot 2) that shows work going on: the frames "status1" to "status23" of
// the program's module, one every 100 ms on window timer 9999. While a
// progress screen shows and the mode is neither 0 nor 1 (a dialog's kind),
// the picture stands still on the first frame.
#pragma once

#include <cstdint>

#include "os/window/WindowTypes.h"
#include "ui/ngw_MSWindowBaseC.h"

class ngw_StatusWinC;

constexpr uintptr_t kNgwActivityTimer = 9999;

class ngw_ActivityWinC : public ngw_MSWindowBaseC {
 public:
  static constexpr int32_t kFrameCount = 24;
  // Frames 0 to 22 cycle; the last loaded frame is not part of the cycle.
  static constexpr int32_t kCycleLength = 23;
  static constexpr int32_t kFrameWidth = 96;
  static constexpr int32_t kFrameHeight = 46;

  ngw_ActivityWinC(ngw_GUIStateC* state, ngw_StatusWinC* statusWindow);
  // Leaves the main window and destroys the window (its timer with it).
  ~ngw_ActivityWinC() override;

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;

  // Keeps the mode; creates the window the first time; restarts the
  // animation at frame 0 when the mode changed; shows the window.
  void SetState(int32_t mode);

  HWND GetWindow() const { return window_; }
  int32_t GetFrameIndex() const { return frame_; }
  // The frame a paint shows now: 0 while the picture stands still.
  int32_t GetShownFrame() const { return still_ ? 0 : frame_; }
  bool IsStill() const { return still_; }
  // How many times the frames were loaded (again after the button face
  // colour changed).
  static int32_t GetFrameLoads();
  // The time between frames, 100 ms; 0 keeps the picture still (for tests
  // whose waits must find the queue idle). Returns the previous one.
  static uint32_t SetFrameInterval(uint32_t milliseconds);

 private:
  void Paint(HDC dc);

  HWND window_ = nullptr;
  int32_t mode_ = 0;
  ngw_StatusWinC* statusWindow_;
  bool still_ = false;
  int32_t frame_ = 0;
  bool timerRunning_ = false;
};

// Frame i of the agent's own animation, drawn on the button face colour
// (for a module without the frame bitmaps): a ring of dots with one lit,
// going round.
HBITMAP ngw_DrawActivityFrame(int32_t frame);
