// The quiet manager's inform, query and authentication-request
// interactions.
#include "foundation/ui/ngq_Interactions.h"

#include "foundation/ui/ngi_InteractionManagerI.h"

int32_t ngq_InformInteractionC::Inform(int32_t kind, uint32_t code,
                                       const ngi_OutputStringI* message,
                                       const ngi_OutputStringI* title, uint32_t flags,
                                       const char* webAddress, const ngi_HelpInfoC* help,
                                       const char* text) {
  if ((flags & kNgiFlagShowAlways) != 0) {
    auto* inform = ngi_GetInteractionOf<ngi_InformInteractionI>(inner_, kNgiInform);
    if (inform != nullptr) {
      const int32_t result =
          inform->Inform(kind, code, message, title, flags, webAddress, help, text);
      inner_->ReleaseInteraction(inform);
      inner_->Show(false);
      return result;
    }
  }
  return ngi_InformInteractionI::Inform(kind, code, message, title, flags, webAddress, help,
                                        text);
}

int32_t ngq_QueryInteractionC::AskMessage(uint32_t flags, int32_t defaultAnswer,
                                          const ngi_OutputStringI* message,
                                          const ngi_OutputStringI* title, const char* webAddress,
                                          const ngi_HelpInfoC* help, const char* text) {
  if ((flags & kNgiFlagShowAlways) != 0) {
    auto* query = ngi_GetInteractionOf<ngi_QueryInteractionI>(inner_, kNgiQuery);
    if (query != nullptr) {
      const int32_t answer =
          query->AskMessage(flags, defaultAnswer, message, title, webAddress, help, text);
      inner_->ReleaseInteraction(query);
      inner_->Show(false);
      return answer;
    }
  }
  return ngi_QueryInteractionI::AskMessage(flags, defaultAnswer, message, title, webAddress, help,
                                           text);
}

int32_t ngq_QueryInteractionC::AskTable(uint32_t flags, int32_t defaultAnswer,
                                        ngi_QueryTableC* table, const ngi_OutputStringI* message,
                                        const ngi_OutputStringI* title,
                                        ngi_TableCallbackT activate,
                                        ngi_TableCallbackT rightClick, void* callbackContext,
                                        const char* webAddress, const ngi_HelpInfoC* help,
                                        const char* text) {
  if ((flags & kNgiFlagShowAlways) != 0) {
    auto* query = ngi_GetInteractionOf<ngi_QueryInteractionI>(inner_, kNgiQuery);
    if (query != nullptr) {
      const int32_t answer =
          query->AskTable(flags, defaultAnswer, table, message, title, activate, rightClick,
                          callbackContext, webAddress, help, text);
      inner_->ReleaseInteraction(query);
      inner_->Show(false);
      return answer;
    }
  }
  return ngi_QueryInteractionI::AskTable(flags, defaultAnswer, table, message, title, activate,
                                         rightClick, callbackContext, webAddress, help, text);
}

bool ngq_AuthRequestInteractionC::AskCredentials(char* user, int32_t userSize, char* password,
                                                 int32_t passwordSize,
                                                 const ngi_OutputStringI* resource,
                                                 const ngi_OutputStringI* prompt) {
  StringC savedUser;
  StringC savedPassword;
  if (!FindSavedCredentials(resource, &savedUser, &savedPassword)) return false;
  ngi_CopyCredential(user, userSize, savedUser);
  ngi_CopyCredential(password, passwordSize, savedPassword);
  return ngi_AuthRequestInteractionI::AskCredentials(user, userSize, password, passwordSize,
                                                     resource, prompt);
}

bool ngq_AuthRequestInteractionC::AskCredentialsEx(char* user, int32_t userSize, char* password,
                                                   int32_t passwordSize, uint8_t* /*saveFlag*/,
                                                   const ngi_OutputStringI* /*saveLabel*/,
                                                   const ngi_OutputStringI* resource,
                                                   const ngi_OutputStringI* prompt) {
  return AskCredentials(user, userSize, password, passwordSize, resource, prompt);
}
