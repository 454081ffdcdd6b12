// lsc_FieldEscaperC: joins text fields with a separator character and takes
// them apart again, an escape character protecting separators and escape
// characters inside a field. The saved-credential list uses two ('^' between
// entries, ';' between an entry's fields, '\' to escape), the location
// records of the trust database another.
#pragma once

#include "foundation/text/KVXStringC.h"

class lsc_FieldEscaperC {
 public:
  lsc_FieldEscaperC(char separator, char escape) : separator_(separator), escape_(escape) {}

  // text with the escape character put before every separator and escape
  // character.
  KVXStringC Escape(const KVXStringC& text) const;

  // The first field of text: an unescaped escape character is dropped and
  // makes the next character literal; an unescaped separator ends the field
  // and is consumed. text becomes what follows that separator when keepRest
  // is true (empty when the text ended first), else the empty text.
  KVXStringC TakeField(KVXStringC* text, bool keepRest) const;

  char Separator() const { return separator_; }
  char EscapeCharacter() const { return escape_; }

 private:
  char separator_;
  char escape_;
};
