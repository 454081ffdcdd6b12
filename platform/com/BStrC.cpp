// Automation-string owner and helpers.
#include "platform/com/BStrC.h"

BStrC::BStrC(const StringC& text, bool keep) : keep_(keep) {
  char16_t* wide = text.ToWide();
  if (wide == nullptr) return;
  text_ = SysAllocStringLen(wide, static_cast<uint32_t>(text.WideLength() / 2));
  text.FreeWide(wide);
}

BStrC::BStrC(const BSTR* source, bool keep)
    : text_(source != nullptr ? DupBStr(*source) : nullptr), keep_(keep) {}

BStrC::~BStrC() {
  if (!keep_) FreeBStr(text_);
}

void FreeBStr(BSTR text) {
  if (text != nullptr) SysFreeString(text);
}

BSTR DupBStr(BSTR text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, SysStringLen(text));
}
