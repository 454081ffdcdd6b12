// The hand-over of inform and query calls to another manager.
#include "foundation/ui/ngi_Forwarding.h"

#include "foundation/ui/ngi_InteractionManagerI.h"

namespace {

// Makes the call on manager's interaction of kind into *result, releases
// the interaction and, with hideAfter, hides the manager. False, and
// nothing called, when the manager is null or has no such interaction.
template <typename T, typename F>
bool Forward(ngi_InteractionManagerI* manager, int32_t kind, bool hideAfter, int32_t* result,
             F call) {
  T* interaction = ngi_GetInteractionOf<T>(manager, kind);
  if (interaction == nullptr) return false;
  *result = call(interaction);
  manager->ReleaseInteraction(interaction);
  if (hideAfter) manager->Show(false);
  return true;
}

}  // namespace

int32_t ngi_ForwardingInformInteractionC::Inform(int32_t kind, uint32_t code,
                                                 const ngi_OutputStringI* message,
                                                 const ngi_OutputStringI* title, uint32_t flags,
                                                 const char* webAddress, const ngi_HelpInfoC* help,
                                                 const char* text) {
  int32_t result = 0;
  if (rule_(kind, flags) &&
      Forward<ngi_InformInteractionI>(
          target_, kNgiInform, hideAfter_, &result, [&](ngi_InformInteractionI* inform) {
            return inform->Inform(kind, code, message, title, flags, webAddress, help, text);
          })) {
    return result;
  }
  return ngi_InformInteractionI::Inform(kind, code, message, title, flags, webAddress, help, text);
}

int32_t ngi_ForwardingQueryInteractionC::AskMessage(uint32_t flags, int32_t defaultAnswer,
                                                    const ngi_OutputStringI* message,
                                                    const ngi_OutputStringI* title,
                                                    const char* webAddress,
                                                    const ngi_HelpInfoC* help, const char* text) {
  int32_t answer = 0;
  if (rule_(0, flags) &&
      Forward<ngi_QueryInteractionI>(
          target_, kNgiQuery, hideAfter_, &answer, [&](ngi_QueryInteractionI* query) {
            return query->AskMessage(flags, defaultAnswer, message, title, webAddress, help, text);
          })) {
    return answer;
  }
  return ngi_QueryInteractionI::AskMessage(flags, defaultAnswer, message, title, webAddress, help,
                                           text);
}

int32_t ngi_ForwardingQueryInteractionC::AskTable(
    uint32_t flags, int32_t defaultAnswer, ngi_QueryTableC* table, const ngi_OutputStringI* message,
    const ngi_OutputStringI* title, ngi_TableCallbackT activate, ngi_TableCallbackT rightClick,
    void* callbackContext, const char* webAddress, const ngi_HelpInfoC* help, const char* text) {
  int32_t answer = 0;
  if (rule_(0, flags) &&
      Forward<ngi_QueryInteractionI>(
          target_, kNgiQuery, hideAfter_, &answer, [&](ngi_QueryInteractionI* query) {
            return query->AskTable(flags, defaultAnswer, table, message, title, activate,
                                   rightClick, callbackContext, webAddress, help, text);
          })) {
    return answer;
  }
  return ngi_QueryInteractionI::AskTable(flags, defaultAnswer, table, message, title, activate,
                                         rightClick, callbackContext, webAddress, help, text);
}
