// The graphical manager's dialog interactions: questions (kind 1),
// messages (kind 0) and the directory question (kind 3). Each call builds
// one child dialog, runs it with the GUI state's dialog holder in the main
// window, and lets the quiet base log the question with the answer the
// dialog gave (Enter: the default answer; Escape or the close box: No when
// the question has a No button, else Cancel; one second without a user:
// the default answer).
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_FileSystemInteractionI.h"
#include "foundation/ui/ngi_InformInteractionI.h"
#include "foundation/ui/ngi_QueryInteractionI.h"

class ngw_ChildDialogI;
class ngw_GUIStateC;
class ngw_InteractionManagerC;
class ngi_LogInteractionI;

// Runs a dialog made for one call with the state's dialog holder (which
// takes it); without a holder the dialog runs alone and is closed again.
int32_t ngw_RunDialog(ngw_GUIStateC* state, ngw_ChildDialogI* dialog);

class ngw_QueryInteractionC : public ngi_QueryInteractionI {
 public:
  ngw_QueryInteractionC(ngw_GUIStateC* state, ngi_LogInteractionI* log,
                        ngw_InteractionManagerC* manager);

  // A message box of kind 5 (the question icon).
  int32_t AskMessage(uint32_t flags, int32_t defaultAnswer, const ngi_OutputStringI* message,
                     const ngi_OutputStringI* title, const char* webAddress,
                     const ngi_HelpInfoC* help, const char* text) override;
  int32_t AskTable(uint32_t flags, int32_t defaultAnswer, ngi_QueryTableC* table,
                   const ngi_OutputStringI* message, const ngi_OutputStringI* title,
                   ngi_TableCallbackT activate, ngi_TableCallbackT rightClick,
                   void* callbackContext, const char* webAddress, const ngi_HelpInfoC* help,
                   const char* text) override;
  int32_t AskCheckbox(uint32_t flags, int32_t defaultAnswer, uint8_t* checkState,
                      const ngi_OutputStringI* message, const ngi_OutputStringI* title,
                      const ngi_OutputStringI* checkLabel, const char* webAddress,
                      const ngi_HelpInfoC* help, const char* text) override;
  int32_t AskTableAndCheckbox(uint32_t flags, int32_t defaultAnswer, ngi_QueryTableC* table,
                              uint8_t* checkState, const ngi_OutputStringI* message,
                              const ngi_OutputStringI* title, const ngi_OutputStringI* checkLabel,
                              ngi_TableRowCallbackT activate, ngi_TableRowCallbackT rightClick,
                              const char* webAddress, const ngi_HelpInfoC* help,
                              const char* text) override;
  int32_t AskScrollableText(uint32_t flags, int32_t defaultAnswer, const ngi_OutputStringI* message,
                            const ngi_OutputStringI* title, const ngi_OutputStringI* longText,
                            const char* webAddress, const ngi_HelpInfoC* help,
                            const char* text) override;
  int32_t AskRadioSelection(uint32_t flags, int32_t defaultAnswer, const ngi_OutputStringI* message,
                            const ngi_OutputStringI* title, const ngi_OutputStringI* options,
                            int32_t* selection, const char* webAddress, const ngi_HelpInfoC* help,
                            const char* text) override;

 private:
  ngw_GUIStateC* state_;
  ngw_InteractionManagerC* manager_;
};

class ngw_InformInteractionC : public ngi_InformInteractionI {
 public:
  ngw_InformInteractionC(ngw_GUIStateC* state, ngi_LogInteractionI* log,
                         ngw_InteractionManagerC* manager);

  // A message box with an OK button (answer 8 by default): kind 1 a
  // warning, kind 2 an error (its flags gain 0x20), others information.
  // Then the base logs the message.
  int32_t Inform(int32_t kind, uint32_t code, const ngi_OutputStringI* message,
                 const ngi_OutputStringI* title, uint32_t flags, const char* webAddress,
                 const ngi_HelpInfoC* help, const char* text) override;

 private:
  ngw_GUIStateC* state_;
  ngw_InteractionManagerC* manager_;
};

class ngw_FileSystemInteractionC : public ngi_FileSystemInteractionI {
 public:
  ngw_FileSystemInteractionC(ngw_GUIStateC* state, ngi_LogInteractionI* log,
                             ngw_InteractionManagerC* manager);

  // The directory dialog on the caller's buffer, then the base's log lines.
  int32_t SelectDirectory(char* directory, int32_t size, const ngi_OutputStringI* message,
                          const ngi_OutputStringI* title, uint32_t flags,
                          int32_t defaultAnswer) override;

 private:
  ngw_GUIStateC* state_;
  ngw_InteractionManagerC* manager_;
};
