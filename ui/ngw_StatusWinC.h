// ngw_StatusWinC: the progress screen in the main window's dialog slot:
// the top text (typically where the work goes), the status text, the
// progress bar, the remaining time and the transfer rate while a transfer
// of known size runs, the "Tasks:" caption and the two lists of status
// items. Update is called for every change and redraws only what changed;
// its first call builds the screen, the Escape key's accelerator and the
// button bar's Cancel set. Cancel (the bar's button, Escape, or the close
// box) calls the cancel callback when one is set; without one the main
// window's Close entry is grayed, so its close box does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/window/WindowTypes.h"
#include "ui/ngw_MSWindowBaseC.h"

class ngw_ProgressBarWinC;
class ngw_StatusItemListWinC;
class wyk_StringTruncatorI;

// The screen's rectangles, computed from its client size (integer
// arithmetic). The amount statistics get none: they stay empty and are not
// drawn.
struct ngw_StatusLayoutT {
  RECT topText{};
  RECT statusText{};
  RECT progressBar{};
  RECT remainingLabel{};
  RECT remainingValue{};
  RECT rateLabel{};
  RECT rateValue{};
  RECT tasksCaption{};
  RECT list0{};
  RECT list1{};
  RECT amountLabel{};
  RECT amountValue{};
  RECT totalLabel{};
  RECT totalValue{};
  RECT cancelButton{};
};

class ngw_StatusWinC : public ngw_MSWindowBaseC {
 public:
  // The text areas the painters draw (for the tests, what each drew last).
  enum AreaE {
    kAreaStatus,
    kAreaTasks,
    kAreaTopText,
    kAreaAmountLabel,
    kAreaTotalLabel,
    kAreaRemainingLabel,
    kAreaRateLabel,
    kAreaAmount,
    kAreaTotal,
    kAreaRemaining,
    kAreaRate,
    kAreaCount
  };

  // Registers the class once per process, computing the first layout for
  // the GUI state's dialog size.
  ngw_StatusWinC(ngw_GUIStateC* state, ngi_ProgressInteractionI* progress);
  // Leaves the main window, gives the accelerators back and destroys the
  // windows.
  ~ngw_StatusWinC() override;

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;

  void Update(const ngi_OutputStringC& statusText, int64_t done, int64_t base, int64_t total,
              bool amountsWanted, bool barShowsAmounts, double rate, bool list0Changed,
              bool list1Changed, const ngi_OutputStringC& topText, ngi_ProgressCallbackT cancel);
  // Shows or hides both lists and the bar.
  void ShowStatusLists(bool show);
  void ResetProgressBar();
  static void ComputeLayout(const ngw_GUIStateC& state, int32_t width, int32_t height);
  static const ngw_StatusLayoutT& Layout();
  // Returns the previous value. The own Cancel button follows it only while
  // a callback is kept; without that button the bar's Cancel follows it.
  bool EnableCancel(bool enable);
  bool IsCancelEnabled() const { return cancelEnabled_; }

  HWND GetWindow() const { return window_; }
  ngw_ProgressBarWinC* GetProgressBar() const { return bar_.get(); }
  ngw_StatusItemListWinC* GetList(int32_t list) const { return lists_[list == 0 ? 0 : 1].get(); }
  // The text each area drew last (empty when it drew none).
  const std::string& GetDrawnText(AreaE area) const { return drawn_[area]; }
  // How many times text areas were drawn (full and incremental).
  uint64_t GetPaintCount() const { return paints_; }

 private:
  void CreateScreen();
  void PaintStatusText(HDC dc, bool incremental);
  void PaintAll(HDC dc);
  void DrawField(HDC dc, AreaE area, bool erase, const ngi_OutputStringC& text,
                 wyk_StringTruncatorI* truncator, const RECT& rect, bool wrap, bool bold,
                 bool right);
  void DrawTasksCaption(HDC dc, bool erase);
  void DrawTopText(HDC dc, bool erase);
  void DrawStatisticsLabels(HDC dc, bool erase);
  void DrawAmountDownloaded(HDC dc, bool erase);
  void DrawTotalDownload(HDC dc, bool erase);
  void DrawTimeRemaining(HDC dc, bool erase);
  void DrawRate(HDC dc, bool erase);
  void DrawStatistic(HDC dc, AreaE area, bool erase, const std::string& text, const RECT& rect);
  void SetBarPosition();
  // The main window's system menu entry Close, enabled or grayed.
  void SetCloseEntry(bool enabled);

  ngi_ProgressInteractionI* progress_;
  HWND window_ = nullptr;
  HWND cancelButton_ = nullptr;
  HACCEL accelTable_ = nullptr;
  HACCEL savedAccelTable_ = nullptr;
  HWND savedAccelWindow_ = nullptr;
  bool accelInstalled_ = false;
  ngi_ProgressCallbackT cancel_ = nullptr;
  HBRUSH brush_ = nullptr;
  ngi_OutputStringC statusText_;
  ngi_OutputStringC topText_;
  int64_t done_ = 0;
  int64_t base_ = 0;
  int64_t total_ = 0;
  bool amountsShown_ = false;
  bool barShowsAmounts_ = false;
  double rate_ = 0;
  bool shownOnce_ = false;
  bool detailShown_ = false;
  bool cancelEnabled_ = false;
  bool closeGrayed_ = false;
  std::unique_ptr<ngw_StatusItemListWinC> lists_[2];
  std::unique_ptr<ngw_ProgressBarWinC> bar_;
  std::string drawn_[kAreaCount];
  uint64_t paints_ = 0;
};
