// TrkTrackerGUIC: the tracker's front towards the user during one run.
//
// It chooses the interaction manager from `UserInteractionLevel` ("FULL",
// "STATUS", "AUTO", "QUIET", compared ignoring case; any other level gives
// no manager, so nothing is shown and the confirmation counts as refused),
// installs it in the process context so every part of the program talks to
// the user through it, asks for confirmation, keeps the two-level list of
// progress steps (main steps, and the sub-steps of "Tracking"), shows
// progress texts, puts an icon into the notification area when `ShowIcon`
// is set, and carries the process-wide flag of a user's cancel request.
//
// The graphical manager comes from the graphical front the ui layer
// installs (foundation/ui/ngi_GraphicalFront.h); without one (a process
// that did not install it) the headless manager stands in its place. The
// quiet and combined managers wrap it by level.
// One instance per process, made at the start of a run and destroyed at its
// end; every operation that needs the manager or the progress interaction
// does nothing without it. All on the run's thread.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "config/EnvPreferencesC.h"

class ngi_GraphicalFrontI;
class ngi_InteractionManagerI;
class ngi_ProgressInteractionI;
class ngi_OutputStringI;

// A window procedure, as the main window's is replaced while the tray icon
// is shown.
using TrkWindowProcT = intptr_t (*)(void* window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam);

// Where the program's tray icon, menu and window calls go. The program has
// no windows yet: the default records nothing and answers success; tests
// install a recording one.
class TrkTrayShellI {
 public:
  virtual ~TrkTrayShellI() = default;
  // Shell_NotifyIcon: add (true) or delete the icon of window with id, the
  // "TRAY" icon, callback message 5591 and the tip (at most 127
  // characters). False when the shell refused it (a desktop without a
  // notification area).
  virtual bool NotifyIcon(bool add, void* window, uintptr_t id, uint32_t callbackMessage,
                          const StringC& tip) = 0;
  // The main window's procedure: the one replaced is returned.
  virtual TrkWindowProcT ReplaceWindowProc(void* window, TrkWindowProcT procedure) = 0;
  virtual intptr_t DefaultWindowProc(void* window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam) = 0;
  virtual void SetForegroundWindow(void* window) = 0;
  // Opens the "TRAYMENU" context menu with "&Show" (1000) and "&Hide"
  // (1001), the default item and the greyed one, at the cursor, and
  // returns at once: the run's work goes on while the menu is open. The
  // command chosen comes to window later as WM_COMMAND (0x0111, the
  // command in the low word of wParam, lParam 0); a menu closed unchosen
  // sends nothing.
  virtual void OpenTrayMenu(void* window, uint32_t defaultItem, uint32_t greyedItem) = 0;
  // Closes the menu when it is open (unchosen).
  virtual void CloseTrayMenu() = 0;
};

class TrkTrackerGUIC {
 public:
  // Callback message of the tray icon and the menu commands.
  static constexpr uint32_t kTrayMessage = 5591;
  static constexpr uint32_t kMenuShow = 1000;
  static constexpr uint32_t kMenuHide = 1001;
  static constexpr uint32_t kTipLength = 127;

  // Deletes an existing instance and makes a new one; returns it.
  static TrkTrackerGUIC* CreateInstance(void* instanceHandle, const StringC& title);
  static TrkTrackerGUIC* GetInstance();
  static void DestroyInstance();

  virtual ~TrkTrackerGUIC();
  TrkTrackerGUIC(const TrkTrackerGUIC&) = delete;
  TrkTrackerGUIC& operator=(const TrkTrackerGUIC&) = delete;

  // True to go on: only the answer OK. Without a manager, false.
  bool Confirm();
  void SetUpProgress();
  // Completes the current sub-step of "Tracking", else the current main
  // step. While "Tracking" runs with no sub-step left, a success changes
  // nothing (a phase without a line of its own) and a failure marks
  // "Tracking" failed: only CompleteMainStep ends it.
  void CompleteStep(bool success);
  // Completes the current main step whatever sub-steps are left (they go):
  // the end of "Tracking".
  void CompleteMainStep(bool success);
  void SetProgressText(const ngi_OutputStringI* text);
  void SetProgressRange(int64_t count);
  void StepProgress();
  void ShowSuccess();
  void ShowError();
  // The run was cancelled (by the user or a signal): the user is told so,
  // "Inventory tracking was cancelled.", and the failures the run met
  // before (its trackers' warnings, left in the thread's error buffer) go
  // to the log instead of the message.
  void ShowCancelled();
  // Only in "STATUS" and "AUTO" mode.
  void ShowProgress(bool show);
  bool IsProgressShown() const { return showProgress_; }

  // Only when `ShowIcon` is set. Where no notification area takes the
  // icon, or the one that showed it goes away, at the "STATUS" and "AUTO"
  // levels the progress window is shown in its place, as without
  // `ShowIcon`, and the log says why; a notification area that comes
  // ("TaskbarCreated") takes the icon again.
  void ShowTrayIcon(const StringC& title);
  // False when the shell refused the icon.
  bool AddTrayIcon(const StringC& title);
  // Closes the icon's menu too.
  void RemoveTrayIcon();
  static intptr_t TrayWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  const StringC& GetTitle() const { return title_; }

  // The process-wide cancel flag. SetCancelled also logs that the user
  // ended the run; ClearCancelled is what a new progress window starts
  // with.
  static bool IsCancelled();
  // True once SIGINT, SIGTERM or SIGHUP told the process to end (until the
  // instance that caught them goes).
  static bool IsStopRequested();
  static void SetCancelled();
  static void ClearCancelled();
  // Logs that the user ended the run, unless that was logged since the
  // cancel flag was last cleared: one stop, one line.
  static void TellCancelled();
  // Lets the manager dispatch pending window messages.
  static void ProcessMessages();

  ngi_InteractionManagerI* GetManager() const { return manager_; }
  ngi_ProgressInteractionI* GetProgress() const { return progress_; }
  int32_t GetDisplayMode() const { return displayMode_; }
  void* GetMainWindow() const { return mainWindow_; }

  // The shell calls go here (borrowed; null restores the default).
  static TrkTrayShellI* SetTrayShell(TrkTrayShellI* shell);

 private:
  TrkTrackerGUIC(void* instanceHandle, const StringC& title);
  // The main step whose sub-steps the phases of tracking complete.
  static constexpr int32_t kTrackingStep = 1;
  // Fills the sub-steps of "Tracking" by the preferences.
  void AddSubSteps();
  // Marks the current main step and, on success, selects the next one.
  void CompleteCurrentMainStep(bool success);
  void Redraw();
  void ToggleProgressWindow();
  // The notification area that showed the icon went away.
  void TrayGone();

  EnvPreferencesC preferences_;
  bool showProgress_ = false;
  bool showIcon_ = false;
  bool combined_ = false;
  bool full_ = false;
  // The window state: the program's instance, its main window and the
  // display mode (1 windows shown, 0 not).
  void* instanceHandle_ = nullptr;
  void* mainWindow_ = nullptr;
  int32_t displayMode_ = 0;
  // The graphical front: outlives the manager (it holds the fonts).
  ngi_GraphicalFrontI* front_ = nullptr;
  ngi_InteractionManagerI* manager_ = nullptr;
  ngi_ProgressInteractionI* progress_ = nullptr;
  TrkWindowProcT previousWindowProc_ = nullptr;
  StringC title_;
};
