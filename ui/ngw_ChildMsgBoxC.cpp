// The message box: heading, body, icon and the bar's buttons.
#include "ui/ngw_ChildMsgBoxC.h"

#include "foundation/ui/ngi_OutputStringC.h"
#include "os/status/StatusCodes.h"
#include "ui/ngw_GUIStateC.h"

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
  (void)CreateStaticText(body_.c_str(), state_->normalFont, nullptr, kNgwPlaceContent);
  SetIconType(kind_);
  ngw_ChildDialogWithButtonsC::CreateContents();
}
