// A stream that reads and writes, with a position.
//
// One object has one destructor and one Close: the override here serves
// both faces, and the streams below it override it once.
#pragma once

#include <cstdint>

#include "platform/streams/InputStreamC.h"
#include "platform/streams/OutputStreamC.h"

// Origins of Seek.
constexpr int32_t kSeekFromStart = 0;
constexpr int32_t kSeekFromCurrent = 1;
constexpr int32_t kSeekFromEnd = 2;

class IOStreamC : public InputStreamC, public OutputStreamC {
 public:
  ~IOStreamC() override = default;
  int32_t Close() override { return 0; }

  virtual bool CanRead() const = 0;
  virtual bool IsOpen() const = 0;
  virtual bool CanWrite() const = 0;
  // Seek(0, kSeekFromCurrent).
  virtual int64_t GetPosition();
  // The new position, -1 on failure.
  virtual int64_t Seek(int64_t offset, int32_t origin) = 0;
};
