// The table-and-check-box dialog.
#include "ui/ngw_TableAndCheckboxChildDlgBoxC.h"

#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_QueryTableC.h"
#include "os/window/Controls.h"
#include "os/window/Window.h"
#include "ui/ngw_CheckboxChildDlgBoxC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_TableList.h"

ngw_TableAndCheckboxChildDlgBoxC::ngw_TableAndCheckboxChildDlgBoxC(
    ngw_GUIStateC* state, ngw_InteractionManagerC* manager, uint32_t flags, int32_t defaultAnswer,
    const char* webAddress, const ngi_HelpInfoC* help, const char* text, ngi_QueryTableC* table,
    uint8_t* checkState, const ngi_OutputStringI* prompt, const ngi_OutputStringI* heading,
    const ngi_OutputStringI* label, ngi_TableRowCallbackT activate,
    ngi_TableRowCallbackT rightClick)
    : ngw_ChildDialogWithButtonsC(state, manager, "wendMoorLauncherTableAndCheckboxChildDlg",
                                  kNgwKindQuestion, flags, defaultAnswer, webAddress, help, text),
      table_(table),
      checkState_(checkState),
      prompt_(prompt),
      heading_(heading),
      label_(label),
      activate_(activate),
      rightClick_(rightClick) {}

void ngw_TableAndCheckboxChildDlgBoxC::CreateContents() {
  CreateHeadingAndPrompt(heading_, prompt_);
  const bool texts =
      (heading_ != nullptr && heading_->HasText()) || (prompt_ != nullptr && prompt_->HasText());
  checkBox_ = ngw_MakeQueryCheckBox(this, label_, checkState_);
  RECT box{};
  if (checkBox_ != nullptr) (void)GetClientRect(checkBox_, &box);
  if (table_ != nullptr) {
    RECT client{};
    (void)GetClientRect(window_, &client);
    // The list leaves room for the check box below it.
    const RECT place = texts
                           ? RECT{0, 0, GetContentWidth(false), GetContentHeight() - box.bottom - 8}
                           : RECT{10, 10, client.right - 12, client.bottom - 32};
    list_ = ngw_MakeTableList(window_, state_->instance, state_->normalFont, *table_, place);
    AddControl(list_, 0, 0, texts ? 0x110001 : 0x910001);
    ngw_FillTableList(list_, table_);
  }
  AddControl(checkBox_, kNgwCheckBoxId, ngw_MnemonicOf(label_ != nullptr ? label_->GetText() : ""),
             0x130001);
  if (texts) SetIconType(kNgwKindWarning);
  ngw_ChildDialogWithButtonsC::CreateContents();
}

void ngw_TableAndCheckboxChildDlgBoxC::Answered() {
  if (table_ != nullptr && list_ != nullptr) ngw_CopyTableTexts(list_, *table_, false);
  table_ = nullptr;
  checkState_ = nullptr;
  activate_ = nullptr;
  rightClick_ = nullptr;
}

LRESULT ngw_TableAndCheckboxChildDlgBoxC::WindowProc(HWND window, uint32_t message, WPARAM wParam,
                                                     LPARAM lParam) {
  if (message == WM_COMMAND && ngw_CheckBoxCommand(checkBox_, checkState_, wParam)) return 0;
  if (message != WM_NOTIFY || lParam == 0) {
    return ngw_ChildDialogWithButtonsC::WindowProc(window, message, wParam, lParam);
  }
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header->code == NM_RETURN) {
    const int32_t row = ngw_SelectedRow(list_);
    if (row >= 0 && activate_ != nullptr) activate_(row, 0);
    return 0;
  }
  if (header->hwndFrom != list_) return 0;
  switch (header->code) {
    case LVN_GETDISPINFOA:
      if (table_ != nullptr) {
        ngw_TableCellText(*table_, reinterpret_cast<NMLVDISPINFOA*>(lParam), false);
      }
      return 0;
    case NM_DBLCLK:
      if (activate_ != nullptr) activate_(ngw_RowUnderCursor(list_), 0);
      return 0;
    case NM_RCLICK:
      if (rightClick_ != nullptr) rightClick_(ngw_RowUnderCursor(list_), 0);
      return 0;
    default:
      return 0;
  }
}
