// Texts across the automation interfaces of the plug-in objects: what an
// automation string argument says, and a new automation string for an
// answer (the receiver frees it with SysFreeString).
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "os/com/AutomationString.h"

// The empty text for null.
inline StringC TextOfBstr(BSTR text) {
  if (text == nullptr) return StringC();
  return StringC(static_cast<const char16_t*>(text));
}

// Null only when memory runs out.
inline BSTR NewBstr(const StringC& text) {
  char16_t* wide = text.ToWide();
  if (wide == nullptr) return SysAllocStringLen(nullptr, 0);
  BSTR result = SysAllocStringLen(wide, static_cast<uint32_t>(text.WideLength() / 2));
  text.FreeWide(wide);
  return result;
}
