// The memory stream's buffer management.
#include "platform/streams/MemoryStreamC.h"

#include <cstdlib>
#include <cstring>

#include "os/errors/Win32Error.h"
#include "platform/streams/FileStatusCodes.h"

namespace {

// A buffer of at least one byte, so that an empty stream still holds one
// and counts as open.
unsigned char* Allocate(uint64_t size) {
  return static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
}

}  // namespace

MemoryStreamC::MemoryStreamC(int32_t initialCapacity) {
  uint32_t capacity = initialCapacity > 0 ? static_cast<uint32_t>(initialCapacity) : 0;
  buffer_ = Allocate(capacity);
  // Capacity is recorded only when the allocation succeeded; otherwise buffer_ stays null,
  // IsOpen() is false and later operations fail through that check.
  if (buffer_ != nullptr) capacity_ = capacity;
}

MemoryStreamC::~MemoryStreamC() { Close(); }

int32_t MemoryStreamC::Close() {
  // Clearing buffer_ below turns a second Close, such as the destructor's, into free(nullptr),
  // which does nothing.
  if (ownsBuffer_) std::free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
  length_ = 0;
  position_ = 0;
  return 0;
}

int32_t MemoryStreamC::read(void* buffer, int32_t length) {
  if (!CanRead()) {
    PostFileError(kStatusStreamNoRead, kTextStreamNoRead);
    return -1;
  }
  if (length < 0 || (buffer == nullptr && length > 0)) {
    PostWin32Error(kErrorInvalidParameter);
    return -1;
  }
  // Seek may leave the position past the length; that counts as the end here and keeps available
  // positive below.
  if (position_ >= length_) return 0;
  int64_t available = length_ - position_;
  int32_t count = available < length ? static_cast<int32_t>(available) : length;
  if (count > 0) std::memcpy(buffer, buffer_ + position_, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int64_t MemoryStreamC::GetSize() {
  if (buffer_ == nullptr) {
    PostFileError(kStatusStreamLength, kTextStreamLength);
    return -1;
  }
  return length_;
}

int32_t MemoryStreamC::write(const void* buffer, int32_t length) {
  if (!CanWrite()) return PostFileError(kStatusStreamNoWrite, kTextStreamNoWrite);
  if (length < 0 || (buffer == nullptr && length > 0)) {
    return PostWin32Error(kErrorInvalidParameter);
  }
  int64_t end = position_ + length;
  if (end > static_cast<int64_t>(length_)) {
    // Resize zeroes everything from the old length to end, so a gap is filled before the copy.
    // With length 4 and position 10, writing 2 bytes clears bytes 4 to 11, then fills 10 and 11.
    // On failure the position has not moved.
    int32_t status = Resize(end, true);
    if (status != 0) return status;
  }
  if (length > 0) std::memcpy(buffer_ + position_, buffer, static_cast<size_t>(length));
  position_ = end;
  return 0;
}

int32_t MemoryStreamC::SetSize(int64_t size) { return Resize(size, false); }

int64_t MemoryStreamC::Seek(int64_t offset, int32_t origin) {
  if (!IsOpen()) {
    PostFileError(kStatusStreamNoSeek, kTextStreamNoSeek);
    return -1;
  }
  int64_t base = 0;
  switch (origin) {
    case kSeekFromStart:
      base = 0;
      break;
    case kSeekFromCurrent:
      base = position_;
      break;
    case kSeekFromEnd:
      base = length_;
      break;
    default:
      return -1;
  }
  // Positions are far below the 64-bit limits (the length has 32 bits), so
  // only an offset near a limit can overflow.
  int64_t target = 0;
  // With length 10, Seek(-3, kSeekFromEnd) gives 7, while -11 gives -1 and leaves position_
  // unchanged.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) {
    PostFileError(kStatusSeekBeforeStart, kTextSeekBeforeStart);
    return -1;
  }
  position_ = target;
  return target;
}

int32_t MemoryStreamC::Resize(int64_t size, bool reserve) {
  if (!resizable_ || !CanWrite()) {
    return PostFileError(kStatusStreamNotResizable, kTextStreamNotResizable);
  }
  if (size < 0) return PostWin32Error(kErrorInvalidParameter);
  // Must precede the cast below, which would turn a size of 2^32 into 0.
  if (size > UINT32_MAX) return PostWin32Error(kErrorNotEnoughMemory);
  const uint32_t newLength = static_cast<uint32_t>(size);
  if (newLength > capacity_) {
    uint64_t capacity = newLength;
    // A write that needs 100 bytes gets 151. From the bound upwards the capacity is exactly the
    // length, so it still fits capacity_.
    if (reserve && newLength < 0x55555553u) capacity = uint64_t{newLength} * 3 / 2 + 1;
    unsigned char* grown = Allocate(capacity);
    if (grown == nullptr) return PostWin32Error(kErrorNotEnoughMemory);
    // The old buffer is freed only after this copy, so a failed allocation leaves the stream as it
    // was.
    std::memcpy(grown, buffer_, length_);
    if (ownsBuffer_) std::free(buffer_);
    buffer_ = grown;
    ownsBuffer_ = true;
    capacity_ = static_cast<uint32_t>(capacity);
  } else if (ownsBuffer_ && !reserve && capacity_ > 1024 && uint64_t{newLength} * 2 < capacity_) {
    unsigned char* shrunk = Allocate(newLength);
    // A failed allocation is no error here, since the larger buffer still holds newLength bytes.
    if (shrunk != nullptr) {
      std::memcpy(shrunk, buffer_, length_ < newLength ? length_ : newLength);
      std::free(buffer_);
      buffer_ = shrunk;
      capacity_ = newLength;
    }
  }
  // Needs the old length_, so it comes before the assignment. Cutting 8 bytes to 3 and growing
  // back to 8 within the capacity would otherwise bring the old bytes 3 to 7 back.
  if (newLength > length_) std::memset(buffer_ + length_, 0, newLength - length_);
  length_ = newLength;
  return 0;
}
