// The saved-credential list as the authentication-request interactions use
// it: entries of user name, password and key (the text of the resource the
// credentials belong to), enumerated from the start, added, removed, and
// saved encrypted into the option "ServerAuthentication" of an environment.
//
// The configuration layer implements the list; the interactions only hold
// it. Its operation order (destructor, Add, Remove, Rewind, Next, Save) is
// shared with the upload library.
//
// An entry holds a password: nothing that handles entries may write one to
// a log, a trace or the console.
#pragma once

#include <cstdint>

#include "foundation/ui/lsc_PasswordEntryC.h"

class env_EnvironmentI;

class lsc_PasswordListI {
 public:
  virtual ~lsc_PasswordListI() = default;
  // Appends a copy.
  virtual void Add(const lsc_PasswordEntryC& entry) = 0;
  // Removes the first entry equal to entry; moves the cursor.
  virtual void Remove(const lsc_PasswordEntryC& entry) = 0;
  // Puts the cursor on the first entry.
  virtual void Rewind() = 0;
  // 0 and a copy of the entry at the cursor, which moves on; 1 once the
  // entries are exhausted (entry is then left as it was).
  [[nodiscard]] virtual int32_t Next(lsc_PasswordEntryC* entry) = 0;
  // Writes the encrypted list into the environment's "ServerAuthentication";
  // 0 when stored, 1 when encryption failed.
  [[nodiscard]] virtual int32_t Save(env_EnvironmentI* environment) = 0;
};
