// The writing half of the byte-stream family (see InputStreamC.h for the
// conventions). Operations that change something return a status: 0, or
// the code they posted.
#pragma once

#include <cstdint>

#include "platform/streams/InputStreamC.h"

class OutputStreamC {
 public:
  virtual ~OutputStreamC() = default;
  virtual int32_t Close() { return 0; }
  // Writes all length bytes or fails.
  virtual int32_t write(const void* buffer, int32_t length) = 0;
  // Copies input to this stream through a 1024-byte block until input ends,
  // or until limit bytes were read when limit is positive. Returns 0;
  // 0xE0CB0015 (posted) when a write failed; when input failed to read, the
  // code input posted (0x8007001E, the Win32 read fault, when it posted
  // none), so a copy that stopped short never looks complete.
  virtual int32_t WriteFrom(InputStreamC* input, int32_t limit);
  // WriteFrom(input, 0); the status is left in the error buffer only.
  virtual OutputStreamC* Append(InputStreamC* input);
  virtual int32_t Flush() = 0;
  virtual int32_t SetSize(int64_t size) = 0;
};
