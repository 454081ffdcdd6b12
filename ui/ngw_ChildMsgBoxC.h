// ngw_ChildMsgBoxC: the message box of the inform and query interactions:
// a heading in bold beside the icon of its kind (kind 4 without heading:
// "Error", kind 3: "Warning"), the body below, the answer buttons in the
// button bar.
#pragma once

#include <cstdint>
#include <string>

#include "ui/ngw_ChildDialogWithButtonsC.h"

class ngw_ChildMsgBoxC : public ngw_ChildDialogWithButtonsC {
 public:
  // heading and body are copied (null: none).
  ngw_ChildMsgBoxC(ngw_GUIStateC* state, ngw_InteractionManagerC* manager, int32_t kind,
                   uint32_t flags, int32_t defaultAnswer, const ngi_OutputStringI* heading,
                   const ngi_OutputStringI* body, const char* webAddress, const ngi_HelpInfoC* help,
                   const char* text);

  void CreateContents() override;

 private:
  // A body taller than the room below the heading becomes a read-only
  // text with a scroll bar that fills the room; false (nothing made) when
  // the body fits.
  bool CreateScrollingBody();
  bool hasHeading_;
  std::string heading_;
  std::string body_;
};
