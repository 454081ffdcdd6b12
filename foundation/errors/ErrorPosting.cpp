// The agent's posting entry points over the deliverable's catalogue switch.
#include "foundation/errors/ErrorPosting.h"

#include "common/errors/ErrBufI.h"
#include "common/text/ArgListC.h"
#include "common/vrdcmn/Vrdcmn.h"

namespace {

void Post(uint32_t code, int32_t severity, const StringC& text) {
  if (severity == 0) return;
  if (ErrBufI* buffer = getErrBuf(2)) buffer->Add(code, severity, text);
}

}  // namespace

void GetCatalogText(StringC* result, int32_t* severity, uint32_t code, const char* defaultText) {
  StringC text;
  int32_t level = 4;
  if (ErrCatalogI* catalog = GetErrCatalog()) {
    catalog->GetMessage(&text, &level, code, defaultText, nullptr);
  }
  if (result != nullptr) *result = text;
  if (severity != nullptr) *severity = level;
}

uint32_t PostErrorText(uint32_t code, const char* defaultText) {
  StringC text;
  int32_t severity = 4;
  GetCatalogText(&text, &severity, code, defaultText);
  Post(code, severity, text);
  return code;
}

void FormatErrorMessageV(StringC* result, int32_t* severity, uint32_t code, const char* defaultText,
                         va_list args) {
  if (defaultText == nullptr) defaultText = "";
  // The caller passed the values its own default text describes; a
  // translated text that named other types would read the wrong slots.
  ArgListC values = ArgListC::FromVaList(StringC(defaultText, "system-8"), args);
  StringC text;
  int32_t level = 4;
  FormatErrorMessage(&text, &level, code, defaultText, values);
  if (result != nullptr) *result = text;
  if (severity != nullptr) *severity = level;
}

uint32_t PostErrorV(uint32_t code, const char* defaultText, va_list args) {
  StringC text;
  int32_t severity = 4;
  FormatErrorMessageV(&text, &severity, code, defaultText, args);
  Post(code, severity, text);
  return code;
}

StringC GetErrorMessage(uint32_t code, const char* defaultText) {
  StringC text;
  GetCatalogText(&text, nullptr, code, defaultText);
  return text;
}
