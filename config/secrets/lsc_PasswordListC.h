// lsc_PasswordListC: the saved-credential list. Answers a user gave to
// authentication requests, kept in the option "ServerAuthentication" as one
// text: the entries, each serialised and escaped with the list escaper
// ('^' separator, '\' escape) and followed by '^', encrypted by the password
// encryption (stored text with algorithm tag) under the list's pass phrase
// (config/secrets/lsc_PassPhrase.h). The format is shared with the agent's
// Windows installations.
//
// The list is read once, when it is made, from the current process
// context's environment, and written back only by Save. A value that cannot
// be decrypted gives an empty list and no error entries (the list rolls the
// error buffer back around its encryption work); a refused pass-phrase file
// is the exception: its error stays, because the user must mend it.
#pragma once

#include <cstdint>

#include "foundation/containers/RingListC.h"
#include "foundation/text/lsc_FieldEscaperC.h"
#include "foundation/ui/lsc_PasswordListI.h"

class lsc_PasswordListC : public lsc_PasswordListI {
 public:
  // Reads and decrypts "ServerAuthentication" of the current context's
  // environment (adding the option, empty, when it is missing).
  lsc_PasswordListC();
  ~lsc_PasswordListC() override;
  lsc_PasswordListC(const lsc_PasswordListC&) = delete;
  lsc_PasswordListC& operator=(const lsc_PasswordListC&) = delete;

  void Add(const lsc_PasswordEntryC& entry) override;
  void Remove(const lsc_PasswordEntryC& entry) override;
  void Rewind() override;
  [[nodiscard]] int32_t Next(lsc_PasswordEntryC* entry) override;
  // Encrypts the list (AES-128, or the best lower level the machine
  // supports) into "ServerAuthentication" of environment. 0 when stored;
  // 1 when encryption failed or there is no environment (the option is
  // then unchanged).
  [[nodiscard]] int32_t Save(env_EnvironmentI* environment) override;

  // The list's plain text: every entry serialised and escaped, each
  // followed by '^'. Walks the list, so the cursor ends past the last entry.
  KVXStringC Serialize();

 private:
  void Load(const KVXStringC& plain);

  RingListC entries_;
  lsc_FieldEscaperC* escaper_;
};
