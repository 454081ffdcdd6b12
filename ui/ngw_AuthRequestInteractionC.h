// ngw_AuthRequestInteractionC: the graphical manager's authentication
// request (kind 2). Credentials saved for the resource answer at once;
// otherwise the authentication dialog asks in the main window, and what
// the user typed is saved (encrypted, in the saved-credential list) when
// the save box was ticked. Each request is logged with its resource and
// prompt, never with a password.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_AuthRequestInteractionI.h"

class ngw_GUIStateC;
class ngw_InteractionManagerC;

class ngw_AuthRequestInteractionC : public ngi_AuthRequestInteractionI {
 public:
  // list: borrowed, may be null.
  ngw_AuthRequestInteractionC(ngw_GUIStateC* state, ngi_LogInteractionI* log,
                              ngw_InteractionManagerC* manager, lsc_PasswordListI* list);

  // The dialog without the save box; true when answered with OK.
  bool AskCredentials(char* user, int32_t userSize, char* password, int32_t passwordSize,
                      const ngi_OutputStringI* resource, const ngi_OutputStringI* prompt) override;
  // Saved credentials (each cut to its buffer's size less two), else the
  // dialog with the save box.
  bool AskCredentialsEx(char* user, int32_t userSize, char* password, int32_t passwordSize,
                        uint8_t* saveFlag, const ngi_OutputStringI* saveLabel,
                        const ngi_OutputStringI* resource,
                        const ngi_OutputStringI* prompt) override;

 private:
  ngw_GUIStateC* state_;
  ngw_InteractionManagerC* manager_;
};
