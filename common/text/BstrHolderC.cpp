// The owner of one automation string.
#include "common/text/BstrHolderC.h"

BstrHolderC::~BstrHolderC() { SysFreeString(text_); }

BSTR BstrHolderC::Detach() {
  BSTR t = text_;
  text_ = nullptr;
  return t;
}
