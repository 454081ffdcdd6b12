// ngi_InformInteractionI (kind 0): messages, warnings and errors for the
// user. The base writes them to the log; the graphical manager shows them.
//
// Operation order (shared with the upload library): destructor, GetKind,
// ShowErrors, Inform.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_TextInteractionC.h"

class ngi_HelpInfoC;

class ngi_InformInteractionI : public ngi_TextInteractionC {
 public:
  ngi_InformInteractionI(ngi_StringManagerI* stringManager, ngi_LogInteractionI* log)
      : ngi_TextInteractionC(stringManager, log) {}
  ~ngi_InformInteractionI() override;

  int32_t GetKind() const override;
  // Shows what the calling thread's error buffer holds, and empties it:
  // every entry's text, as a message (highest severity 2), a warning (3) or
  // an error (4 and above, titled with title, or the catalogue's "Error",
  // followed by " (s<set>m<message>)" of the newest entry). Severities 0 and
  // 1 show nothing. Returns the inform kind shown, or 0 when the buffer was
  // empty or nothing was shown. The further arguments go to Inform.
  virtual int32_t ShowErrors(const ngi_OutputStringI* title, uint32_t flags, const char* webAddress,
                             const ngi_HelpInfoC* help, const char* text);
  // Base: writes a heading by kind ("MESSAGE: ", "WARNING: ", "ERROR: " and
  // the title; none for other kinds), a separator and the message followed
  // by a line feed to the log. Returns 0. code identifies the message; the
  // graphical manager uses the further arguments for its buttons. An error
  // that ShowErrors shows has the newest entry's text beside the title in
  // its log heading ("ERROR: Error (s189m263): <text>"); a dialog's title
  // stays the code alone.
  [[nodiscard]] virtual int32_t Inform(int32_t kind, uint32_t code,
                                       const ngi_OutputStringI* message,
                                       const ngi_OutputStringI* title, uint32_t flags,
                                       const char* webAddress, const ngi_HelpInfoC* help,
                                       const char* text);

 private:
  // The newest entry's text while ShowErrors informs; null otherwise.
  const ngi_OutputStringI* newest_ = nullptr;
};
