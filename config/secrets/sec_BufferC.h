// sec_BufferC: the byte buffer of the password encryption. Plain text,
// cipher text and key material all travel in it, so its bytes are
// overwritten with zeros before they are freed.
#pragma once

#include <cstddef>
#include <cstdint>

// Overwrites length bytes with zeros in a way the compiler keeps (for every
// temporary array that held key material or plain text).
void sec_WipeBytes(void* data, size_t length);

class sec_BufferC {
 public:
  // A copy of text including its terminating zero byte; null gives one
  // zero byte.
  explicit sec_BufferC(const char* text);
  // A copy of count bytes (none when bytes is null).
  sec_BufferC(const uint8_t* bytes, uint32_t count);
  // Wipes the bytes.
  ~sec_BufferC();
  sec_BufferC(const sec_BufferC&) = delete;
  sec_BufferC& operator=(const sec_BufferC&) = delete;

  // A new array (new[]) of the bytes followed by one zero byte; the caller
  // wipes and frees it. Read as C text it ends at the first zero byte.
  char* ToCString() const;

  const uint8_t* Data() const { return data_; }
  uint32_t Size() const { return size_; }

 private:
  uint8_t* data_;
  uint32_t size_;
};

// Wipes and frees a C text made by ToCString (null is fine).
void sec_FreeCString(char* text);
