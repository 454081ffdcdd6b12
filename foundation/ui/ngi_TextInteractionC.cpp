// Log lines of the text interactions.
#include "foundation/ui/ngi_TextInteractionC.h"

#include "foundation/ui/ngi_InteractionTexts.h"

void ngi_TextInteractionC::WriteCode(uint32_t code, const char* defaultText, const char* argument) {
  if (!CanLog()) return;
  ngi_OutputStringC line;
  ngi_FormatCodeMessage(stringManager_, &line, nullptr, code, defaultText,
                        argument != nullptr ? argument : "");
  log_->Write(&line);
}

void ngi_TextInteractionC::WriteCode(uint32_t code, const char* defaultText) {
  if (!CanLog()) return;
  ngi_OutputStringC line;
  ngi_FormatCodeMessage(stringManager_, &line, nullptr, code, defaultText);
  log_->Write(&line);
}

void ngi_TextInteractionC::WriteResponse(int32_t answer) {
  switch (answer) {
    case kNgiAnswerCancel:
      WriteCode(kNgiCodeResponseCancel, kNgiTextResponseCancel);
      break;
    case kNgiAnswerNo:
      WriteCode(kNgiCodeResponseNo, kNgiTextResponseNo);
      break;
    case kNgiAnswerYes:
      WriteCode(kNgiCodeResponseYes, kNgiTextResponseYes);
      break;
    case kNgiAnswerOK:
      WriteCode(kNgiCodeResponseOK, kNgiTextResponseOK);
      break;
    default:
      break;
  }
}
