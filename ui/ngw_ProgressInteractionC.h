// ngw_ProgressInteractionC: the progress interaction of the graphical
// manager. The base keeps the state the tracker and the upload library set
// (texts, range and position, status items, rate base); Update pushes it to
// three windows inside the main window: the progress screen with its lists
// and bar, the heading with the title and subtitle, and the activity
// picture; and it keeps the window titles ("Ferrowind - <text>", and
// "<percent>% of <text>" while minimised) and the splash image shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/window/WindowTypes.h"

class ngw_GUIStateC;
class ngw_StatusWinC;
class ngw_HeadingWinC;
class ngw_ActivityWinC;
class ngi_ImageInteractionI;
class ngi_ImageSpecC;

class ngw_ProgressInteractionC : public ngi_ProgressInteractionI {
 public:
  // Reads the splash image's name and whether the run is at the level
  // "Status" exactly (then no cancel callback is taken).
  ngw_ProgressInteractionC(ngw_GUIStateC* state, ngi_InteractionManagerI* manager);
  ~ngw_ProgressInteractionC() override;

  // Makes the three windows (they show at the first Update) and shows the
  // splash image through image (may be null).
  void CreateWindows(ngi_ImageInteractionI* image);

  void Reset() override;
  void Update(bool redraw) override;
  void Enable(bool enable) override;
  void SetCallback(ngi_ProgressCallbackT callback) override;
  bool SelectItemByKey(int32_t list, intptr_t key) override;
  // Marking the current sub-step (list 1) done fills the bar, unless its
  // state was set to failure (a step that failed or was cancelled leaves
  // the bar where the work stopped).
  bool MarkCurrentItem(int32_t list) override;
  void SetCurrentItemState(int32_t list, bool state) override;
  // Reads the splash image's name again; the argument is not used.
  void SetImage(const ngi_ImageSpecC* image) override;
  void ItemsChanged(int32_t list) override;

  bool IsStatusOnly() const { return statusOnly_; }
  // The splash image's name ("%logo" when none is set or the file is
  // missing).
  const char* GetSplashName() const;
  const char* GetNormalTitle() const { return titles_[1]; }
  const char* GetMinimisedTitle() const { return titles_[0]; }
  ngw_StatusWinC* GetStatusWindow() const { return status_; }
  ngw_HeadingWinC* GetHeadingWindow() const { return heading_; }
  ngw_ActivityWinC* GetActivityWindow() const { return activity_; }
  // The transfer rate of the last Update (units a second).
  double GetRate() const { return rate_; }

 private:
  void LoadSplashImage();
  void UpdateTitles();
  void MoveBar(bool toMaximum);

  ngw_GUIStateC* state_;
  ngw_StatusWinC* status_ = nullptr;
  ngw_HeadingWinC* heading_ = nullptr;
  ngw_ActivityWinC* activity_ = nullptr;
  ngi_ImageInteractionI* image_ = nullptr;
  ngi_ImageSpecC* splash_ = nullptr;
  bool listChanged_[2] = {true, true};
  bool statusOnly_ = false;
  bool subStepFailed_ = false;
  // {minimised, normal}: the main window reads the pair.
  char* titles_[2] = {nullptr, nullptr};
  // What the titles were made of and the window they went to: they are
  // formatted again only when one of them changed.
  std::string titledText_;
  int32_t titledPercent_ = 0;
  HWND titledWindow_ = nullptr;
  double rate_ = 0;
};
