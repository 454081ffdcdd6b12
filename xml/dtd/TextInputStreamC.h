// A byte input stream over a text it does not own: an entity's
// replacement text, or the one space that stands for the external subset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/streams/InputStreamC.h"

class TextInputStreamC : public InputStreamC {
 public:
  TextInputStreamC(const char* text, size_t length) { Reset(text, length); }
  ~TextInputStreamC() override = default;

  // Reads text from its start.
  void Reset(const char* text, size_t length) {
    text_ = text;
    length_ = text != nullptr ? length : 0;
    position_ = 0;
  }
  int32_t read(void* buffer, int32_t length) override {
    if (length <= 0) return 0;
    size_t count = length_ - position_;
    if (count > static_cast<size_t>(length)) count = static_cast<size_t>(length);
    if (count > 0) std::memcpy(buffer, text_ + position_, count);
    position_ += count;
    return static_cast<int32_t>(count);
  }
  int64_t GetSize() override { return static_cast<int64_t>(length_); }

 private:
  const char* text_ = nullptr;
  size_t length_ = 0;
  size_t position_ = 0;
};
