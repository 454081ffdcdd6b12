// The quiet manager's inform, query and authentication-request
// interactions.
#include "foundation/ui/ngq_Interactions.h"

#include "foundation/ui/ngi_InteractionManagerI.h"

namespace {

// Decides which quiet calls may reach the user and answers credential requests from saved entries.
// The inform and query constructors pass FlaggedForUser to their forwarding bases as the test for
// a call; it ignores the kind, so an error gets no preference over a plain message.
bool FlaggedForUser(int32_t /*kind*/, uint32_t flags) { return (flags & kNgiFlagShowAlways) != 0; }

}  // namespace

ngq_InformInteractionC::ngq_InformInteractionC(ngi_StringManagerI* stringManager,
                                               ngi_LogInteractionI* log,
                                               ngi_InteractionManagerI* inner)
    : ngi_ForwardingInformInteractionC(stringManager, log, inner, &FlaggedForUser, true) {}

ngq_QueryInteractionC::ngq_QueryInteractionC(ngi_StringManagerI* stringManager,
                                             ngi_LogInteractionI* log,
                                             ngi_InteractionManagerI* inner)
    : ngi_ForwardingQueryInteractionC(stringManager, log, inner, &FlaggedForUser, true) {}

bool ngq_AuthRequestInteractionC::AskCredentials(char* user, int32_t userSize, char* password,
                                                 int32_t passwordSize,
                                                 const ngi_OutputStringI* resource,
                                                 const ngi_OutputStringI* prompt) {
  // The lookup fills local strings first, so the caller's buffers are written only once a match is
  // known.
  StringC savedUser;
  StringC savedPassword;
  if (!FindSavedCredentials(resource, &savedUser, &savedPassword)) return false;
  ngi_CopyCredential(user, userSize, savedUser);
  ngi_CopyCredential(password, passwordSize, savedPassword);
  // The qualified name reaches the base version, which logs the request; an unqualified call would
  // come back to this override and never end.
  return ngi_AuthRequestInteractionI::AskCredentials(user, userSize, password, passwordSize,
                                                     resource, prompt);
}

bool ngq_AuthRequestInteractionC::AskCredentialsEx(char* user, int32_t userSize, char* password,
                                                   int32_t passwordSize, uint8_t* /*saveFlag*/,
                                                   const ngi_OutputStringI* /*saveLabel*/,
                                                   const ngi_OutputStringI* resource,
                                                   const ngi_OutputStringI* prompt) {
  // The save flag is neither read nor written, so the caller finds its own value in it afterwards.
  return AskCredentials(user, userSize, password, passwordSize, resource, prompt);
}
