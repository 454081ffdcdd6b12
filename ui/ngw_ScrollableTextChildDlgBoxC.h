// ngw_ScrollableTextChildDlgBoxC: a question with a long text (a licence,
// a report) in a read-only multi-line edit with a scroll bar.
#pragma once

#include <cstdint>
#include <string>

#include "ui/ngw_ChildDialogWithButtonsC.h"

class ngw_ScrollableTextChildDlgBoxC : public ngw_ChildDialogWithButtonsC {
 public:
  ngw_ScrollableTextChildDlgBoxC(ngw_GUIStateC* state, ngw_InteractionManagerC* manager,
                                 uint32_t flags, int32_t defaultAnswer, const char* webAddress,
                                 const ngi_HelpInfoC* help, const char* text,
                                 const ngi_OutputStringI* prompt, const ngi_OutputStringI* heading,
                                 const ngi_OutputStringI* longText);

  void CreateContents() override;

  HWND GetEdit() const { return edit_; }

 private:
  const ngi_OutputStringI* prompt_;
  const ngi_OutputStringI* heading_;
  std::string longText_;
  HWND edit_ = nullptr;
};
