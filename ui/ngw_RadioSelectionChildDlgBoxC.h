// ngw_RadioSelectionChildDlgBoxC: a question with options (the options
// text split at ';') as radio buttons. The caller's selection picks the
// option checked at first (0 when it names none) and takes the index of
// the option clicked, for the first four options (identifiers 8006 to
// 8009); an option from the fifth on is shown but stores nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ngw_ChildDialogWithButtonsC.h"

constexpr uint16_t kNgwFirstRadioId = 8006;
constexpr uint16_t kNgwLastStoredRadioId = 8009;

class ngw_RadioSelectionChildDlgBoxC : public ngw_ChildDialogWithButtonsC {
 public:
  ngw_RadioSelectionChildDlgBoxC(ngw_GUIStateC* state, ngw_InteractionManagerC* manager,
                                 int32_t kind, uint32_t flags, int32_t defaultAnswer,
                                 const char* webAddress, const ngi_HelpInfoC* help,
                                 const char* text, const ngi_OutputStringI* prompt,
                                 const ngi_OutputStringI* heading, const ngi_OutputStringI* options,
                                 int32_t* selection);

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
  void CreateContents() override;
  void Answered() override { selection_ = nullptr; }

  const std::vector<HWND>& GetButtons() const { return buttons_; }

 private:
  const ngi_OutputStringI* prompt_;
  const ngi_OutputStringI* heading_;
  std::string options_;
  int32_t* selection_;
  std::vector<HWND> buttons_;
};
