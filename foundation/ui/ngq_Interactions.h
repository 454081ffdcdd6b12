// The interactions of the quiet interaction manager: the base interactions,
// except that an inform or a query call flagged for the user (0x80) goes to
// an inner (graphical) manager when there is one, and that an
// authentication request is answered from the saved credentials only.
//
// The combined manager reuses the inform and query interactions with the
// graphical manager as their inner manager.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_AuthRequestInteractionI.h"
#include "foundation/ui/ngi_FileSystemInteractionI.h"
#include "foundation/ui/ngi_Forwarding.h"
#include "foundation/ui/ngi_ImageInteractionI.h"
#include "foundation/ui/ngi_InformInteractionI.h"
#include "foundation/ui/ngi_LogInteractionI.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "foundation/ui/ngi_QueryInteractionI.h"

class ngi_InteractionManagerI;

class ngq_LogInteractionC : public ngi_LogInteractionI {};

// Flagged 0x80 and with an inner manager: the inner manager's inform
// interaction takes the call, and the inner manager is hidden afterwards.
// Otherwise the base writes to the log.
class ngq_InformInteractionC : public ngi_ForwardingInformInteractionC {
 public:
  // inner: borrowed, may be null.
  ngq_InformInteractionC(ngi_StringManagerI* stringManager, ngi_LogInteractionI* log,
                         ngi_InteractionManagerI* inner);
};

// Flagged 0x80 and with an inner manager: the inner manager's query
// interaction answers, and the inner manager is hidden afterwards.
// Otherwise the base logs the question and answers by default. The other
// questions are always the base's.
class ngq_QueryInteractionC : public ngi_ForwardingQueryInteractionC {
 public:
  // inner: borrowed, may be null.
  ngq_QueryInteractionC(ngi_StringManagerI* stringManager, ngi_LogInteractionI* log,
                        ngi_InteractionManagerI* inner);
};

class ngq_AuthRequestInteractionC : public ngi_AuthRequestInteractionI {
 public:
  using ngi_AuthRequestInteractionI::ngi_AuthRequestInteractionI;

  // Saved credentials of resource into the buffers (each cut to size - 2
  // bytes and terminated), the request logged as answered, true. Without
  // saved credentials: false, buffers untouched, nothing logged.
  bool AskCredentials(char* user, int32_t userSize, char* password, int32_t passwordSize,
                      const ngi_OutputStringI* resource, const ngi_OutputStringI* prompt) override;
  // AskCredentials; the save check box does not exist here.
  bool AskCredentialsEx(char* user, int32_t userSize, char* password, int32_t passwordSize,
                        uint8_t* saveFlag, const ngi_OutputStringI* saveLabel,
                        const ngi_OutputStringI* resource,
                        const ngi_OutputStringI* prompt) override;
};

class ngq_FileSystemInteractionC : public ngi_FileSystemInteractionI {
 public:
  using ngi_FileSystemInteractionI::ngi_FileSystemInteractionI;
};

class ngq_ImageInteractionC : public ngi_ImageInteractionI {};

class ngq_ProgressInteractionC : public ngi_ProgressInteractionI {
 public:
  using ngi_ProgressInteractionI::ngi_ProgressInteractionI;
};
