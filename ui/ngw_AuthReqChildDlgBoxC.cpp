// The authentication request dialog.
#include "ui/ngw_AuthReqChildDlgBoxC.h"

#include "foundation/ui/ngi_OutputStringC.h"
#include "os/status/StatusCodes.h"
#include "os/window/Controls.h"
#include "os/window/Window.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_CheckboxChildDlgBoxC.h"
#include "ui/ngw_GUIStateC.h"

namespace {

// Child, visible, auto horizontal scroll; the password edit also shows
// asterisks.
constexpr uint32_t kEditStyle = 0x50000080;
constexpr uint32_t kPasswordEditStyle = 0x500000A0;

const char* TextOf(const ngi_OutputStringI* text) { return text != nullptr ? text->GetText() : ""; }

// Reads an edit into a caller's buffer of size bytes (nothing without a
// buffer); the last byte is always a terminator.
void ReadEdit(HWND edit, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  buffer[0] = '\0';
  if (edit != nullptr) {
    (void)SendMessageA(edit, WM_GETTEXT, static_cast<WPARAM>(size),
                       reinterpret_cast<LPARAM>(buffer));
  }
  buffer[size - 1] = '\0';
}

}  // namespace

ngw_AuthReqChildDlgBoxC::ngw_AuthReqChildDlgBoxC(
    ngw_GUIStateC* state, ngw_InteractionManagerC* manager, char* user, int32_t userSize,
    char* password, int32_t passwordSize, const ngi_OutputStringI* resource,
    const ngi_OutputStringI* heading, const ngi_OutputStringI* saveLabel, uint8_t* saveFlag,
    bool withSave)
    : ngw_ChildDialogWithButtonsC(state, manager, "wendMoorLauncherAuthReq", kNgwKindAuthentication,
                                  0x129, 8, nullptr, nullptr, nullptr),
      user_(user),
      userSize_(userSize),
      password_(password),
      passwordSize_(passwordSize),
      resource_(resource),
      heading_(heading),
      saveLabel_(saveLabel),
      saveFlag_(saveFlag),
      withSave_(withSave) {}

HWND ngw_AuthReqChildDlgBoxC::MakeEdit(uint16_t id, uint32_t style) {
  HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, WC_EDITA, "", style, 0, 0, GetContentWidth(true),
                              state_->normalLineHeight + 8, window_,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), state_->instance,
                              nullptr);
  if (edit != nullptr) {
    (void)SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(state_->normalFont), 0);
    ngw_SubclassEditSelectAll(edit);
    ngw_SetEditMargins(edit);
  }
  AddControl(edit, id, 0, 0x210001);
  return edit;
}

void ngw_AuthReqChildDlgBoxC::CreateContents() {
  const SIZE label{15 * state_->normalCharWidth, 0};
  const std::string heading =
      heading_ != nullptr && heading_->HasText() ? heading_->GetText() : Text(kMsgUiAuthHeading);
  (void)CreateStaticText(heading.c_str(), state_->boldFont, nullptr, 0x100001);
  (void)CreateStaticText(Text(kMsgUiAuthResource).c_str(), nullptr, &label, 0x100001);
  const SIZE resource{0, 2 * state_->normalLineHeight + 8};
  (void)CreateStaticText(TextOf(resource_), nullptr, &resource, 0x200001);
  (void)CreateStaticText(Text(kMsgUiAuthUserName).c_str(), nullptr, &label, 0x100001);
  userEdit_ = MakeEdit(kNgwUserEditId, kEditStyle);
  (void)CreateStaticText(Text(kMsgUiAuthPassword).c_str(), nullptr, &label, 0x100001);
  passwordEdit_ = MakeEdit(kNgwPasswordEditId, kPasswordEditStyle);
  if (withSave_) {
    saveBox_ = ngw_MakeQueryCheckBox(this, saveLabel_, saveFlag_);
    (void)CreateStaticText("", nullptr, &label, 0x100001);
    AddControl(saveBox_, kNgwCheckBoxId, ngw_MnemonicOf(TextOf(saveLabel_)), 0x130001);
  }
  SetIconType(kNgwKindAuthentication);
  ngw_ChildDialogWithButtonsC::CreateContents();
  // The edits sit 3 pixels higher than the flow puts them, level with
  // their labels' text.
  for (HWND edit : {userEdit_, passwordEdit_}) {
    if (edit == nullptr) continue;
    const RECT r = ControlRect(edit);
    (void)MoveWindow(edit, r.left, r.top - 3, r.right - r.left, r.bottom - r.top, 0);
  }
}

void ngw_AuthReqChildDlgBoxC::Answered() {
  for (HWND edit : {userEdit_, passwordEdit_}) {
    if (edit != nullptr) (void)SetWindowTextA(edit, "");
  }
  user_ = nullptr;
  password_ = nullptr;
  saveFlag_ = nullptr;
}

LRESULT ngw_AuthReqChildDlgBoxC::WindowProc(HWND window, uint32_t message, WPARAM wParam,
                                            LPARAM lParam) {
  if (message == WM_COMMAND && !done_) {
    const uint16_t command = LOWORD(wParam);
    if (command == kNgwButtonOk) {
      ReadEdit(userEdit_, user_, userSize_);
      ReadEdit(passwordEdit_, password_, passwordSize_);
      if (saveFlag_ != nullptr) {
        *saveFlag_ =
            saveBox_ != nullptr && SendMessageA(saveBox_, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
      }
    } else if (command == kNgwCheckBoxId && HIWORD(wParam) == 1 && saveBox_ != nullptr) {
      const bool checked = SendMessageA(saveBox_, BM_GETCHECK, 0, 0) == BST_CHECKED;
      (void)SendMessageA(saveBox_, BM_SETCHECK, checked ? BST_UNCHECKED : BST_CHECKED, 0);
      return 0;
    }
  }
  return ngw_ChildDialogWithButtonsC::WindowProc(window, message, wParam, lParam);
}
