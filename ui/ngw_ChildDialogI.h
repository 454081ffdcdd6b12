// ngw_ChildDialogI: a child dialog placed in the main window's dialog slot
// that runs its own message loop until a button, a key or its time-out
// gives an answer (RunModal), and is taken out again by Close.
//
// Answers (the same bits select the standard buttons): 8 OK, 4 Yes, 2 No,
// 1 Cancel. Flags: 0x8 OK, 0x4 Yes, 0x2 No, 0x1 Cancel buttons; 0x800,
// 0x400, 0x200, 0x100 clear the progress detail text when the answer is
// OK, Yes, No, Cancel. A dialog with no flags answers OK at once.
//
// Headless, or with no user shell running, a dialog answers its default
// answer after one second, and so does every later dialog.
#pragma once

#include <cstdint>
#include <vector>

#include "os/window/WindowTypes.h"
#include "ui/ngw_MSWindowBaseC.h"

class ngw_InteractionManagerC;

// One entry of a dialog's control list: the control, its command id, its
// mnemonic (modifier, key, command) and its placement kind and flags.
struct ngw_DialogControlC {
  HWND window = nullptr;
  uint32_t id = 0;
  struct {
    uint8_t modifier = 0;
    uint16_t key = 0;
    int16_t command = 0;
  } accelerator;
  uint32_t flags = 0;
};

// Control flags used by the focus rules.
constexpr uint32_t kNgwControlFocusable = 0x10000;
constexpr uint32_t kNgwControlNoInitialFocus = 0x20000;
constexpr uint32_t kNgwControlEnterActivates = 0x40000;
constexpr uint32_t kNgwControlDefault = 0x80000;

// Commands of the dialog's accelerator table.
constexpr uint16_t kNgwCommandTab = 9886;
constexpr uint16_t kNgwCommandShiftTab = 9887;
constexpr uint16_t kNgwCommandEnter = 9888;
// The auto-answer timer.
constexpr uintptr_t kNgwAutoAnswerTimer = 9000;

class ngw_ChildDialogI : public ngw_MSWindowBaseC {
 public:
  // Registers the window class (a name already registered is fine).
  ngw_ChildDialogI(ngw_GUIStateC* state, ngw_InteractionManagerC* manager, const char* className,
                   int32_t kind, uint32_t flags, int32_t defaultAnswer);
  ~ngw_ChildDialogI() override;

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
  // Makes the controls; a derived dialog supplies them.
  virtual void CreateContents() {}

  // Shows the dialog and returns its answer; 0 when its window cannot be
  // made.
  int32_t RunModal();
  // Takes the dialog out of the main window and destroys its window.
  void Close();
  // 2 information, 3 and 5 warning, 4 error (the stock icons); 6 "key" and
  // 7 "openf" from the module; others none.
  void SetIconType(int32_t kind);
  void EndWithAnswer(int32_t answer);

  // The focus rules of the control list.
  bool FocusFirstControl();
  void CycleFocus(bool forward);
  void OnEnterKey(WPARAM wParam, LPARAM lParam);
  bool FocusMnemonicTarget(uint32_t command);

  HWND GetWindow() const { return window_; }
  const RECT& GetRect() const { return rect_; }
  const char* GetClassName() const { return className_; }
  int32_t GetAnswer() const { return answer_; }
  bool IsDone() const { return done_; }

 protected:
  ngw_InteractionManagerC* manager_;
  int32_t kind_;
  uint32_t flags_;
  int32_t defaultAnswer_;
  HWND window_ = nullptr;
  RECT rect_;
  char className_[32] = {};
  HACCEL accelerators_ = nullptr;
  HICON icon_ = nullptr;
  bool done_ = false;
  int32_t answer_;
  // The control list: capacity entries, count in use.
  std::vector<ngw_DialogControlC> controls_;
  int32_t count_ = 0;
  RECT contentRect_;
  bool hasContent_ = false;
  HGDIOBJ gdiObject_ = nullptr;
};
