// stl_StringC: a character string kept as a stl_ListC of byte values.
//
// Every node's value is one character code (an unsigned byte). GetText
// builds a NUL-terminated copy on demand and keeps it until the next
// GetText or the end of the string, so a pointer it returned is valid only
// until then.
#pragma once

#include <cstdint>

#include "foundation/stl/stl_ListC.h"

class stl_StringC : public stl_ListC {
 public:
  stl_StringC() = default;
  // Same characters; the text buffer is not shared.
  stl_StringC(const stl_StringC& other);
  ~stl_StringC() override;

  // Appends each byte of a NUL-terminated text (null appends nothing).
  void AppendText(const char* text);
  // The number of characters.
  int32_t GetLength() const { return static_cast<int32_t>(GetCount()); }
  // The characters as a NUL-terminated text owned by the string; null when
  // the string is empty or the buffer cannot be allocated.
  const char* GetText();

 private:
  char* text_ = nullptr;
};
