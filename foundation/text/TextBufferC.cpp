// The growable C-heap byte buffer.

#include "foundation/text/TextBufferC.h"

#include <cstdlib>
#include <utility>

// Keeps data and capacity in step over one C-heap block: Reserve grows it, while moves and Detach
// hand it on and zero the giver, so one owner frees it.
TextBufferC* ZeroPair(TextBufferC* record) {
  record->data = nullptr;
  record->capacity = 0;
  return record;
}

TextBufferC::TextBufferC(TextBufferC&& other) noexcept
    : data(other.data), capacity(other.capacity) {
  ZeroPair(&other);
}

TextBufferC& TextBufferC::operator=(TextBufferC&& other) noexcept {
  if (this != &other) {
    std::free(data);
    data = other.data;
    capacity = other.capacity;
    ZeroPair(&other);
  }
  return *this;
}

TextBufferC::~TextBufferC() { std::free(data); }

bool TextBufferC::Reserve(size_t size) {
  if (size <= capacity) return true;
  // The result goes into grown first: when realloc fails, the old block is still valid and data
  // must keep owning it.
  void* grown = std::realloc(data, size);
  if (grown == nullptr) return false;
  data = static_cast<char*>(grown);
  capacity = size;
  return true;
}

char* TextBufferC::Detach() {
  char* result = data;
  ZeroPair(this);
  return result;
}
