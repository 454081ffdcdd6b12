// The message box: heading, body, icon and the bar's buttons.
#include "ui/ngw_ChildMsgBoxC.h"

#include "foundation/ui/ngi_OutputStringC.h"
#include "os/status/StatusCodes.h"
#include "os/window/Controls.h"
#include "os/window/Window.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_MessagePump.h"

namespace {

// Child, visible, vertical scroll bar, read-only, multi-line.
constexpr uint32_t kScrollingTextStyle =
    WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_READONLY | ES_MULTILINE;

}  // namespace

ngw_ChildMsgBoxC::ngw_ChildMsgBoxC(ngw_GUIStateC* state, ngw_InteractionManagerC* manager,
                                   int32_t kind, uint32_t flags, int32_t defaultAnswer,
                                   const ngi_OutputStringI* heading, const ngi_OutputStringI* body,
                                   const char* webAddress, const ngi_HelpInfoC* help,
                                   const char* text)
    : ngw_ChildDialogWithButtonsC(state, manager, "wendMoorLauncherMessageBox", kind, flags,
                                  defaultAnswer, webAddress, help, text),
      hasHeading_(heading != nullptr),
      heading_(heading != nullptr ? heading->GetText() : ""),
      body_(body != nullptr ? body->GetText() : "") {}

void ngw_ChildMsgBoxC::CreateContents() {
  std::string heading = heading_;
  if (!hasHeading_) {
    if (kind_ == kNgwKindError) heading = Text(kMsgUiHeadingError);
    if (kind_ == kNgwKindWarning) heading = Text(kMsgUiHeadingWarning);
  }
  // The heading is the first content control: at (52, 16), beside the
  // icon; the body below both.
  (void)CreateStaticText(heading.c_str(), state_->boldFont, nullptr, kNgwPlaceContent);
  if (!CreateScrollingBody()) {
    (void)CreateStaticText(body_.c_str(), state_->normalFont, nullptr, kNgwPlaceContent);
  }
  SetIconType(kind_);
  ngw_ChildDialogWithButtonsC::CreateContents();
}

bool ngw_ChildMsgBoxC::CreateScrollingBody() {
  if (window_ == nullptr) return false;
  const int32_t width = GetContentWidth(false);
  const int32_t room = GetContentHeight();
  HDC dc = GetDC(window_);
  if (dc == nullptr) return false;
  const HGDIOBJ old = SelectObject(dc, state_->normalFont);
  RECT measure{0, 0, width, 0};
  const int32_t height = ngw_DrawWrappedText(dc, body_.c_str(), &measure, true, true, nullptr);
  if (old != nullptr) (void)SelectObject(dc, old);
  (void)ReleaseDC(window_, dc);
  // A text that fits is a plain text, as always.
  if (height <= room) return false;
  // Taller than the box: the whole text in a read-only text that scrolls
  // filling the room; the buttons keep
  // the focus, Tab reaches the text.
  HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, WC_EDITA, body_.c_str(), kScrollingTextStyle, 0, 0,
                              width, room, window_, nullptr, state_->instance, nullptr);
  if (edit == nullptr) return false;
  (void)SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(state_->normalFont), 0);
  ngw_SetEditMargins(edit);
  AddControl(edit, 0, 0, kNgwPlaceContent | kNgwControlFocusable | kNgwControlNoInitialFocus);
  return true;
}
