// ngw_TableChildDlgBoxC: a question shown as a table to choose a row from
// (or to tick in its check column), with the answer buttons in the bar.
//
// The table is the caller's: check-column changes are written into it as
// they happen ("True", "False" in column 0). A row whose column 0 is empty
// cannot be checked or unchecked, and rows past the table's selectable
// rows cannot be selected. A double click or Enter on a row calls the
// activate callback, a right click the right-click callback. Once
// answered the dialog keeps copies of the texts and no longer touches the
// table.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ui/ngi_QueryInteractionI.h"
#include "ui/ngw_ChildDialogWithButtonsC.h"

class ngw_TableChildDlgBoxC : public ngw_ChildDialogWithButtonsC {
 public:
  ngw_TableChildDlgBoxC(ngw_GUIStateC* state, ngw_InteractionManagerC* manager, uint32_t flags,
                        int32_t defaultAnswer, const char* webAddress, const ngi_HelpInfoC* help,
                        const char* text, ngi_QueryTableC* table, const ngi_OutputStringI* prompt,
                        const ngi_OutputStringI* heading, ngi_TableCallbackT activate,
                        ngi_TableCallbackT rightClick, void* context);

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
  void CreateContents() override;
  void Answered() override;

  HWND GetList() const { return list_; }
  int32_t GetSelectedRow() const { return selectedRow_; }

 private:
  // LVN_ITEMCHANGING: true refuses the change.
  bool Refuses(const struct NMLISTVIEW& change);

  ngi_QueryTableC* table_;
  const ngi_OutputStringI* prompt_;
  const ngi_OutputStringI* heading_;
  HWND list_ = nullptr;
  ngi_TableCallbackT activate_;
  ngi_TableCallbackT rightClick_;
  void* context_;
  int32_t selectedRow_ = 0;
};
