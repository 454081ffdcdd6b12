// Automation strings on the heap of the module that made them.
#include "os/com/AutomationString.h"

#include <cstdlib>
#include <cstring>
#include <limits>

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  if (length > (std::numeric_limits<uint32_t>::max() - 8) / 2) return nullptr;
  size_t bytes = static_cast<size_t>(length) * 2;
  char* block = static_cast<char*>(std::malloc(4 + bytes + 2));
  if (block == nullptr) return nullptr;
  uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, 4);
  BSTR units = reinterpret_cast<BSTR>(block + 4);
  if (text != nullptr) {
    std::memcpy(units, text, bytes);
  } else {
    std::memset(units, 0, bytes);
  }
  units[length] = 0;
  return units;
}

BSTR SysAllocString(const char16_t* text) {
  if (text == nullptr) return nullptr;
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<char*>(text) - 4);
}

uint32_t SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(text) - 4, 4);
  return prefix;
}

uint32_t SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }
