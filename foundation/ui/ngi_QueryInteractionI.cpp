// The base query interaction: every question is logged and answered with
// its default answer.
#include "foundation/ui/ngi_QueryInteractionI.h"

#include "foundation/ui/ngi_InteractionTexts.h"

ngi_QueryInteractionI::~ngi_QueryInteractionI() = default;

int32_t ngi_QueryInteractionI::GetKind() const { return kNgiQuery; }

void ngi_QueryInteractionI::LogQuestion(int32_t answer, const ngi_OutputStringI* message,
                                        const ngi_OutputStringI* title) {
  if (!CanLog()) return;
  WriteCode(kNgiCodeQuery, kNgiTextQuery, TextOf(title));
  WriteCode(kNgiCodeSeparator, kNgiTextSeparator);
  if (HasText(message)) {
    WriteCode(kNgiCodeQuestionText, kNgiTextQuestionText, message->GetText());
    WriteCode(kNgiCodeSeparator, kNgiTextSeparator);
  }
  WriteResponse(answer);
}

int32_t ngi_QueryInteractionI::AskMessage(uint32_t /*flags*/, int32_t defaultAnswer,
                                          const ngi_OutputStringI* message,
                                          const ngi_OutputStringI* title,
                                          const char* /*webAddress*/, const ngi_HelpInfoC* /*help*/,
                                          const char* /*text*/) {
  LogQuestion(defaultAnswer, message, title);
  return defaultAnswer;
}

int32_t ngi_QueryInteractionI::AskTable(
    uint32_t /*flags*/, int32_t defaultAnswer, ngi_QueryTableC* /*table*/,
    const ngi_OutputStringI* message, const ngi_OutputStringI* title,
    ngi_TableCallbackT /*activate*/, ngi_TableCallbackT /*rightClick*/, void* /*callbackContext*/,
    const char* /*webAddress*/, const ngi_HelpInfoC* /*help*/, const char* /*text*/) {
  LogQuestion(defaultAnswer, message, title);
  return defaultAnswer;
}

int32_t ngi_QueryInteractionI::AskCheckbox(uint32_t /*flags*/, int32_t defaultAnswer,
                                           uint8_t* /*checkState*/,
                                           const ngi_OutputStringI* message,
                                           const ngi_OutputStringI* title,
                                           const ngi_OutputStringI* /*checkLabel*/,
                                           const char* /*webAddress*/,
                                           const ngi_HelpInfoC* /*help*/, const char* /*text*/) {
  LogQuestion(defaultAnswer, message, title);
  return defaultAnswer;
}

int32_t ngi_QueryInteractionI::AskTableAndCheckbox(
    uint32_t /*flags*/, int32_t defaultAnswer, ngi_QueryTableC* /*table*/, uint8_t* /*checkState*/,
    const ngi_OutputStringI* message, const ngi_OutputStringI* title,
    const ngi_OutputStringI* /*checkLabel*/, ngi_TableRowCallbackT /*activate*/,
    ngi_TableRowCallbackT /*rightClick*/, const char* /*webAddress*/, const ngi_HelpInfoC* /*help*/,
    const char* /*text*/) {
  LogQuestion(defaultAnswer, message, title);
  return defaultAnswer;
}

int32_t ngi_QueryInteractionI::AskScrollableText(
    uint32_t /*flags*/, int32_t defaultAnswer, const ngi_OutputStringI* message,
    const ngi_OutputStringI* title, const ngi_OutputStringI* /*longText*/,
    const char* /*webAddress*/, const ngi_HelpInfoC* /*help*/, const char* /*text*/) {
  LogQuestion(defaultAnswer, message, title);
  return defaultAnswer;
}

int32_t ngi_QueryInteractionI::AskRadioSelection(
    uint32_t /*flags*/, int32_t defaultAnswer, const ngi_OutputStringI* message,
    const ngi_OutputStringI* title, const ngi_OutputStringI* /*options*/, int32_t* /*selection*/,
    const char* /*webAddress*/, const ngi_HelpInfoC* /*help*/, const char* /*text*/) {
  LogQuestion(defaultAnswer, message, title);
  return defaultAnswer;
}
