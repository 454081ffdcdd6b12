// ngw_TableAndCheckboxChildDlgBoxC: a table and a check box in one
// question. The table is only shown (every cell, column 0 included, and
// no change is written back or refused); OK or Yes store the check box in
// the caller's byte. A double click or Enter on a row calls the activate
// callback, a right click the right-click callback.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_QueryInteractionI.h"
#include "ui/ngw_ChildDialogWithButtonsC.h"

class ngw_TableAndCheckboxChildDlgBoxC : public ngw_ChildDialogWithButtonsC {
 public:
  ngw_TableAndCheckboxChildDlgBoxC(ngw_GUIStateC* state, ngw_InteractionManagerC* manager,
                                   uint32_t flags, int32_t defaultAnswer, const char* webAddress,
                                   const ngi_HelpInfoC* help, const char* text,
                                   ngi_QueryTableC* table, uint8_t* checkState,
                                   const ngi_OutputStringI* prompt,
                                   const ngi_OutputStringI* heading, const ngi_OutputStringI* label,
                                   ngi_TableRowCallbackT activate,
                                   ngi_TableRowCallbackT rightClick);

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
  void CreateContents() override;
  void Answered() override;

  HWND GetList() const { return list_; }
  HWND GetCheckBox() const { return checkBox_; }

 private:
  ngi_QueryTableC* table_;
  uint8_t* checkState_;
  const ngi_OutputStringI* prompt_;
  const ngi_OutputStringI* heading_;
  const ngi_OutputStringI* label_;
  HWND checkBox_ = nullptr;
  HWND list_ = nullptr;
  ngi_TableRowCallbackT activate_;
  ngi_TableRowCallbackT rightClick_;
};
