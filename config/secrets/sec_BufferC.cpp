// The wiped byte buffer.
#include "config/secrets/sec_BufferC.h"

#include <cstring>

#include "os/crypto/openssl/CryptApi.h"

void sec_WipeBytes(void* data, size_t length) { CryptWipe(data, length); }

sec_BufferC::sec_BufferC(const char* text) {
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  size_ = static_cast<uint32_t>(length + 1);
  data_ = new uint8_t[size_];
  if (length != 0) std::memcpy(data_, text, length);
  data_[length] = 0;
}

sec_BufferC::sec_BufferC(const uint8_t* bytes, uint32_t count)
    : data_(nullptr), size_(bytes != nullptr ? count : 0) {
  if (size_ == 0) return;
  data_ = new uint8_t[size_];
  std::memcpy(data_, bytes, size_);
}

sec_BufferC::~sec_BufferC() {
  sec_WipeBytes(data_, size_);
  delete[] data_;
}

char* sec_BufferC::ToCString() const {
  char* text = new char[size_ + 1];
  if (size_ != 0) std::memcpy(text, data_, size_);
  text[size_] = 0;
  return text;
}

void sec_FreeCString(char* text) {
  if (text == nullptr) return;
  sec_WipeBytes(text, std::strlen(text));
  delete[] text;
}
