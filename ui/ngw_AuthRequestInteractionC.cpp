// The graphical authentication request.
#include "ui/ngw_AuthRequestInteractionC.h"

#include <cstring>

#include "common/text/StringC.h"
#include "ui/ngw_AuthReqChildDlgBoxC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_QueryInteractionC.h"

ngw_AuthRequestInteractionC::ngw_AuthRequestInteractionC(ngw_GUIStateC* state,
                                                         ngi_LogInteractionI* log,
                                                         ngw_InteractionManagerC* manager,
                                                         lsc_PasswordListI* list)
    : ngi_AuthRequestInteractionI(manager != nullptr ? manager->GetStringManager() : nullptr, log,
                                  list),
      state_(state),
      manager_(manager) {}

bool ngw_AuthRequestInteractionC::AskCredentials(char* user, int32_t userSize, char* password,
                                                 int32_t passwordSize,
                                                 const ngi_OutputStringI* resource,
                                                 const ngi_OutputStringI* prompt) {
  const bool ok =
      ngw_RunDialog(state_, new ngw_AuthReqChildDlgBoxC(state_, manager_, user, userSize, password,
                                                        passwordSize, resource, prompt, nullptr,
                                                        nullptr, false)) == 8;
  LogRequest(ok, resource, prompt);
  return ok;
}

bool ngw_AuthRequestInteractionC::AskCredentialsEx(char* user, int32_t userSize, char* password,
                                                   int32_t passwordSize, uint8_t* saveFlag,
                                                   const ngi_OutputStringI* saveLabel,
                                                   const ngi_OutputStringI* resource,
                                                   const ngi_OutputStringI* prompt) {
  StringC savedUser;
  StringC savedPassword;
  bool ok;
  if (FindSavedCredentials(resource, &savedUser, &savedPassword)) {
    ngi_CopyCredential(user, userSize, savedUser);
    ngi_CopyCredential(password, passwordSize, savedPassword);
    ok = true;
  } else {
    ok = ngw_RunDialog(state_, new ngw_AuthReqChildDlgBoxC(state_, manager_, user, userSize,
                                                           password, passwordSize, resource, prompt,
                                                           saveLabel, saveFlag, true)) == 8;
    if (ok && saveFlag != nullptr && *saveFlag != 0 && user != nullptr && password != nullptr) {
      StoreCredentials(resource, StringC(user, "system-8"), StringC(password, "system-8"));
    }
  }
  LogRequest(ok, resource, prompt);
  return ok;
}
