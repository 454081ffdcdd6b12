// ngi_TextInteractionC: what the inform, query, authentication-request and
// file-system interactions share: their string manager and log interaction
// (both borrowed), and the writing of log lines built from catalogue
// messages. It adds no virtual operation, so the interactions' operation
// order stays their own.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_InteractionI.h"
#include "foundation/ui/ngi_LogInteractionI.h"
#include "foundation/ui/ngi_StringManagerC.h"

class ngi_TextInteractionC : public ngi_InteractionI {
 public:
  ngi_TextInteractionC(ngi_StringManagerI* stringManager, ngi_LogInteractionI* log)
      : stringManager_(stringManager), log_(log) {}
  ngi_TextInteractionC(const ngi_TextInteractionC&) = delete;
  ngi_TextInteractionC& operator=(const ngi_TextInteractionC&) = delete;

  ngi_StringManagerI* GetStringManager() const { return stringManager_; }
  void SetStringManager(ngi_StringManagerI* stringManager) { stringManager_ = stringManager; }
  ngi_LogInteractionI* GetLogInteraction() const { return log_; }
  void SetLogInteraction(ngi_LogInteractionI* log) { log_ = log; }

 protected:
  // Both a string manager and a log interaction are there.
  bool CanLog() const { return stringManager_ != nullptr && log_ != nullptr; }
  // One line: the message of code with one text argument (null counts as
  // empty).
  void WriteCode(uint32_t code, const char* defaultText, const char* argument);
  // One line: the message of code without arguments.
  void WriteCode(uint32_t code, const char* defaultText);
  // The response line of an answer (1 Cancel, 2 No, 4 Yes, 8 OK); none for
  // any other value.
  void WriteResponse(int32_t answer);
  // The text of a string that may be null.
  static const char* TextOf(const ngi_OutputStringI* text) {
    return text != nullptr ? text->GetText() : "";
  }
  static bool HasText(const ngi_OutputStringI* text) { return text != nullptr && text->HasText(); }

 private:
  ngi_StringManagerI* stringManager_;
  ngi_LogInteractionI* log_;
};
