// ngw_HeadingWinC: the heading of the progress screen, a child of the main
// window (slot 1) with the progress interaction's title in large type and
// its subtitle below it. A title that wraps is drawn in bold; one that
// needs more than two lines is cut after the second and ends in ...".
// A subtitle taller than the space left is cut to whole lines ending in
// "...".
#pragma once

#include <string>

#include "foundation/ui/ngi_OutputStringC.h"
#include "os/window/WindowTypes.h"
#include "ui/ngw_MSWindowBaseC.h"

class ngw_HeadingWinC : public ngw_MSWindowBaseC {
 public:
  explicit ngw_HeadingWinC(ngw_GUIStateC* state);
  // Leaves the main window and destroys the window.
  ~ngw_HeadingWinC() override;

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;

  // Keeps the texts, creates the window the first time, repaints when a
  // text changed, and shows the window.
  void Show(const ngi_OutputStringC& title, const ngi_OutputStringC& subtitle);

  HWND GetWindow() const { return window_; }
  bool HasChanged() const { return changed_; }
  // What the last paint drew: the title and the subtitle as wrapped (lines
  // end in line feeds), and whether the title was in the large font.
  const std::string& GetDrawnTitle() const { return drawnTitle_; }
  const std::string& GetDrawnSubtitle() const { return drawnSubtitle_; }
  bool WasTitleLarge() const { return titleLarge_; }

 private:
  void Paint(HDC dc);

  HWND window_ = nullptr;
  ngi_OutputStringC title_;
  ngi_OutputStringC subtitle_;
  bool changed_ = true;
  std::string drawnTitle_;
  std::string drawnSubtitle_;
  bool titleLarge_ = true;
};
