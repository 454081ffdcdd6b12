// ngw_QueryInteractionC: the graphical manager's query interaction (kind 1).
//
// AskMessage shows the question as a dialog in the main window's dialog
// slot and answers with what the user chose (Enter: the default answer;
// Escape or the close box: No when the question has a No button, else
// Cancel), or by default when nobody can answer (one second later); the
// question and its answer go to the log as the quiet manager writes them.
// The other questions are the base's: logged and answered by default.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_QueryInteractionI.h"

class ngw_GUIStateC;
class ngw_InteractionManagerC;
class ngi_LogInteractionI;

class ngw_QueryInteractionC : public ngi_QueryInteractionI {
 public:
  ngw_QueryInteractionC(ngw_GUIStateC* state, ngi_LogInteractionI* log,
                        ngw_InteractionManagerC* manager);

  int32_t AskMessage(uint32_t flags, int32_t defaultAnswer, const ngi_OutputStringI* message,
                     const ngi_OutputStringI* title, const char* webAddress,
                     const ngi_HelpInfoC* help, const char* text) override;

 private:
  ngw_GUIStateC* state_;
  ngw_InteractionManagerC* manager_;
};
