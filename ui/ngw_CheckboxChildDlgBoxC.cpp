// The check-box dialog and the check box the query dialogs share.
#include "ui/ngw_CheckboxChildDlgBoxC.h"

#include "foundation/ui/ngi_OutputStringC.h"
#include "os/window/Controls.h"
#include "os/window/Window.h"
#include "ui/ngw_ButtonWindowC.h"

namespace {

// Child, visible, tab stop, multi-line, top-aligned, auto check box.
constexpr uint32_t kCheckBoxStyle = 0x50012403;

}  // namespace

// A null label gives an empty caption, and a null state leaves the box as it was created. The box
// is only made here; the caller adds it to the control list with AddControl.
HWND ngw_MakeQueryCheckBox(ngw_ChildDialogWithButtonsC* dialog, const ngi_OutputStringI* label,
                           const uint8_t* state) {
  HWND box = dialog->CreateCheckControl(kNgwCheckBoxId, label != nullptr ? label->GetText() : "",
                                        kCheckBoxStyle);
  // Any nonzero byte counts as checked, so a 5 passed in comes back as 1 once OK or Yes stores the
  // state.
  if (box != nullptr && state != nullptr) {
    (void)SendMessageA(box, BM_SETCHECK, *state != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return box;
}

bool ngw_CheckBoxCommand(HWND checkBox, uint8_t* state, WPARAM wParam) {
  const uint16_t command = LOWORD(wParam);
  if ((command == kNgwButtonOk || command == kNgwButtonYes) && state != nullptr &&
      checkBox != nullptr) {
    *state = SendMessageA(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    // False although the byte was stored: the caller must still pass OK or Yes on to its base
    // class.
    return false;
  }
  // A high word of 1 marks an accelerator. A mouse click arrives with BN_CLICKED, which is 0,
  // after the auto check box has already toggled itself; handling that here would toggle it back.
  if (command == kNgwCheckBoxId && HIWORD(wParam) == 1 && checkBox != nullptr) {
    const bool checked = SendMessageA(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
    (void)SendMessageA(checkBox, BM_SETCHECK, checked ? BST_UNCHECKED : BST_CHECKED, 0);
    return true;
  }
  return false;
}

ngw_CheckboxChildDlgBoxC::ngw_CheckboxChildDlgBoxC(
    ngw_GUIStateC* state, ngw_InteractionManagerC* manager, uint32_t flags, int32_t defaultAnswer,
    const char* webAddress, const ngi_HelpInfoC* help, const char* text, uint8_t* checkState,
    const ngi_OutputStringI* prompt, const ngi_OutputStringI* heading,
    const ngi_OutputStringI* label)
    : ngw_ChildDialogWithButtonsC(state, manager, "wendMoorLauncherCheckboxChildDlg",
                                  kNgwKindQuestion, flags, defaultAnswer, webAddress, help, text),
      checkState_(checkState),
      prompt_(prompt),
      heading_(heading),
      label_(label) {}

void ngw_CheckboxChildDlgBoxC::CreateContents() {
  CreateHeadingAndPrompt(heading_, prompt_);
  checkBox_ = ngw_MakeQueryCheckBox(this, label_, checkState_);
  // Without a label the mnemonic is 0, and AddControl then leaves the entry without an
  // accelerator.
  AddControl(checkBox_, kNgwCheckBoxId, ngw_MnemonicOf(label_ != nullptr ? label_->GetText() : ""),
             0x130001);
  SetIconType(kNgwKindWarning);
  ngw_ChildDialogWithButtonsC::CreateContents();
}

LRESULT ngw_CheckboxChildDlgBoxC::WindowProc(HWND window, uint32_t message, WPARAM wParam,
                                             LPARAM lParam) {
  // The box sees the command before the base class does, so the byte is written before the answer
  // is handled. Once Answered has cleared checkState_, a later OK or Yes writes nothing.
  if (message == WM_COMMAND && ngw_CheckBoxCommand(checkBox_, checkState_, wParam)) return 0;
  return ngw_ChildDialogWithButtonsC::WindowProc(window, message, wParam, lParam);
}
