// ngw_CheckboxChildDlgBoxC: a question with one check box; OK or Yes
// store its state in the caller's byte, and its underlined letter (with
// Alt) toggles it.
#pragma once

#include <cstdint>

#include "ui/ngw_ChildDialogWithButtonsC.h"

// The check box of the query dialogs.
constexpr uint16_t kNgwCheckBoxId = 8005;

class ngw_CheckboxChildDlgBoxC : public ngw_ChildDialogWithButtonsC {
 public:
  ngw_CheckboxChildDlgBoxC(ngw_GUIStateC* state, ngw_InteractionManagerC* manager, uint32_t flags,
                           int32_t defaultAnswer, const char* webAddress, const ngi_HelpInfoC* help,
                           const char* text, uint8_t* checkState, const ngi_OutputStringI* prompt,
                           const ngi_OutputStringI* heading, const ngi_OutputStringI* label);

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
  void CreateContents() override;
  void Answered() override { checkState_ = nullptr; }

  HWND GetCheckBox() const { return checkBox_; }

 private:
  uint8_t* checkState_;
  const ngi_OutputStringI* prompt_;
  const ngi_OutputStringI* heading_;
  const ngi_OutputStringI* label_;
  HWND checkBox_ = nullptr;
};

// The check box of a query dialog: an auto check box, its label wrapped
// and at the top, its state the caller's byte; not yet registered.
HWND ngw_MakeQueryCheckBox(ngw_ChildDialogWithButtonsC* dialog, const ngi_OutputStringI* label,
                           const uint8_t* state);
// The check-box commands a query dialog shares: OK and Yes store the box's
// state in the byte, its mnemonic (a command from an accelerator)
// toggles it. True when the command was the box's own.
bool ngw_CheckBoxCommand(HWND checkBox, uint8_t* state, WPARAM wParam);
