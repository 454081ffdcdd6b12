// TextBufferC: a growable byte buffer on the C heap, for helpers that build
// text of unknown length (a working directory, a line) before copying it
// into the caller's storage.
//
// The record is two words, the data and its capacity in bytes; ZeroPair
// makes a fresh one empty. Reserve grows the data with realloc and never
// shrinks it. The buffer frees its data when it goes.
#pragma once

#include <cstddef>

class TextBufferC;

// Sets both words of a fresh record to 0 and returns it. On a record that
// holds data this forgets the data: use it only on new records.
TextBufferC* ZeroPair(TextBufferC* record);

class TextBufferC {
 public:
  TextBufferC() { ZeroPair(this); }
  TextBufferC(const TextBufferC&) = delete;
  TextBufferC& operator=(const TextBufferC&) = delete;
  TextBufferC(TextBufferC&& other) noexcept;
  TextBufferC& operator=(TextBufferC&& other) noexcept;
  ~TextBufferC();

  // Makes capacity at least size bytes. False, with the data and capacity
  // unchanged, when memory runs out.
  [[nodiscard]] bool Reserve(size_t size);
  // Hands the data to the caller (who frees it with free()); the buffer is
  // empty afterwards.
  [[nodiscard]] char* Detach();

  char* data;
  size_t capacity;
};
