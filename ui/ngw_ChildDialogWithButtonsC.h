// ngw_ChildDialogWithButtonsC: a child dialog whose answer buttons (and
// Help and Web site buttons) are the button bar's dialog set. It makes
// its wrapped static texts and push buttons, and answers the bar's
// commands: OK 8, Yes 4, No 2, Cancel 1; Help shows the help reference
// with the help viewer; Web site opens the web address in the browser.
//
// The web-site button opens http and https addresses only, each as one
// argument of the desktop's opener (no shell): anything else starts
// nothing, is logged and shows "Error starting Web browser", as a failed
// start does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ui/ngi_HelpInfoC.h"
#include "ui/ngw_ChildDialogI.h"

class ngi_OutputStringI;

// Message-box and dialog kinds (they choose the icon, SetIconType).
constexpr int32_t kNgwKindInformation = 2;
constexpr int32_t kNgwKindWarning = 3;
constexpr int32_t kNgwKindError = 4;
constexpr int32_t kNgwKindQuestion = 5;
constexpr int32_t kNgwKindAuthentication = 6;
constexpr int32_t kNgwKindDirectory = 7;

// True for an address the web-site button may open: "http://" or
// "https://" (any case) and more, without blanks, control characters or
// quotes.
bool ngw_IsWebAddress(const char* address);

class ngw_ChildDialogWithButtonsC : public ngw_ChildDialogI {
 public:
  // webAddress, help and text are copied (null: none).
  ngw_ChildDialogWithButtonsC(ngw_GUIStateC* state, ngw_InteractionManagerC* manager,
                              const char* className, int32_t kind, uint32_t flags,
                              int32_t defaultAnswer, const char* webAddress,
                              const ngi_HelpInfoC* help, const char* text);

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;
  // Gives the button bar the dialog set, then lays the controls out.
  void CreateContents() override;

  // A static text wrapped to its width (the content width when size is
  // null; its measured height when size is null or its height 0), in font
  // (null: the normal font); registered with the mnemonic of text.
  HWND CreateStaticText(const char* text, HFONT font, const SIZE* size, uint32_t flags);
  // A push button (14 characters wide and the button height when size is
  // null; the default push button with kNgwControlDefault).
  HWND CreateButton(uint16_t id, const char* text, const SIZE* size, uint32_t flags);
  // A check box or radio button of the query dialogs: its label measured
  // behind "XXX" within the content width, the height a third of a line
  // more; not yet registered.
  HWND CreateCheckControl(uint16_t id, const char* label, uint32_t style);
  // The heading in bold and the prompt below it (the first two controls
  // of every query dialog).
  void CreateHeadingAndPrompt(const ngi_OutputStringI* heading, const ngi_OutputStringI* prompt);

 protected:
  // The catalogue text of a code, else its default text.
  std::string Text(uint32_t code) const;
  // An error box of the dialog: the text (or "Details unavailable") under
  // the caption of code.
  void ShowError(const std::string& text, uint32_t captionCode);
  void OpenWebSite();
  void ShowHelp();

  std::string webAddress_;
  std::unique_ptr<ngi_HelpInfoC> help_;
  std::string text_;
};
