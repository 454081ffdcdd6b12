// The reading half of the byte-stream family.
//
// Counts of single transfers are signed 32-bit, sizes and positions signed
// 64-bit; -1 stands for failure where a count, size or position is
// returned, after the failure was posted to the calling thread's error
// buffer. Streams are used from one thread at a time.
#pragma once

#include <cstdint>

class InputStreamC {
 public:
  virtual ~InputStreamC() = default;
  // Releases what the stream holds; closing twice is harmless. 0 here.
  virtual int32_t Close() { return 0; }
  // Up to length bytes into buffer: the count read, 0 at the end, -1 on
  // failure.
  virtual int32_t read(void* buffer, int32_t length) = 0;
  // The size in bytes, -1 on failure.
  virtual int64_t GetSize() = 0;
};
