// ngi_FileSystemInteractionI (kind 3): asks the user for a directory. The
// base answers with the default answer, leaves the caller's buffer as it is
// and logs the question.
//
// Operation order (shared with the upload library): destructor, GetKind,
// SelectDirectory.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_TextInteractionC.h"

class ngi_FileSystemInteractionI : public ngi_TextInteractionC {
 public:
  ngi_FileSystemInteractionI(ngi_StringManagerI* stringManager, ngi_LogInteractionI* log)
      : ngi_TextInteractionC(stringManager, log) {}
  ~ngi_FileSystemInteractionI() override;

  int32_t GetKind() const override;
  // directory: the caller's buffer of size bytes, holding the proposed
  // directory and receiving the chosen one.
  virtual int32_t SelectDirectory(char* directory, int32_t size, const ngi_OutputStringI* message,
                                  const ngi_OutputStringI* title, uint32_t flags,
                                  int32_t defaultAnswer);

  // Writes "SELECT DIRECTORY: " and the title, a separator, the message and
  // a separator (when there is a message), unless the answer is Cancel
  // "DIRECTORY: " and the directory and a separator, then the response line.
  void LogSelectDirectory(int32_t answer, const char* directory, const ngi_OutputStringI* message,
                          const ngi_OutputStringI* title);
};
