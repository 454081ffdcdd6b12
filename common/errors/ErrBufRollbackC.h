// ErrBufRollbackC: rolls the calling thread's error buffer back, when the
// scope ends, to where it was when the object was made; for work whose
// failures are expected and must not reach the user.
#pragma once

#include <cstdint>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"

class ErrBufRollbackC {
 public:
  ErrBufRollbackC() : buffer_(getErrBuf(2)), mark_(buffer_ != nullptr ? buffer_->GetMark() : 0) {}
  ~ErrBufRollbackC() {
    if (buffer_ != nullptr) buffer_->RecoverTo(mark_);
  }
  // The entries since the mark stay after all (they say why the work
  // failed where that is the caller's failure).
  void Keep() { buffer_ = nullptr; }
  ErrBufRollbackC(const ErrBufRollbackC&) = delete;
  ErrBufRollbackC& operator=(const ErrBufRollbackC&) = delete;

 private:
  ErrBufI* buffer_;
  uint32_t mark_;
};
