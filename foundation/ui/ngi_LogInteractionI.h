// ngi_LogInteractionI: writes text lines to the process's log (category
// 'U', level 0, code 0xE0050001). Every other interaction writes its
// questions, messages and answers through one of these.
//
// Operation order (shared with the upload library): destructor, GetKind,
// Write.
#pragma once

#include "foundation/ui/ngi_InteractionI.h"
#include "foundation/ui/ngi_OutputStringC.h"

class ngi_LogInteractionI : public ngi_InteractionI {
 public:
  ngi_LogInteractionI() = default;
  ngi_LogInteractionI(const ngi_LogInteractionI&) = delete;
  ngi_LogInteractionI& operator=(const ngi_LogInteractionI&) = delete;
  ~ngi_LogInteractionI() override;

  int32_t GetKind() const override;
  // A string with text goes to the log; null and empty strings do not.
  virtual void Write(const ngi_OutputStringI* text);
};

// Where log lines end up. The default hands each line to the process's log
// manager; tests install their own writer. Returns the previous writer;
// null restores the default.
using ngi_LogLineWriterT = void (*)(const char* text);
ngi_LogLineWriterT ngi_SetLogLineWriter(ngi_LogLineWriterT writer);
// Writes one line through the current writer.
void ngi_WriteLogLine(const char* text);
// The default writer: Log ('U', 0, 0xE0050001, "%1$s", text) on the log
// manager.
void ngi_WriteLogLineToLogManager(const char* text);
