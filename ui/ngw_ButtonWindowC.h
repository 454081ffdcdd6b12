// ngw_ButtonWindowC: the button bar in the main window's bottom slot. It
// holds the answer buttons of the dialog shown (the dialog set: View
// status, Web site, Help, OK, Yes, No, Cancel as the dialog's flags ask)
// and of the progress screen (the progress set), shows one set at a time,
// forwards button commands to the window it serves (the target), and owns
// the keyboard accelerators while it is shown: Tab cycling through the
// dialog's controls and the bar's buttons, Enter, Escape and Alt+F4 (to
// the set's first Cancel or No), the arrows, the buttons' mnemonics and F1
// for Help.
//
// Commands of its accelerators: 9886 Tab, 9887 Shift+Tab, 9888 Enter,
// 9890 Right arrow, 9891 Left arrow; 10000 toggles the status view (the
// progress screen seen behind the dialog, while one exists).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ui/ngi_HelpInfoC.h"
#include "os/window/WindowTypes.h"
#include "ui/ngw_ChildDialogI.h"
#include "ui/ngw_MSWindowBaseC.h"

constexpr uint16_t kNgwCommandRight = 9890;
constexpr uint16_t kNgwCommandLeft = 9891;
constexpr uint16_t kNgwCommandViewStatus = 10000;
// Button ids.
constexpr uint16_t kNgwButtonOk = 1;
constexpr uint16_t kNgwButtonCancel = 2;
constexpr uint16_t kNgwButtonYes = 6;
constexpr uint16_t kNgwButtonNo = 7;
constexpr uint16_t kNgwButtonHelp = 9;
constexpr uint16_t kNgwButtonWebSite = 8000;

class ngw_ButtonWindowC : public ngw_MSWindowBaseC {
 public:
  enum SetE { kProgressSet = 0, kDialogSet = 1 };

  // Registers "wendMoorButtonWindow" and loads the "statusup" and
  // "statusdn" bitmaps (drawn arrows when the module has none).
  explicit ngw_ButtonWindowC(ngw_GUIStateC* state);
  ~ngw_ButtonWindowC() override;

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;

  // Replaces a set's data (copies); the set's buttons are made anew when
  // it is next shown.
  void SetButtonSet(SetE set, uint32_t flags, int32_t defaultAnswer, const char* webAddress,
                    const ngi_HelpInfoC* help, const char* text);
  // The target: the current dialog for the dialog set, the progress
  // screen for the progress set.
  void SetTarget(bool dialogSet);
  // Shows a set (making the bar's window the first time); the dialog set
  // also posts WM_SETFOCUS to the dialog.
  void ShowButtons(bool dialogSet);
  // The dialog set's table becomes the dialog's entries followed by the
  // bar's own; it is the table the message pump applies, to the bar.
  void MergeAccelerators(HACCEL dialogTable);
  // Focuses a button of the set shown: preferDefault its default button;
  // else first its first button (the first after View status unless that
  // is shown), or its last.
  void FocusDefault(bool first, bool preferDefault);
  // Enables or disables the progress set's Cancel button.
  void EnableCancel(bool enable);

  HWND GetWindow() const { return window_; }
  HWND GetTarget() const { return target_; }
  bool IsDialogSetShown() const { return dialogSetShown_; }
  bool IsViewingStatus() const { return viewingStatus_; }
  // The buttons of a set, in their list's order.
  const std::vector<ngw_DialogControlC>& GetButtons(SetE set) const { return sets_[set].buttons; }
  HWND GetButton(SetE set, uint16_t id) const;

 private:
  struct SetT {
    std::vector<ngw_DialogControlC> buttons;
    bool changed = true;
    uint32_t flags = 0;
    int32_t defaultAnswer = 0;
    std::string webAddress;
    std::unique_ptr<ngi_HelpInfoC> help;
    std::string text;
    std::vector<ACCEL> entries;  // the bar's own accelerators of the set
    HACCEL table = nullptr;
  };

  void RebuildButtons();
  void AddButton(SetE set, uint16_t id, uint32_t code, const char* defaultText, uint32_t flags,
                 bool toggle);
  // Left row from the left edge, right row to the right edge, both on the
  // bottom edge.
  void PlaceButtons();
  void BuildAccelerators(SetE set);
  void CycleFocus(bool forward, WPARAM wParam, LPARAM lParam);
  void OnEnterKey(WPARAM wParam, LPARAM lParam);
  void OnArrowKey(bool forward, WPARAM wParam, LPARAM lParam);
  bool OnMnemonic(uint16_t command);
  void ToggleStatusView();
  const SetT& Shown() const { return sets_[dialogSetShown_ ? kDialogSet : kProgressSet]; }
  void SetGuiTable(HACCEL table);

  HWND window_ = nullptr;
  HWND target_ = nullptr;
  bool dialogSetShown_ = false;
  RECT rect_;
  SetT sets_[2];
  HBRUSH brush_ = nullptr;
  bool viewingStatus_ = false;
  bool viewStatusShown_ = false;
  HBITMAP statusUp_ = nullptr;
  HBITMAP statusDown_ = nullptr;
  int32_t buttonHeight_ = 0;
};
