// A reference-counted owner of one automation string (os/com), which the
// string classes hand out and take in.
#pragma once

#include "common/refcount/RefCountC.h"
#include "os/com/AutomationString.h"

// A reference-counted owner of one automation string, which it frees when
// the last reference goes.
class BstrHolderC : public RefCountC {
 public:
  explicit BstrHolderC(BSTR text) : text_(text) {}
  ~BstrHolderC() override;
  BSTR Get() const { return text_; }
  // Hands the string on; the holder keeps nothing.
  BSTR Detach();

 private:
  BSTR text_;
};
