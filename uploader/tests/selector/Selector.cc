// A network-selector library for the upload library's tests. The variant
// with the export notes the call in the context's preferences
// ("SelectorCalls" counts up) and answers 7; the other variant lacks the
// export.
#include <cstdint>
#include <string>

#include "foundation/context/KVXWYContextI.h"

#ifndef WY_TEST_SELECTOR_NO_EXPORT
namespace {

std::u16string Wide(const char* text) {
  std::u16string out;
  for (const char* p = text; *p != '\0'; ++p) out += static_cast<char16_t>(*p);
  return out;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int32_t TwkCalculateUploadPriorities(
    KVXWYContextI* context) {
  if (context == nullptr) return -1;
  KVXAttributeCollectionI* preferences = nullptr;
  if (context->GetPreferences(&preferences) != 0 || preferences == nullptr) return -2;
  BSTR name = SysAllocString(Wide("SelectorCalls").c_str());
  BSTR value = nullptr;
  std::u16string next = u"1";
  if (preferences->GetAttribute(name, &value) == 0 && value != nullptr && value[0] != 0) {
    next = std::u16string(1, static_cast<char16_t>(value[0] + 1));
  }
  SysFreeString(value);
  BSTR text = SysAllocString(next.c_str());
  (void)preferences->SetAttribute(name, text);
  SysFreeString(text);
  SysFreeString(name);
  preferences->Release();
  return 7;
}
#else
extern "C" [[gnu::visibility("default")]] int32_t TwkSomethingElse() { return 0; }
#endif
