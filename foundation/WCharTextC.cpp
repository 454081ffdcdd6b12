// The wide view of a string.
#include "foundation/WCharTextC.h"

WCharTextC::WCharTextC(const StringC& text) : text_(text), wide_(text_.ToWide()) {
  byteLength_ = wide_ != nullptr ? text_.WideLength() : 0;
}

WCharTextC::~WCharTextC() {
  if (wide_ != nullptr) text_.FreeWide(wide_);
}
