// A scoped wide-character view of a StringC.
#include "foundation/text/WCharTextC.h"

WCharTextC::WCharTextC(const StringC& text) : text_(text), wide_(text_.ToWide()) {
  byteLength_ = wide_ != nullptr ? text_.WideLength() : 0;
}

WCharTextC::~WCharTextC() {
  // The text belongs to the string that made it, so it goes back before
  // the string is let go (text_ is destroyed after this body).
  if (wide_ != nullptr) text_.FreeWide(wide_);
}
