// ngi_QueryInteractionI (kind 1): questions for the user, each answered
// with a value of answer bits (1 Cancel, 2 No, 4 Yes, 8 OK). The base
// answers every question with the caller's default answer and writes the
// question and the answer to the log; the graphical manager shows a dialog
// and then lets the base log the user's answer.
//
// Operation order (shared with the upload library): destructor, GetKind,
// AskMessage, AskTable, AskCheckbox, AskTableAndCheckbox,
// AskScrollableText, AskRadioSelection. Every question takes the call
// flags first, the default answer second, and ends with the web address,
// help reference and button-bar text that only the graphical manager uses.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_TextInteractionC.h"

class ngi_HelpInfoC;
class ngi_QueryTableC;

// Table callbacks of the graphical manager: a row was activated (double
// click, Enter) or right-clicked.
using ngi_TableCallbackT = void (*)(int32_t row, int32_t reserved, void* listWindow, void* context);
using ngi_TableRowCallbackT = void (*)(int32_t row, int32_t reserved);

class ngi_QueryInteractionI : public ngi_TextInteractionC {
 public:
  ngi_QueryInteractionI(ngi_StringManagerI* stringManager, ngi_LogInteractionI* log)
      : ngi_TextInteractionC(stringManager, log) {}
  ~ngi_QueryInteractionI() override;

  int32_t GetKind() const override;
  // A message with answer buttons (the button bits are in flags).
  virtual int32_t AskMessage(uint32_t flags, int32_t defaultAnswer,
                             const ngi_OutputStringI* message, const ngi_OutputStringI* title,
                             const char* webAddress, const ngi_HelpInfoC* help, const char* text);
  // A table to choose a row from (or to tick in its check column).
  virtual int32_t AskTable(uint32_t flags, int32_t defaultAnswer, ngi_QueryTableC* table,
                           const ngi_OutputStringI* message, const ngi_OutputStringI* title,
                           ngi_TableCallbackT activate, ngi_TableCallbackT rightClick,
                           void* callbackContext, const char* webAddress, const ngi_HelpInfoC* help,
                           const char* text);
  // A check box; checkState is the caller's byte, read and written back.
  virtual int32_t AskCheckbox(uint32_t flags, int32_t defaultAnswer, uint8_t* checkState,
                              const ngi_OutputStringI* message, const ngi_OutputStringI* title,
                              const ngi_OutputStringI* checkLabel, const char* webAddress,
                              const ngi_HelpInfoC* help, const char* text);
  virtual int32_t AskTableAndCheckbox(uint32_t flags, int32_t defaultAnswer, ngi_QueryTableC* table,
                                      uint8_t* checkState, const ngi_OutputStringI* message,
                                      const ngi_OutputStringI* title,
                                      const ngi_OutputStringI* checkLabel,
                                      ngi_TableRowCallbackT activate,
                                      ngi_TableRowCallbackT rightClick, const char* webAddress,
                                      const ngi_HelpInfoC* help, const char* text);
  virtual int32_t AskScrollableText(uint32_t flags, int32_t defaultAnswer,
                                    const ngi_OutputStringI* message,
                                    const ngi_OutputStringI* title,
                                    const ngi_OutputStringI* longText, const char* webAddress,
                                    const ngi_HelpInfoC* help, const char* text);
  // Options are separated by ';'; selection is the caller's index, read and
  // written back.
  virtual int32_t AskRadioSelection(uint32_t flags, int32_t defaultAnswer,
                                    const ngi_OutputStringI* message,
                                    const ngi_OutputStringI* title,
                                    const ngi_OutputStringI* options, int32_t* selection,
                                    const char* webAddress, const ngi_HelpInfoC* help,
                                    const char* text);

 protected:
  // Writes "QUERY: " and the title, a separator, the message and a
  // separator (when there is a message) and the response line of answer.
  void LogQuestion(int32_t answer, const ngi_OutputStringI* message,
                   const ngi_OutputStringI* title);
};
