// The scrollable-text dialog.
#include "ui/ngw_ScrollableTextChildDlgBoxC.h"

#include "foundation/ui/ngi_OutputStringC.h"
#include "os/window/Controls.h"
#include "os/window/Window.h"
#include "ui/ngw_GUIStateC.h"

namespace {

// Child, visible, vertical scroll bar, read-only, multi-line.
constexpr uint32_t kTextStyle = 0x50200804;

}  // namespace

// The long text is copied; prompt and heading remain the caller's objects and must live until
// CreateContents has used them.
ngw_ScrollableTextChildDlgBoxC::ngw_ScrollableTextChildDlgBoxC(
    ngw_GUIStateC* state, ngw_InteractionManagerC* manager, uint32_t flags, int32_t defaultAnswer,
    const char* webAddress, const ngi_HelpInfoC* help, const char* text,
    const ngi_OutputStringI* prompt, const ngi_OutputStringI* heading,
    const ngi_OutputStringI* longText)
    : ngw_ChildDialogWithButtonsC(state, manager, "wendMoorLauncherScrollableText",
                                  kNgwKindQuestion, flags, defaultAnswer, webAddress, help, text),
      prompt_(prompt),
      heading_(heading),
      longText_(longText != nullptr ? longText->GetText() : "") {}

// Adds the heading and prompt, then the edit, and calls the base's CreateContents last, the same
// order as in the other dialogs built on this base.
void ngw_ScrollableTextChildDlgBoxC::CreateContents() {
  CreateHeadingAndPrompt(heading_, prompt_);
  // The menu argument, which carries a child window's identifier, is null here, so AddControl
  // below is given 0 as the identifier.
  edit_ = CreateWindowExA(WS_EX_CLIENTEDGE, WC_EDITA, longText_.c_str(), kTextStyle, 0, 0,
                          GetContentWidth(false), GetContentHeight(), window_, nullptr,
                          state_->instance, nullptr);
  // Font, select-all handling and margins need a real window, so they are skipped when the edit
  // could not be made.
  if (edit_ != nullptr) {
    (void)SendMessageA(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(state_->normalFont), 0);
    ngw_SubclassEditSelectAll(edit_);
    ngw_SetEditMargins(edit_);
  }
  AddControl(edit_, 0, 0, 0x100001);
  SetIconType(kNgwKindWarning);
  ngw_ChildDialogWithButtonsC::CreateContents();
}
