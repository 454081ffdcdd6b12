// The owner of one automation string, and the two helpers every caller of
// automation strings uses.
#pragma once

#include "common/text/StringC.h"
#include "os/com/AutomationString.h"

class BStrC {
 public:
  // The text's UTF-16 form as a new automation string.
  BStrC(const StringC& text, bool keep);
  // A copy of *source of the same length (embedded NULs kept); null for a
  // null source or string.
  BStrC(const BSTR* source, bool keep);
  // Frees the string unless keep was set.
  ~BStrC();
  BStrC(const BStrC&) = delete;
  BStrC& operator=(const BStrC&) = delete;

  BSTR Get() const { return text_; }
  BSTR* Address() { return &text_; }
  operator BSTR() const { return text_; }  // NOLINT(google-explicit-constructor)

 private:
  BSTR text_ = nullptr;
  bool keep_;
};

// Frees a non-null automation string.
void FreeBStr(BSTR text);
// A copy of the same length; null for null (or when memory runs out).
BSTR DupBStr(BSTR text);
