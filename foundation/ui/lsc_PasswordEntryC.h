// lsc_PasswordEntryC: one saved credential of the saved-credential list:
// the key (the text of the server or resource it belongs to), the user name
// and the password, as "system-8" bytes.
//
// Serialised, an entry is "user name;password;key", each field escaped with
// the entry escaper (';' separator, '\' escape), the form the list stores
// and that the agent's Windows installations read.
//
// An entry holds a password: nothing that handles entries may write one to
// a log, a trace or the console.
#pragma once

#include "common/text/StringC.h"
#include "foundation/text/KVXStringC.h"
#include "foundation/text/lsc_FieldEscaperC.h"

class lsc_PasswordEntryC {
 public:
  // Three empty fields.
  lsc_PasswordEntryC();
  lsc_PasswordEntryC(const KVXStringC& userName, const KVXStringC& password, const KVXStringC& key);
  // The texts' "system-8" bytes.
  lsc_PasswordEntryC(const StringC& userName, const StringC& password, const StringC& key);
  // An entry read from its serialised form (Parse).
  explicit lsc_PasswordEntryC(const KVXStringC& serialised);
  lsc_PasswordEntryC(const lsc_PasswordEntryC& other);
  lsc_PasswordEntryC& operator=(const lsc_PasswordEntryC& other);
  ~lsc_PasswordEntryC();

  // "user name;password;key", each field escaped.
  KVXStringC Serialize() const;
  // The three fields from a serialised entry; missing fields are empty and
  // whatever follows an unescaped ';' after the key is ignored.
  void Parse(const KVXStringC& text);

  // Key, user name and password equal byte for byte (case counts).
  bool operator==(const lsc_PasswordEntryC& other) const;

  const KVXStringC& Key() const { return key_; }
  const KVXStringC& UserName() const { return userName_; }
  const KVXStringC& Password() const { return password_; }
  // The fields read as "system-8".
  StringC GetKey() const { return key_.ToStringC(); }
  StringC GetUserName() const { return userName_.ToStringC(); }
  StringC GetPassword() const { return password_.ToStringC(); }

 private:
  KVXStringC key_;
  KVXStringC userName_;
  KVXStringC password_;
  lsc_FieldEscaperC* escaper_;
};
