// ngw_StatusItemListWinC: one of the progress screen's two lists of status
// items (the steps of the work). Each item is a row of text; the items
// before the current one, and the current one once it is marked done,
// carry a tick (succeeded) or a cross (failed); the current item is bold
// until it is marked. List 0 draws a bracket from its current item to the
// right edge, spanning the rows of list 1 (the current step's parts).
#pragma once

#include <cstdint>

#include "os/window/WindowTypes.h"
#include "ui/ngw_MSWindowBaseC.h"

class ngi_ProgressInteractionI;

class ngw_StatusItemListWinC : public ngw_MSWindowBaseC {
 public:
  // spacingTenths: the extra space between rows in tenths of the normal
  // line height.
  ngw_StatusItemListWinC(ngw_GUIStateC* state, ngi_ProgressInteractionI* progress, int32_t list,
                         int32_t spacingTenths, const RECT& rect);
  ~ngw_StatusItemListWinC() override;

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;

  // Keeps the bracket's range (y1 = y2 = 0: none), creates the window in
  // parent the first time, and repaints.
  void Show(HWND parent, int32_t y1, int32_t y2);
  void SetRect(const RECT& rect) { rect_ = rect; }

  HWND GetWindow() const { return window_; }
  int32_t GetBracketTop() const { return y1_; }
  int32_t GetBracketBottom() const { return y2_; }
  // The row height: the line height L of the screen plus the extra space.
  int32_t GetRowHeight() const;

 private:
  void Paint(HDC dc, const RECT& update);

  HWND window_ = nullptr;
  HBRUSH brush_ = nullptr;
  ngi_ProgressInteractionI* progress_;
  int32_t list_;
  int32_t extraSpace_;
  int32_t y1_ = 0;
  int32_t y2_ = 0;
  RECT rect_;
};
