// A read-write stream over a growable memory buffer.
//
// Writing past the length grows the buffer by half again plus one byte, so
// sequential writes cost amortised constant time; a gap left by seeking
// past the length reads as zero bytes once something is written beyond
// it. The length is limited to 32 bits.
#pragma once

#include <cstdint>

#include "platform/streams/IOStreamC.h"

class MemoryStreamC : public IOStreamC {
 public:
  // A buffer of initialCapacity bytes (none for a negative value), length
  // and position 0, owned, writable and resizable.
  explicit MemoryStreamC(int32_t initialCapacity);
  ~MemoryStreamC() override;
  MemoryStreamC(const MemoryStreamC&) = delete;
  MemoryStreamC& operator=(const MemoryStreamC&) = delete;

  // Frees the buffer; every later operation reports its failure.
  int32_t Close() override;
  int32_t read(void* buffer, int32_t length) override;
  int64_t GetSize() override;
  int32_t write(const void* buffer, int32_t length) override;
  int32_t Flush() override { return 0; }
  // Resize(size, false).
  int32_t SetSize(int64_t size) override;
  bool CanRead() const override { return buffer_ != nullptr; }
  bool IsOpen() const override { return buffer_ != nullptr; }
  bool CanWrite() const override { return buffer_ != nullptr && writable_; }
  // Origins 0, 1 and 2; any other origin gives -1 without posting. A
  // negative result posts 0xE0CB000A. Positions past the length are kept.
  int64_t Seek(int64_t offset, int32_t origin) override;

  // Makes the length size. Growing past the capacity reallocates (to size
  // x 3 / 2 + 1 with reserve); without reserve an owned buffer of more than
  // 1024 bytes shrinks to size when size is below half of it. The bytes
  // from the old length to size read as zero. 0xE0CB000B (posted) unless
  // the stream is resizable and writable; the Win32 out-of-memory status
  // (posted) when the buffer cannot be had or size exceeds 32 bits.
  int32_t Resize(int64_t size, bool reserve);

  uint32_t GetCapacity() const { return capacity_; }
  const unsigned char* GetBuffer() const { return buffer_; }

 private:
  unsigned char* buffer_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
  int64_t position_ = 0;
  bool ownsBuffer_ = true;
  bool writable_ = true;
  bool resizable_ = true;
};
