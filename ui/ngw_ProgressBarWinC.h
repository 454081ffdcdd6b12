// ngw_ProgressBarWinC: the progress screen's bar, drawn by the agent
// itself: the filled part in the highlight colour, and inside the bar
// either the percentage done or the amounts transferred, written twice so
// that it reads in the caption colour over the filled part and in the
// button text colour over the rest.
//
// It takes the messages of the common progress bar: 0x401 set range
// (lParam: minimum in the low word, maximum in the high word, both signed
// 16-bit), 0x402 set position, 0x403 move by a delta, 0x404 set the step,
// 0x405 step.
#pragma once

#include <cstdint>
#include <string>

#include "os/window/WindowTypes.h"
#include "ui/ngw_MSWindowBaseC.h"

constexpr uint32_t kNgwPbmSetRange = 0x401;
constexpr uint32_t kNgwPbmSetPos = 0x402;
constexpr uint32_t kNgwPbmDeltaPos = 0x403;
constexpr uint32_t kNgwPbmSetStep = 0x404;
constexpr uint32_t kNgwPbmStepIt = 0x405;

class ngw_ProgressBarWinC : public ngw_MSWindowBaseC {
 public:
  // rect: the bar's place in its parent.
  ngw_ProgressBarWinC(ngw_GUIStateC* state, const RECT& rect);
  // Detaches and destroys the window.
  ~ngw_ProgressBarWinC() override;

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;

  // Amounts mode (totalKB kept when above 0, doneKB when 0 or more) or
  // percentage mode; creates the window in parent the first time.
  void Show(HWND parent, bool amountsMode, int64_t totalKB, int64_t doneKB);
  // Percentage mode, no amounts, and a full repaint.
  void Reset();
  void SetRect(const RECT& rect) { rect_ = rect; }

  HWND GetWindow() const { return window_; }
  int32_t GetPosition() const { return position_; }
  int32_t GetMinimum() const { return minimum_; }
  int32_t GetMaximum() const { return maximum_; }
  int32_t GetStep() const { return step_; }
  bool IsAmountsMode() const { return amountsMode_; }
  // What the last paint drew: the text inside the bar and the x of the
  // fill edge.
  const std::string& GetDrawnText() const { return drawnText_; }
  int32_t GetFillEdge() const { return drawnEdge_; }

 private:
  void Paint(HDC dc, bool incremental);
  // After a position message: traces a new position and repaints what
  // moved.
  void PaintNow(int32_t previous);

  HWND window_ = nullptr;
  HWND parent_ = nullptr;
  HBRUSH faceBrush_ = nullptr;
  HBRUSH fillBrush_ = nullptr;
  RECT rect_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t position_ = 0;
  int32_t minimum_ = 0;
  int32_t maximum_ = 100;
  int32_t step_ = 10;
  bool amountsMode_ = false;
  int64_t totalKB_ = -1;
  int64_t doneKB_ = -1;
  int32_t drawnEdge_ = -1;
  RECT drawnTextRect_{};
  int32_t drawnPercent_ = -1;
  int64_t drawnDoneKB_ = -1;
  std::string drawnText_;
};
