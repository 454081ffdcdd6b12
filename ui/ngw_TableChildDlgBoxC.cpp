// The table dialog.
#include "ui/ngw_TableChildDlgBoxC.h"

#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_QueryTableC.h"
#include "os/window/Controls.h"
#include "os/window/Window.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_TableList.h"

ngw_TableChildDlgBoxC::ngw_TableChildDlgBoxC(
    ngw_GUIStateC* state, ngw_InteractionManagerC* manager, uint32_t flags, int32_t defaultAnswer,
    const char* webAddress, const ngi_HelpInfoC* help, const char* text, ngi_QueryTableC* table,
    const ngi_OutputStringI* prompt, const ngi_OutputStringI* heading, ngi_TableCallbackT activate,
    ngi_TableCallbackT rightClick, void* context)
    : ngw_ChildDialogWithButtonsC(state, manager, "wendMoorLauncherTableChildDlg", kNgwKindQuestion,
                                  flags, defaultAnswer, webAddress, help, text),
      table_(table),
      prompt_(prompt),
      heading_(heading),
      activate_(activate),
      rightClick_(rightClick),
      context_(context) {}

void ngw_TableChildDlgBoxC::CreateContents() {
  CreateHeadingAndPrompt(heading_, prompt_);
  const bool texts =
      (heading_ != nullptr && heading_->HasText()) || (prompt_ != nullptr && prompt_->HasText());
  if (table_ != nullptr) {
    RECT client{};
    (void)GetClientRect(window_, &client);
    // With texts the list fills the content area below them; without, the
    // whole client area but a margin of 10.
    const RECT place = texts ? RECT{0, 0, GetContentWidth(false), GetContentHeight()}
                             : RECT{10, 10, client.right - 12, client.bottom - 12};
    list_ = ngw_MakeTableList(window_, state_->instance, state_->normalFont, *table_, place);
    AddControl(list_, 0, 0, texts ? 0x110001 : 0x910001);
    ngw_FillTableList(list_, table_);
  }
  if (texts) SetIconType(kNgwKindWarning);
  ngw_ChildDialogWithButtonsC::CreateContents();
}

void ngw_TableChildDlgBoxC::Answered() {
  if (table_ != nullptr && list_ != nullptr) {
    ngw_CopyTableTexts(list_, *table_, table_->HasCheckColumn());
  }
  table_ = nullptr;
  activate_ = nullptr;
  rightClick_ = nullptr;
}

bool ngw_TableChildDlgBoxC::Refuses(const NMLISTVIEW& change) {
  if (table_ == nullptr) return true;
  const bool check = ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK) != 0 &&
                     (change.uNewState & LVIS_STATEIMAGEMASK) != 0;
  const char* first = table_->GetCell(change.iItem, 0);
  if (check && (first == nullptr || first[0] == '\0')) return true;
  if (change.iItem != selectedRow_ && change.iItem >= table_->GetSelectableRowCount()) {
    // The selection stays on the row selected last.
    LVITEMA item;
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    (void)SendMessageA(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(selectedRow_),
                       reinterpret_cast<LPARAM>(&item));
    (void)InvalidateRect(list_, nullptr, 0);
    return true;
  }
  selectedRow_ = change.iItem;
  return false;
}

LRESULT ngw_TableChildDlgBoxC::WindowProc(HWND window, uint32_t message, WPARAM wParam,
                                          LPARAM lParam) {
  if (message != WM_NOTIFY || lParam == 0) {
    return ngw_ChildDialogWithButtonsC::WindowProc(window, message, wParam, lParam);
  }
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // Enter on the list comes from the list or, through the accelerators,
  // from the button bar.
  if (header->code == NM_RETURN) {
    const int32_t row = ngw_SelectedRow(list_);
    if (row >= 0 && activate_ != nullptr) activate_(row, 0, list_, context_);
    return 0;
  }
  if (header->hwndFrom != list_) return 0;
  switch (header->code) {
    case LVN_GETDISPINFOA:
      if (table_ != nullptr) {
        ngw_TableCellText(*table_, reinterpret_cast<NMLVDISPINFOA*>(lParam),
                          table_->HasCheckColumn());
      }
      return 0;
    case LVN_ITEMCHANGING:
      return Refuses(*reinterpret_cast<const NMLISTVIEW*>(lParam)) ? 1 : 0;
    case LVN_ITEMCHANGED: {
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
      if (table_ == nullptr ||
          ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) == 0) {
        return 0;
      }
      const uint32_t image = STATEIMAGEINDEX(change->uNewState);
      if (image == 1 || image == 2) {
        (void)table_->SetCell(change->iItem, 0, image == 2 ? "True" : "False");
      }
      return 0;
    }
    case NM_DBLCLK:
      if (activate_ != nullptr) activate_(ngw_RowUnderCursor(list_), 0, list_, context_);
      return 0;
    case NM_RCLICK:
      if (rightClick_ != nullptr) rightClick_(ngw_RowUnderCursor(list_), 0, list_, context_);
      return 0;
    default:
      return 0;
  }
}
