// env_EnvOptsC: the descriptor of one option of the environment.
//
// A descriptor carries an option's name and its flag bits. The compiled-in
// option tables declare one constant descriptor per known option; other code
// builds short-lived ones (name, 0) to address an option. Value holders never
// keep a caller's descriptor: they copy its name and flags, so a descriptor
// that belongs to a library that is later unloaded is never referred to after
// the call that passed it.
//
// The virtual slot order (GetName, SetName, HasFlags, SetFlags, GetFlags,
// GetOptionName, destructor) is shared with the upload library, whose
// preference code hands its own descriptors to the program's environment, so
// the declaration order below must not change.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"

// Option flag bits.
// The holder keeps an ordered list of values; writers add instead of replacing.
constexpr int kEnvOptList = 0x01;
// A list refuses a value equal (case-sensitive) to one it already holds.
constexpr int kEnvOptNoDuplicates = 0x02;
// A list keeps its values in ascending case-sensitive order.
constexpr int kEnvOptSorted = 0x04;
// A list accepts the empty text as a value (otherwise it is dropped).
constexpr int kEnvOptAcceptEmpty = 0x08;
// Set by the toolkit's variable expansion; nested environments drop it.
constexpr int kEnvOptPersistent = 0x10;
// The value is computed by a function the first time it is read.
constexpr int kEnvOptComputed = 0x40;

class env_EnvOptsC {
 public:
  // Empty name, flags 0.
  env_EnvOptsC();
  env_EnvOptsC(const StringC& name, int flags);
  // Copies through the other descriptor's GetName and GetFlags, so a
  // descriptor of another module is read only through its virtual slots.
  env_EnvOptsC(const env_EnvOptsC& other);
  env_EnvOptsC& operator=(const env_EnvOptsC& other);

  virtual StringC GetName() const;
  virtual void SetName(const StringC& name);
  // True when every bit of mask is set.
  virtual bool HasFlags(int mask) const;
  // Sets the bits of mask when on is true, clears them otherwise.
  virtual void SetFlags(int mask, bool on);
  virtual int GetFlags() const;
  // Same as GetName.
  virtual StringC GetOptionName() const;
  virtual ~env_EnvOptsC();

 private:
  StringC name_;
  int flags_;
};
