// The radio-selection dialog.
#include "ui/ngw_RadioSelectionChildDlgBoxC.h"

#include "foundation/ui/ngi_OutputStringC.h"
#include "os/window/Controls.h"
#include "os/window/Window.h"

namespace {

// Child, visible, tab stop, multi-line, top-aligned, auto radio button.
constexpr uint32_t kRadioStyle = 0x50012409;

}  // namespace

// The option text is copied, but prompt, heading and selection stay the caller's objects: the
// first two must live until CreateContents has run, the selection until Answered drops the
// pointer.
ngw_RadioSelectionChildDlgBoxC::ngw_RadioSelectionChildDlgBoxC(
    ngw_GUIStateC* state, ngw_InteractionManagerC* manager, int32_t kind, uint32_t flags,
    int32_t defaultAnswer, const char* webAddress, const ngi_HelpInfoC* help, const char* text,
    const ngi_OutputStringI* prompt, const ngi_OutputStringI* heading,
    const ngi_OutputStringI* options, int32_t* selection)
    : ngw_ChildDialogWithButtonsC(state, manager, "wendMoorLauncherRadioSelection", kind, flags,
                                  defaultAnswer, webAddress, help, text),
      prompt_(prompt),
      heading_(heading),
      options_(options != nullptr ? options->GetText() : ""),
      selection_(selection) {}

void ngw_RadioSelectionChildDlgBoxC::CreateContents() {
  CreateHeadingAndPrompt(heading_, prompt_);
  // n ';' make n + 1 options; an empty text one empty option.
  std::vector<std::string> labels(1);
  // "A;;B" gives three options, the second with an empty label.
  for (const char c : options_) {
    if (c == ';') {
      labels.emplace_back();
    } else {
      labels.back().push_back(c);
    }
  }
  HWND chosen = nullptr;
  for (size_t i = 0; i < labels.size(); ++i) {
    const auto id = static_cast<uint16_t>(kNgwFirstRadioId + i);
    HWND button = CreateCheckControl(id, labels[i].c_str(), kRadioStyle);
    AddControl(button, id, 0, 0x130001);
    // A button that could not be made is stored as null too, so that an index in buttons_ stays
    // the index of its option.
    buttons_.push_back(button);
    if (selection_ != nullptr && *selection_ == static_cast<int32_t>(i)) chosen = button;
  }
  SetIconType(kind_);
  // A selection that matches no button, such as -1, or 3 with three options, falls back to option
  // 0. That is written back, so the caller's value agrees with the checked button even if nothing
  // is clicked. labels starts with one entry, so front() has an element to return.
  if (chosen == nullptr) {
    if (selection_ != nullptr) *selection_ = 0;
    chosen = buttons_.front();
  }
  if (chosen != nullptr) (void)SendMessageA(chosen, BM_SETCHECK, BST_CHECKED, 0);
  ngw_ChildDialogWithButtonsC::CreateContents();
}

LRESULT ngw_RadioSelectionChildDlgBoxC::WindowProc(HWND window, uint32_t message, WPARAM wParam,
                                                   LPARAM lParam) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    const uint16_t id = LOWORD(wParam);
    // Identifier 8008 stores 2. A click on 8010 or above is left to the base.
    if (id >= kNgwFirstRadioId && id <= kNgwLastStoredRadioId) {
      if (selection_ != nullptr) *selection_ = id - kNgwFirstRadioId;
      return 0;
    }
  }
  return ngw_ChildDialogWithButtonsC::WindowProc(window, message, wParam, lParam);
}
